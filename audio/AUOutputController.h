// One configured output: a graph of eight clip players into a mixer (microphone on bus 0), the compressor
// and the output device, with levels, meters, the microphone path and the hand-off of the mix to an
// optional streamer. Main thread, except setSoundPlayerVolume (fade threads) and the callbacks marked as
// running on the input or the output device's I/O thread.
#pragma once

#include "AUSoundPlayer.h"
#include "AudioDevice.h"
#include "CARingBuffer.h"
#include "CompressedPacketStreamer.h"
#include "DeviceRestarter.h"

#include "clips/SoundClip.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/CompressorUnit.h"
#include "platform/audio/DeviceInputUnit.h"
#include "platform/audio/DeviceOutputUnit.h"
#include "platform/audio/MixerUnit.h"
#include "platform/audio/RealtimeSignal.h"
#include "platform/audio/VarispeedUnit.h"

#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class AUOutputControllerDelegate {
public:
    virtual void streamingAudioToServerStartedWithOutputUniqueID(const QString& uniqueID) { (void)uniqueID; }
    virtual void streamingAudioToServerStoppedWithOutputUniqueID(const QString& uniqueID) { (void)uniqueID; }

protected:
    ~AUOutputControllerDelegate() = default;
};

class AUOutputController : public AUSoundPlayerDelegate, private CompressedPacketStreamerDelegate {
public:
    static inline const QString MicrophoneVolumeDidChangeNotification =
        QStringLiteral("microphoneVolumeDidChange");
    // Posted on the main thread when isRunning changes: the output started or stopped, its device failed
    // or came back. Object: "OutputUniqueID" and "IsRunning". Windows show a stopped output as such.
    static inline const QString RunningStateDidChangeNotification =
        QStringLiteral("outputRunningStateDidChange");
    // Posted on the main thread when the microphone goes off air (its device failed) or is heard again.
    // Object: "OutputUniqueID" and "MicrophoneHasFailed" (microphoneIsOffAir).
    static inline const QString MicrophoneStateDidChangeNotification =
        QStringLiteral("outputMicrophoneStateDidChange");
    static constexpr int kNumberOfSoundPlayers = 8;
    static constexpr uint32_t kMixerInputBusCount = 10;
    static constexpr uint32_t kMicrophoneBufferFrames = 96;
    // A microphone heard again (its device started again, or its reads aligned anew) comes in over 10 ms.
    static constexpr uint32_t kMicrophoneFadeInFrames = 480;

    AUOutputController();
    ~AUOutputController();
    AUOutputController(const AUOutputController&) = delete;
    AUOutputController& operator=(const AUOutputController&) = delete;

    // Configuration.
    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    QString uniqueID() const { return mUniqueID; }
    void setUniqueID(const QString& uniqueID) { mUniqueID = uniqueID; }
    bool isDefault() const { return mIsDefault; }
    void setIsDefault(bool isDefault) { mIsDefault = isDefault; }
    AudioDeviceRef outputDevice() const { return mOutputDevice; }
    // With a graph, a device of another rate builds the graph (and a streamer) again at that rate.
    void setOutputDevice(AudioDeviceRef device);
    AudioDeviceRef microphoneInputDevice() const { return mMicrophoneInputDevice; }
    void setMicrophoneInputDevice(AudioDeviceRef device);
    void setOutputLeftChannel(quint32 left, quint32 right);
    quint32 leftOutputChannel() const { return mOutputLeftChannelTag; }
    quint32 rightOutputChannel() const { return mOutputRightChannelTag; }
    void setMicrophoneInputLeftChannel(quint32 left, quint32 right);
    quint32 microphoneLeftInputChannel() const { return mMicrophoneInputLeftChannelTag; }
    quint32 microphoneRightInputChannel() const { return mMicrophoneInputRightChannelTag; }
    void enableCompressorAudioUnit(bool enable);
    bool isCompressorAudioUnitEnabled() const { return mEnableCompressorAudioUnit; }
    void setCompressorAudioUnitSettings(const QVariantMap& settings) {
        mCompressorAudioUnitSettings = settings;
    }
    QVariantMap copyCompressorAudioUnitSettings();
    platform::CompressorUnit* compressorAudioUnit() const { return mCompressorAudioUnit; }
    void enableAutoGainControl(bool enable) { mEnableAutoGainControl = enable; }
    void setIsAutoGainControllerEnabled(bool enable) { mEnableAutoGainControl = enable; }
    bool isAutoGainControllerEnabled() const { return mEnableAutoGainControl; }

