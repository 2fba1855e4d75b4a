// The playlist window's Touch Bar items on the on-screen strip docked at the window's bottom: the
// transport, duck, microphone, chain, loop and auto-chain toggles and the timeline slider. It shows the
// states it is given and reports the operator's touches as signals. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QTRCustomTouchSlider;
class QWidget;
class TouchBarStrip;

class PlaylistTouchBar : public QObject {
    Q_OBJECT
public:
    static inline const QString CustomizationIdentifier =
        QStringLiteral("com.quintarmedia.VelmoriaOmbrel.playlistWindowController");
    static inline const QString ItemPrefix = QStringLiteral("com.quintarmedia.VelmoriaOmbrel.playlist.");
    // The default items in order; an empty entry is the flexible space.
    static QStringList defaultItemIdentifiers();

    explicit PlaylistTouchBar(QWidget* window);

    TouchBarStrip* strip() const { return mStrip; }
    // The item made for an identifier, or none for one the window does not know.
    QWidget* itemForIdentifier(const QString& identifier) const;
    QTRCustomTouchSlider* timelineSlider() const { return mTimeline; }

    void setDuckState(int state);
    void setMicrophoneState(int state);
    void setOptions(bool chain, bool loop, bool autoChain);
    void setTimelineValue(double ratio);

signals:
    void playbackControlsPushed(int segment);
    void duckPushed(int state);
    void microphonePushed();
    void chainPushed();
    void loopPushed();
    void autoChainPushed();
    void timelineSliderChanged(double ratio);

private:
    QWidget* makeItemForIdentifier(const QString& identifier);
    QAbstractButton* makeToggle(const QString& identifier, const QString& title);

    TouchBarStrip* mStrip;
    QAbstractButton* mDuck = nullptr;
    QAbstractButton* mMicrophone = nullptr;
    QAbstractButton* mChain = nullptr;
    QAbstractButton* mLoop = nullptr;
    QAbstractButton* mAutoChain = nullptr;
    QTRCustomTouchSlider* mTimeline = nullptr;
};
