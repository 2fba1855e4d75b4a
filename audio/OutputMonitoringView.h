// One strip of the output monitoring window: an output's name, its stereo meter with the master fader, the
// level field, and stop, pause and duck buttons, with the four MIDI items of the output. Main thread; a
// duck paces its steps on a serial queue of its own and hands each level to the main thread.
#pragma once

#include "core/DuckedLevel.h"
#include "platform/NotificationCenter.h"

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AUOutputController;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class VolumeControlView;
class VolumeSlider;

namespace platform {
class SerialQueue;
}

class OutputMonitoringView : public QWidget {
    Q_OBJECT
public:
    // What a strip needs of the application; every member may be empty.
    struct Host {
        // Stops every document playing on that output.
        std::function<void(const QString& outputUniqueID)> stopPlaybackForOutputWithUniqueID;
        // MIDI feedback of an item: "3004:" + the output's ID, an empty target ID and a value 0...1.
        std::function<void(const QString& itemUniqueID, const QString& targetUniqueID, float value)>
            sendActionWithMIDIBindingUniqueID;
        // Learn a binding for an item, the popover pointing at rect in view.
        std::function<void(QWidget* view, const QRect& rect, const QString& targetUniqueID,
                           const QString& itemUniqueID, int targetType)>
            learnNewMIDIMapping;
    };

    enum ItemTag { StopItem = 3001, PauseItem = 3002, DuckItem = 3003, VolumeItem = 3004 };
    static constexpr int kOutputPanelTargetType = 1;
    static constexpr int kStripWidth = 96;
    static constexpr int kStripHeight = 322;
    static constexpr int kMeterIntervalMilliseconds = 50;
    static constexpr double kNoSignalDecibels = -120.0;
    static inline const QString FadeQueueLabel = QStringLiteral("com.quintarmedia.fadeQueue");
    static inline const QString ConfiguredOutputInDocumentChangedNotification =
        QStringLiteral("ConfiguredOutputInDocumentChanged");

    explicit OutputMonitoringView(std::shared_ptr<AUOutputController> configuredOutput, Host host = {},
                                  QWidget* parent = nullptr);
    ~OutputMonitoringView() override;

    std::shared_ptr<AUOutputController> configuredOutput() const { return mConfiguredOutput; }
    void setConfiguredOutput(std::shared_ptr<AUOutputController> output);
    QObject* delegate() const { return mDelegate; }
    void setDelegate(QObject* delegate) { mDelegate = delegate; }

    // Name, running state and fader from the output.
    void updateInterface();
    // "Not running" under the name while the output does not play out (its device failed), and "Microphone
    // stopped" while its microphone is off air.
    void showRunningState();
    void invalidateVuMeterTimer();

    // The buttons and the level field.
    void stop();
    void pause();
    // Ducks down when the duck button is on, back up when it is off.
    void duck();
    // The fader moved: the master level follows it, and the controller hears of it.
    void volumeDidChange();
    // The level field was edited: the fader and the master level take its value.
    void levelFieldEdited();
    bool isDucking() const;

    // MIDI: the item's action, when the strip answers it; only the message's second data byte is used.
    void receiveMIDIEvent(int secondDataByte, const QString& itemUniqueID);
    Q_INVOKABLE void stopMIDIEvent(int secondDataByte);
    Q_INVOKABLE void pauseMIDIEvent(int secondDataByte);
    Q_INVOKABLE void duckMIDIEvent(int secondDataByte);
    Q_INVOKABLE void volumeMIDIEvent(int secondDataByte);
    // The frame of the item's control in the strip (empty when none), and the view holding it.
    QRect positionOfItemWithUniqueID(const QString& itemUniqueID) const;
    QWidget* viewOfItemWithUniqueID(const QString& itemUniqueID) const;
    QString labelOfItemWithUniqueID(const QString& itemUniqueID) const;
    QString itemUniqueID(ItemTag tag) const;

    void assignMIDIEventToStop();
    void assignMIDIEventToPause();
    void assignMIDIEventToDuck();
    void assignMIDIEventToVolume();

    // Every 0.05 s while the strip is shown: the loudest playing player's post-fader power, after the master
    // fader.
    void updateMeters();
    bool isMeterTimerRunning() const;

    // The meter values for a fader position: the highest left and right post-mix average power of the
    // playing players (from -120 dB), each plus the fader's dB.
    static std::pair<double, double> meterValues(const AUOutputController& output, double faderDecibels);
    // The master levels a duck sets, one per 1/60 s step, from start to end ratio over the duration.
    static std::vector<double> duckFadeLevels(double startRatio, double endRatio, double durationInSeconds);
    // The level field's text for a ratio: "%0.2f", or "-inf" for silence.
    static QString levelText(double ratio);

    VolumeControlView* volumeControlView() const { return mVolumeControlView; }
    VolumeSlider* volumeSlider() const { return mVolumeSlider; }
    QPushButton* duckButton() const { return mDuckButton; }
    QLineEdit* volumeField() const { return mVolumeField; }
    QLabel* outputNameField() const { return mOutputNameField; }
    QLabel* runningStateField() const { return mRunningStateField; }
    QLabel* microphoneStateField() const { return mMicrophoneStateField; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPushButton* makeButton(const QString& title, ItemTag tag);
    void learn(ItemTag tag);
    void setFaderAndField(double decibels);
    void showFaderOnSlider();

    QPointer<QObject> mDelegate;
    Host mHost;
    std::shared_ptr<AUOutputController> mConfiguredOutput;
    QLabel* mOutputNameField = nullptr;
    QLabel* mRunningStateField = nullptr;
    QLabel* mMicrophoneStateField = nullptr;
    QLineEdit* mVolumeField = nullptr;
    VolumeControlView* mVolumeControlView = nullptr;
    VolumeSlider* mVolumeSlider = nullptr;
    QPushButton* mStopButton = nullptr;
    QPushButton* mPauseButton = nullptr;
    QPushButton* mDuckButton = nullptr;
    QPushButton* mFakeVolumeButton = nullptr;
    QHash<int, QWidget*> mTaggedViews;
    QTimer* mVuMeterTimer = nullptr;
    bool mVuMeterTimerInvalidated = false;
    // Item ID -> method name.
    QHash<QString, QByteArray> mMIDISelectors;
    std::unique_ptr<platform::SerialQueue> mFadeQueue;
    std::shared_ptr<std::atomic<bool>> mFadeCancelled;
    DuckedLevel mDuckedLevel;
    platform::ObserverToken mOutputInDocumentChangedToken;
    platform::ObserverToken mRunningStateToken;
    platform::ObserverToken mMicrophoneStateToken;
};
