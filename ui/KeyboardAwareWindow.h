// A top-level window that hands its key presses to its delegate (the playlist and preset window
// controllers) when the delegate has an invokable keyDown(QKeyEvent*); otherwise Qt's own handling. The
// delegate ignores an event it does not take, which then goes on as usual. A held key's repeats reach it
// marked as repeats, also those that the X connection split into a release and a press. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

class KeyboardAwareWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardAwareWindow(QWidget* parent = nullptr) : QWidget(parent) {}
    ~KeyboardAwareWindow() override;

    void setDelegate(QObject* delegate) { mDelegate = delegate; }
    QObject* delegate() const { return mDelegate; }

    // With it on, the delegate sees the keys of every control of the window before the control does
    // (a focused table or button would take arrows and Space), except while a text is being typed.
    void setDelegateSeesKeysFirst(bool first);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the delegate took the event.
    bool offerToDelegate(QKeyEvent* event);
    void noteRelease(const QKeyEvent* event);

    // The last release: a repeat's release and press carry the same time.
    int mReleasedKey = 0;
    quint64 mReleaseTimestamp = 0;

    QPointer<QObject> mDelegate;
    bool mDelegateSeesKeysFirst = false;
};
