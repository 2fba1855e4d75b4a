#include "AudioSystem.h"

#include "AlsaAudioBackend.h"
#include "VirtualAudioBackend.h"

namespace platform {

AudioSystem& AudioSystem::shared() {
    static AudioSystem system;
    return system;
}

AudioSystem::AudioSystem() {
    mVirtual = std::make_shared<VirtualAudioBackend>();
    mVirtual->addDevicesFromEnvironment();
    mVirtual->setDevicesChangedCallback([this] { devicesChanged(); });
    mAlsaEnabled = qEnvironmentVariableIntValue("VELMORIA_AUDIO_NO_ALSA") != 1;
}

VirtualAudioBackend& AudioSystem::virtualBackend() {
    return *mVirtual;
}

void AudioSystem::setAlsaEnabled(bool enabled) {
    {
        std::lock_guard lock(mMutex);
        if (mAlsaEnabled == enabled)
            return;
        mAlsaEnabled = enabled;
        if (!enabled)
            mAlsa.reset();
    }
    devicesChanged();
}

bool AudioSystem::isAlsaEnabled() const {
    std::lock_guard lock(mMutex);
    return mAlsaEnabled;
}

std::vector<std::shared_ptr<AudioDeviceBackend>> AudioSystem::backends() {
    std::lock_guard lock(mMutex);
    if (mAlsaEnabled && !mAlsa) {
        auto alsa = std::make_shared<AlsaAudioBackend>();
        alsa->setDevicesChangedCallback([this] { devicesChanged(); });
        alsa->startWatching();
        mAlsa = alsa;
    }
    std::vector<std::shared_ptr<AudioDeviceBackend>> list;
    if (mAlsa)
        list.push_back(mAlsa);
    list.push_back(mVirtual);
    return list;
}

QList<AudioDeviceDescription> AudioSystem::devices() {
    QList<AudioDeviceDescription> all;
    for (const auto& b : backends())
        all += b->devices();
    std::lock_guard lock(mMutex);
    for (const auto& d : all)
        if (!mIDs.contains(d.uniqueID))
            mIDs.insert(d.uniqueID, mNextID++);
    return all;
}

bool AudioSystem::deviceDescription(uint32_t deviceID, AudioDeviceDescription& description) {
    if (deviceID == 0)
        return false;
    for (const auto& d : devices()) {
        std::lock_guard lock(mMutex);
        if (mIDs.value(d.uniqueID) == deviceID) {
            description = d;
            return true;
        }
    }
    return false;
}

uint32_t AudioSystem::deviceIDForUniqueID(const QString& uniqueID) {
    for (const auto& d : devices()) {
        if (d.uniqueID == uniqueID) {
            std::lock_guard lock(mMutex);
            return mIDs.value(uniqueID);
        }
    }
    return 0;
}

QString AudioSystem::uniqueIDForDeviceID(uint32_t deviceID) {
    AudioDeviceDescription d;
    return deviceDescription(deviceID, d) ? d.uniqueID : QString();
}

QString AudioSystem::defaultOutputDeviceUniqueID() {
    auto list = backends();
    if (mVirtual->hasExplicitDefaultOutput())
        return mVirtual->defaultOutputDeviceUniqueID();
    for (const auto& b : list) {
        const QString uid = b->defaultOutputDeviceUniqueID();
        if (!uid.isEmpty())
            return uid;
    }
    return {};
}

QString AudioSystem::defaultInputDeviceUniqueID() {
    auto list = backends();
    if (mVirtual->hasExplicitDefaultInput())
        return mVirtual->defaultInputDeviceUniqueID();
    for (const auto& b : list) {
        const QString uid = b->defaultInputDeviceUniqueID();
        if (!uid.isEmpty())
            return uid;
    }
    return {};
}

std::shared_ptr<AudioDeviceBackend> AudioSystem::backendForUniqueID(const QString& uniqueID) {
    for (const auto& b : backends())
        for (const auto& d : b->devices())
            if (d.uniqueID == uniqueID)
                return b;
    return nullptr;
}

int AudioSystem::openStream(uint32_t deviceID, AudioDirection direction, uint32_t bufferFrames,
                            AudioDeviceIOHandler* handler, std::unique_ptr<AudioDeviceStream>& stream) {
    const QString uid = uniqueIDForDeviceID(deviceID);
    auto backend = uid.isEmpty() ? nullptr : backendForUniqueID(uid);
    if (!backend)
        return kAudioDeviceUnavailableError;
    return backend->openStream(uid, direction, bufferFrames, handler, stream);
}

int AudioSystem::addDevicesChangedListener(std::function<void()> callback) {
    std::lock_guard lock(mListenersMutex);
    const int token = mNextToken++;
    mListeners.emplace(token, std::move(callback));
    return token;
}

void AudioSystem::removeDevicesChangedListener(int token) {
    std::lock_guard lock(mListenersMutex);
    mListeners.erase(token);
}

void AudioSystem::devicesChanged() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mListenersMutex);
        for (const auto& [token, cb] : mListeners)
            callbacks.push_back(cb);
    }
    for (const auto& cb : callbacks)
        cb();
}

} // namespace platform
