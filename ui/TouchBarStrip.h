// The on-screen stand-in for the Touch Bar: a dark strip docked at the bottom of its window, holding the
// window's Touch Bar items; hidden until the View menu's action shows it. Main thread.
#pragma once

#include <QWidget>

class QAction;
class QHBoxLayout;

class TouchBarStrip : public QWidget {
    Q_OBJECT
public:
    explicit TouchBarStrip(QWidget* parent = nullptr);

    // Items in order from the left; a stretch item takes the spare width (the timeline slider).
    void addItem(QWidget* item, int stretch = 0);
    void addSpacing(int width);
    // The View menu's checkable action; it shows and hides the strip and follows it.
    QAction* toggleAction() const { return mToggleAction; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QHBoxLayout* mLayout;
    QAction* mToggleAction;
};
