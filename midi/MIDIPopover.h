// The small frame that the learn and indicator popovers show beside a control: above the rectangle (the
// control's maximum-Y side), or below it when there is no room above, always on the control's screen.
// Main thread.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QRect>

class MIDIPopover : public QFrame {
    Q_OBJECT
public:
    // transient: closes when the user clicks elsewhere, like a menu.
    explicit MIDIPopover(bool transient, QWidget* parent = nullptr);

    // rect is in view's coordinates; without a view, the rectangle is in screen coordinates.
    void showRelativeToRect(QWidget* view, const QRect& rect);
    // Where it shows for that rectangle, in screen coordinates.
    QRect placement(QWidget* view, const QRect& rect) const;
    // Closes without reporting closedByUser.
    void closePopover();

signals:
    void closedByUser();

protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool mClosing = false;
    QPointer<QWidget> mView; // what it shows beside; its window keeps its shortcuts
};
