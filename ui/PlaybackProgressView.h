// The horizontal progress bar of the playlist and preset windows: fills in proportion to the position,
// reports the hover time and lets the operator scrub (Ctrl, the Command key here, or accurate mode).
// It knows nothing of clips: its owner connects to the signals. Main thread.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>

class PlaybackProgressView : public QWidget {
    Q_OBJECT
public:
    enum ColorScheme { BlueColorScheme = 1, RedColorScheme = 2 };

    explicit PlaybackProgressView(QWidget* parent = nullptr);

    // 2 red, any other value blue.
    void setColorScheme(int scheme);
    int colorScheme() const { return mColorScheme; }

    // The position ratio, capped at 1.0 (no lower bound); redraws only when it changes.
    void setDoubleValue(double value);
    double doubleValue() const { return mCurrentValue; }

    // Width of the filled part for a value across a width.
    static float filledWidth(double value, double width);
    double convertPointToTimeInSeconds(const QPointF& point) const;
    // The ratio a pointer at that x asks for: capped at 1.0, no lower bound.
    float positionRatioForX(double x) const;

    void updateColors();
    QColor barColor() const { return mBarColor; }
    QColor deactivatedBarColor() const { return mDeactivatedBarColor; }
    QColor backgroundColor() const { return mBackgroundColor; }
    QString currentAppearanceName() const { return mCurrentAppearanceName; }

    bool accurateMode() const { return mAccurateMode; }
    void setAccurateMode(bool accurate) { mAccurateMode = accurate; }
    double durationInSeconds() const { return mDurationInSeconds; }
    void setDurationInSeconds(double seconds) { mDurationInSeconds = seconds; }
    bool bordered() const { return mBordered; }
    void setBordered(bool bordered) {
        mBordered = bordered;
        update();
    }
    QPointF mousePosition() const { return mMousePosition; }

signals:
    // A click or drag asks for a new position ratio.
    void setMoviePosition(float position, PlaybackProgressView* sender);
    void mouseDownInProgressView(PlaybackProgressView* sender);
    // Released after a single click, after the position.
    void mouseUpInProgressView(PlaybackProgressView* sender);
    // Released after a double click.
    void showScrubView(PlaybackProgressView* sender);
    // The hover position changed (seconds).
    void updateScrubTimeInformationsWithPosition(double position, double remaining);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool delegateAnswersSetMoviePosition() const;
    void updateScrubTimeInformations();
    void sendMoviePositionToDelegateWithEvent(QMouseEvent* event);
    void mouseDown(QMouseEvent* event, int clickCount);

    int mColorScheme = 0;
    double mCurrentValue = 0;
    double mPreviousValue = 0;
    QColor mBarColor;
    QColor mDeactivatedBarColor;
    QColor mBackgroundColor;
    QString mCurrentAppearanceName;
    bool mAccurateMode = false;
    QPointF mMousePosition;
    double mDurationInSeconds = 0;
    bool mBordered = false;
    int mClickCount = 0;
};
