// The machine's audio devices across all back ends: stable device IDs for unique IDs, default devices,
// opening streams, and device-list change listeners. Process-wide; its calls are thread-safe, listeners are
// called on whatever thread noticed the change.
#pragma once

#include "AudioDeviceBackend.h"

#include <QHash>

#include <map>
#include <vector>

namespace platform {

class VirtualAudioBackend;

class AudioSystem {
public:
    static AudioSystem& shared();

    // The virtual back end is always present; ALSA is added unless disabled (tests turn it off, and so does
    // VELMORIA_AUDIO_NO_ALSA=1).
    VirtualAudioBackend& virtualBackend();
    void setAlsaEnabled(bool enabled);
    bool isAlsaEnabled() const;

    QList<AudioDeviceDescription> devices();
    bool deviceDescription(uint32_t deviceID, AudioDeviceDescription& description);
    // 0 when no present device has that unique ID.
    uint32_t deviceIDForUniqueID(const QString& uniqueID);
    QString uniqueIDForDeviceID(uint32_t deviceID);
    // An explicit virtual default, else the sound card's default, else the Null Output.
    QString defaultOutputDeviceUniqueID();
    QString defaultInputDeviceUniqueID();

    int openStream(uint32_t deviceID, AudioDirection direction, uint32_t bufferFrames,
                   AudioDeviceIOHandler* handler, std::unique_ptr<AudioDeviceStream>& stream);

    // Returns a token for removeDevicesChangedListener; the callback may run on any thread.
    int addDevicesChangedListener(std::function<void()> callback);
    void removeDevicesChangedListener(int token);

private:
    AudioSystem();
    std::vector<std::shared_ptr<AudioDeviceBackend>> backends();
    std::shared_ptr<AudioDeviceBackend> backendForUniqueID(const QString& uniqueID);
    void devicesChanged();

    mutable std::mutex mMutex;
    std::shared_ptr<VirtualAudioBackend> mVirtual;
    std::shared_ptr<AudioDeviceBackend> mAlsa;
    bool mAlsaEnabled = true;
    QHash<QString, uint32_t> mIDs;
    uint32_t mNextID = 100;
    std::mutex mListenersMutex;
    std::map<int, std::function<void()>> mListeners;
    int mNextToken = 1;
};

} // namespace platform