    // Streaming settings; the station fields also go to a running streamer.
    QString serverAdress() const { return mServerAdress; }
    void setServerAdress(const QString& address) { mServerAdress = address; }
    QString password() const { return mPassword; }
    void setPassword(const QString& password) { mPassword = password; }
    quint64 streamPort() const { return mStreamPort; }
    void setStreamPort(quint64 port) { mStreamPort = port; }
    quint64 streamingBitRate() const { return mStreamingBitRate; }
    void setStreamingBitRate(quint64 bitRate) { mStreamingBitRate = bitRate; }
    int serverType() const { return mServerType; }
    void setServerType(int type) { mServerType = type; }
    int compressionType() const { return mCompressionType; }
    void setCompressionType(int type) { mCompressionType = type; }
    QString serverMountPoint() const { return mServerMountPoint; }
    void setServerMountPoint(const QString& mountPoint) { mServerMountPoint = mountPoint; }
    bool streamingEnabled() const { return mStreamingEnabled; }
    void setStreamingEnabled(bool enabled) { mStreamingEnabled = enabled; }
    QString stationGenre() const { return mStationGenre; }
    void setStationGenre(const QString& genre);
    QString stationURL() const { return mStationURL; }
    void setStationURL(const QString& url);
    QString stationName() const { return mStationName; }
    void setStationName(const QString& name);
    QString stationDescription() const { return mStationDescription; }
    void setStationDescription(const QString& description);

    AUOutputControllerDelegate* delegate() const { return mDelegate; }
    void setDelegate(AUOutputControllerDelegate* delegate) { mDelegate = delegate; }

    // Lifecycle.
    int prepare();
    // A stream that is already up goes on with its connection when its own settings (server, mount,
    // password, bit rate, station) are as they were; else it starts afresh.
    int start();
    void stop();
    // As stop(), but the stream keeps its connection, and so its listeners, carrying real-time silence
    // until the next start() takes it over (or ends it, for changed settings), or stop() ends it. For an
    // apply of the settings: another device, channels or microphone change nothing of the stream.
    void stopKeepingStream();
    // False too while the output device has failed. A failed output device, and a failed microphone, start
    // again by themselves for as long as the device is listed (see DeviceRestarter): at once, then every
    // kRestartIntervalSeconds, later more slowly, and whenever the device list changes or the device lets go
    // of the stream it held. A start that fails leaves the device to its restarter in the same way. Each
    // counts as failed until it has moved a second of audio again; meanwhile the output device is given
    // silence and the clips on it hold, except after a stall, whose device has shown that it takes audio
    // again by letting its stream go: that output plays, and so runs, at once. A device that takes no audio
    // for half a second has failed too.
    static constexpr int kRestartIntervalSeconds = DeviceRestarter::kRestartIntervalSeconds;
    static constexpr int kRestartAttempts = DeviceRestarter::kRestartAttempts;
    bool isRunning() const;
    bool hasGraph() const { return mGraph != nullptr; }
    bool outputDeviceHasFailed() const { return mOutputRestarter->hasFailed(); }
    bool microphoneDeviceHasFailed() const { return mMicrophoneRestarter->hasFailed(); }
    // From the microphone's failure until it starts again: it is heard again from then on, while it is
    // still on trial.
    bool microphoneIsOffAir() const;

    // Players, by index 0 to 7; other indexes are ignored.
    const std::vector<AUSoundPlayerPtr>& soundPlayers() const { return mAUSoundPlayers; }
    AUSoundPlayerPtr soundPlayerAtIndex(qint64 index) const;
    AUSoundPlayerPtr firstAvailableSoundPlayer() const;
    void setPlaybackInstance(PlaybackInstancePtr instance, qint64 index);
    int openAudioFileAtURL(const QString& url, qint64 index);
    int startPlaybackForPlayerAtIndex(qint64 index, double positionInSeconds);
    void stopPlaybackForPlayerAtIndex(qint64 index);
    void fadeFromLevel(float startLevel, float endLevel, float duration, qint64 index, bool stopAtEnd);
    // See AUSoundPlayer::endStopFadeWithin.
    bool endStopFadeWithin(qint64 index, float seconds);
    void playResumeAllPlayers();
    bool playbackIsStoppedForAllPlayers() const;
    bool isPlaying() const;

