// Sound cards through alsa-lib: each hardware PCM as "hw:CARD=<id>,DEV=<n>" (opened through the plug layer
// for format and rate conversion) plus the "default" PCM where it opens; any other PCM name (such as "null")
// can be opened directly. Card changes are noticed by polling /proc/asound/cards on a watcher thread.
// One I/O thread per open stream; a device that holds it in a write or a read for half a second has failed.
// Opens and probes run on a thread of their own, and one the device holds for half a second is refused as
// held: the caller (the main thread) waits no longer. No one opens that side of the PCM again until the
// device lets the held thread go, which the device-change callback tells (any thread), so that its owners
// try again as the device takes audio.
#pragma once

#include "AudioDeviceBackend.h"

#include <QMap>

#include <condition_variable>
#include <thread>

namespace platform {

class AlsaAudioBackend : public AudioDeviceBackend {
public:
    static constexpr const char* kDefaultUniqueID = "default";

    AlsaAudioBackend();
    ~AlsaAudioBackend() override;

    QString backendName() const override { return "alsa"; }
    QList<AudioDeviceDescription> devices() override;
    QString defaultOutputDeviceUniqueID() override;
    QString defaultInputDeviceUniqueID() override;
    int openStream(const QString& uniqueID, AudioDirection direction, uint32_t bufferFrames,
                   AudioDeviceIOHandler* handler, std::unique_ptr<AudioDeviceStream>& stream) override;

    void startWatching();
    void stopWatching();

    // Opens any PCM by its ALSA name with a channel count and rate; used for the hardware entries and tests.
    // kAudioDeviceHeldError: the device held the open, or still holds an earlier call on that side.
    static int openPcmStream(const QString& pcmName, AudioDirection direction, uint32_t channels,
                             double sampleRate, uint32_t bufferFrames, AudioDeviceIOHandler* handler,
                             std::unique_ptr<AudioDeviceStream>& stream);

    class Stream;
    // A stream that a stalled device held was let go (on the thread that let it go).
    void heldStreamReleased();

private:
    void refresh();
    void watchLoop();

    std::mutex mMutex;
    bool mValid = false;
    QList<AudioDeviceDescription> mDevices;
    QMap<QString, QPair<uint32_t, uint32_t>> mLastKnownChannels; // for devices busy at the next probe
    std::thread mWatcher;
    std::mutex mWatchMutex;
    std::condition_variable mWatchCondition;
    bool mQuit = false;
};

} // namespace platform
