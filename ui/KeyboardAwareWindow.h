// A top-level window that hands its key presses to its delegate (the playlist and preset window
// controllers) when the delegate has an invokable keyDown(QKeyEvent*); otherwise Qt's own handling.
// Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

class KeyboardAwareWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardAwareWindow(QWidget* parent = nullptr) : QWidget(parent) {}

    void setDelegate(QObject* delegate) { mDelegate = delegate; }
    QObject* delegate() const { return mDelegate; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QObject> mDelegate;
};