    // Levels and meters.
    void setOutputVolume(float volume);
    float outputVolume() const { return static_cast<float>(mOutputVolume); }
    int setSoundPlayerVolume(float level, quint64 index) override; // fade threads too
    double secondsClipsHeld() const override;                      // fade threads too
    void setMicrophoneVolume(float volume);
    float microphoneVolume() const;
    int soundPlayerAveragePowerAtIndex(qint64 index, float& left, float& right, bool postMix) const;

    // Streaming and on-air information.
    CompressedPacketStreamer* streamer() const { return mStreamer.get(); }
    SoundClipPtr currentClip() const { return mCurrentClip; }
    void setCurrentClip(SoundClipPtr clip);
    // Output I/O thread: the two channels of the mix go to the streamer once the device has taken them.
    void pushAudioBufferListForStreaming(const platform::AudioBufferList* list, uint32_t numberOfFrames);

private:
    int makeMicrophoneInputUnit();
    int setupGraph();
    int addNodesToGraph();
    void setupMicrophoneBuffers();
    int bindOutputDevice();
    void rebuildAtDeviceRate();
    void tearDownGraph();
    struct StreamSettings {
        QString serverAdress, password, serverMountPoint, stationURL, stationGenre, stationName,
            stationDescription;
        quint64 streamPort = 0, streamingBitRate = 0;
        int serverType = 0, compressionType = 0;
        bool operator==(const StreamSettings&) const = default;
    };
    StreamSettings streamSettings() const;
    void startStream(const platform::StreamFormat& format);
    void endStream();
    void dropPlayers();
    void outputDeviceDidFail(int status, bool first);
    DeviceRestarter::Attempt restartOutputDevice(bool afterStall);
    void outputDeviceIsBack();
    DeviceRestarter::Attempt restartMicrophone();
    static QString slowerPaceText();
    void continueStreamOutage();
    void endStreamOutage();
    void logDeviceLine(const char* what, const AudioDeviceRef& device, const QString& text);
    void feedStreamSilence();
    void streamTakenSlice(); // I/O thread, or the main thread while none runs
    void noteStreamedNow();  // whichever thread feeds the stream
    void postRunningStateIfChanged();
    void postMicrophoneStateIfChanged();
    static void deviceFailed(void* context, int status);
    static void microphoneFailed(void* context, int status);
    void streamingAudioToServerStarted() override;
    void streamingAudioToServerStopped() override;

    static int renderNotify(void* context, uint32_t* flags, const platform::AudioTimeStamp* ts, uint32_t bus,
                            uint32_t frames, platform::AudioBufferList* data);
    static int microphoneInput(void* context, uint32_t* flags, const platform::AudioTimeStamp* ts,
                               uint32_t bus, uint32_t frames, platform::AudioBufferList* data);
    static int microphonePull(void* context, uint32_t* flags, const platform::AudioTimeStamp* ts,
                              uint32_t bus, uint32_t frames, platform::AudioBufferList* data);

    std::unique_ptr<platform::AudioGraph> mGraph;
    platform::AudioNode mOutputNode = 0;
    platform::DeviceOutputUnit* mOutputAudioUnit = nullptr;
    platform::AudioNode mStereoMixerNode = 0;
    platform::MixerUnit* mStereoMixerAudioUnit = nullptr;
    std::unique_ptr<platform::DeviceInputUnit> mMicrophoneInputAudioUnit;
    platform::AudioNode mCompressorNode = 0;
    platform::CompressorUnit* mCompressorAudioUnit = nullptr;
    platform::AudioNode mVarispeedNode = 0;
    platform::VarispeedUnit* mVarispeedAudioUnit = nullptr;
    std::vector<AUSoundPlayerPtr> mAUSoundPlayers;
    AudioDeviceRef mMicrophoneInputDevice;
    AudioDeviceRef mOutputDevice;
    std::unique_ptr<CompressedPacketStreamer> mStreamer;
    // Between the streamer's start and its stop, and what it was made with.
    bool mStreamLive = false;
    StreamSettings mStreamerSettings;
    std::atomic<CompressedPacketStreamer*> mRenderStreamer{nullptr};
    platform::StreamFormat mOutputFormat;
    quint32 mMicrophoneInputLeftChannelTag = 0;
    quint32 mMicrophoneInputRightChannelTag = 1;
    quint32 mOutputLeftChannelTag = 0;
    quint32 mOutputRightChannelTag = 1;
    bool mEnableCompressorAudioUnit = true;
    bool mEnableAutoGainControl = true;
    QVariantMap mCompressorAudioUnitSettings;
    QString mServerAdress;
    quint64 mStreamPort = 0;
    QString mPassword;
    bool mStreamingEnabled = false;
    quint64 mStreamingBitRate = 96000;
    int mServerType = 0;
    int mCompressionType = 0;
    QString mServerMountPoint = "/";
    QString mStationURL, mStationGenre, mStationName, mStationDescription;
    SoundClipPtr mCurrentClip;
    std::vector<float> mMicrophoneInputStorage;
    platform::AudioBufferList mMicrophoneInputBuffer;
    CARingBuffer mMicrophoneRingBuffer;
    // Each start of the microphone is a run of its own (main thread); the input thread tells which run its
    // stored frames belong to, and the size of its blocks; the output's thread reads them at its distance
    // behind the newest stored frame, aligned anew at each run and whenever a read falls outside.
    std::atomic<uint32_t> mMicrophoneRun{0};
    std::atomic<uint32_t> mMicrophoneStoredRun{~0u};
    std::atomic<uint32_t> mMicrophoneBlockFrames{0};
    std::atomic<int64_t> mMicrophoneRunStart{0}; // the run's first stored frame
    std::atomic<double> mInToOutSampleOffset{0.0};
    // The output's thread only: the run its reads are aligned to, whether they wait for the writer to be
    // far enough ahead, and how far the fade-in after a wait or a jump has come.
    uint32_t mMicrophoneAlignedRun = ~0u;
    bool mMicrophoneWaits = false;
    uint32_t mMicrophoneFadeInDone = 0;
    bool mIsDefault = false;
    double mOutputVolume = 1.0;
    QString mName = "Untitled Ouput";
    QString mUniqueID;
    AUOutputControllerDelegate* mDelegate = nullptr;
    bool mRenderNotifyInstalled = false;
    // Raised on the I/O thread, logged on the main thread, once.
    std::atomic<bool> mMissingStreamBuffersLogged{false};
    std::unique_ptr<platform::RealtimeSignal> mMissingStreamBuffersSignal;
    // Failures of the output device and of the microphone, told on their I/O threads.
    std::unique_ptr<DeviceRestarter> mOutputRestarter;
    std::unique_ptr<DeviceRestarter> mMicrophoneRestarter;
    // While the output device is down, and while it is on trial after a restart, the stream goes on with
    // silence, so that the server keeps the connection and its listeners: one clock for the whole outage,
    // across every restart that fails, so that the stream stays in real time.
    std::unique_ptr<QTimer> mStreamSilenceTimer;
    bool mStreamOutage = false; // from a failure until the device is back
    std::chrono::steady_clock::time_point mStreamSilenceSince;
    uint64_t mStreamSilenceFrames = 0;
    // The mix of the last slice waits here until the device asks for the next one, that is until it has
    // taken this one: a slice whose write fails (a restart while the device is still down) never reaches
    // the stream, one whose write stalled does once the device lets it go. I/O thread; emptied on the main
    // thread before each start.
    static constexpr uint32_t kHeldStreamFrames = 8192;
    std::vector<float> mHeldStreamLeft, mHeldStreamRight;
    std::atomic<uint32_t> mHeldStreamFrameCount{0};
    // When the stream last got audio (steady clock, nanoseconds).
    std::atomic<int64_t> mStreamedUntil{0};
    // From a failure of the output device until what plays on it moves again (main thread), and when the
    // device last took audio (steady clock, nanoseconds; I/O thread): the fades read both.
    std::atomic<bool> mClipsHeld{false};
    std::atomic<int64_t> mTakenAt{0};
    bool mPostedRunning = false;
    bool mPostedMicrophoneFailed = false;
    // Queued main-thread work holds this weakly, so that it does nothing once the output is gone.
    std::shared_ptr<AUOutputController*> mLifetime;
    platform::ObserverToken mDevicesChangedToken;
    // The audio system's word of a change, from any thread.
    std::shared_ptr<platform::RealtimeSignal> mDevicesChangedSignal;
    int mDevicesChangedListener = 0;
};
