#include "ConfiguredOutputsRegistry.h"

#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/PlistValue.h"
#include "platform/SystemLog.h"

using platform::PlistValue;

namespace {
const QString kPrelistenName = QStringLiteral("prelistenConfiguredOutputName");
const QString kPrelistenUniqueID = QStringLiteral("prelistenConfiguredOutputUniqueID");
const QString kPrelistenAutoGain = QStringLiteral("prelistenConfiguredOutputAutoGainControlKey");
const QString kPrelistenLeft = QStringLiteral("prelistenConfiguredOutputLeftChannelTagKey");
const QString kPrelistenRight = QStringLiteral("prelistenConfiguredOutputRightChannelTagKey");
} // namespace

ConfiguredOutputsRegistry::ConfiguredOutputsRegistry(AudioDevicesController* devices,
                                                     UserDefaults* userDefaults,
                                                     std::unique_ptr<OutputPasswordStore> passwords)
    : mDevices(devices), mDefaults(userDefaults), mPasswords(std::move(passwords)) {
    if (!mDevices) {
        mOwnDevices = std::make_unique<AudioDevicesController>();
        mDevices = mOwnDevices.get();
    }
    if (!mPasswords)
        mPasswords = std::make_unique<OutputPasswordStore>();
}

ConfiguredOutputsRegistry::~ConfiguredOutputsRegistry() {
    releaseOutputs();
}

UserDefaults& ConfiguredOutputsRegistry::defaults() const {
    return mDefaults ? *mDefaults : UserDefaults::sharedUserDefaults();
}

std::shared_ptr<AUOutputController> ConfiguredOutputsRegistry::makeOutputFromDictionary(const QVariantMap& d,
                                                                                        bool* migrated) {
    auto output = std::make_shared<AUOutputController>();
    output->setDelegate(this);
    output->setName(d.value("name").toString());
    if (d.contains("uniqueID"))
        output->setUniqueID(d.value("uniqueID").toString());
    output->setIsDefault(PlistValue::boolValue(d.value("isDefault")));
    if (AudioDeviceRef device = mDevices->outputDeviceWithName(d.value("deviceName").toString())) {
        output->setOutputDevice(device);
        output->setMicrophoneInputDevice(
            mDevices->inputDeviceWithName(d.value("microphoneDeviceName").toString()));
    } else {
        output->setOutputDevice(mDevices->defaultOutputDevice());
        output->setMicrophoneInputDevice(mDevices->defaultInputDevice());
    }
    output->setServerAdress(d.value("serverAddess").toString());
    // A password left in the preferences by an older version is used, and moved to the password store.
    const QString legacy = d.value("serverPassword").toString();
    if (!legacy.isEmpty()) {
        output->setPassword(legacy);
        mPasswords->setPasswordForOutput(output->uniqueID(), legacy);
        *migrated = true;
    } else {
        output->setPassword(mPasswords->passwordForOutput(output->uniqueID()));
    }
    output->setStreamPort(PlistValue::fittingInteger<quint32>(d.value("portNumber")));
    output->setStationGenre(d.value("stationGenre").toString());
    output->setStreamingBitRate(PlistValue::fittingInteger<quint32>(d.value("stationBitRate")));
    output->setStationName(d.value("stationName").toString());
    output->setStationDescription(d.value("stationDescription").toString());
    output->setStationURL(d.value("stationURL").toString());
    output->setServerMountPoint(d.value("serverMountPoint").toString());
    output->setServerType(PlistValue::fittingInteger<int>(d.value("serverType")));
    output->setCompressionType(PlistValue::fittingInteger<int>(d.value("compressionType")));
    if (d.contains("compressorSettings"))
        output->setCompressorAudioUnitSettings(d.value("compressorSettings").toMap());
    output->setStreamingEnabled(PlistValue::boolValue(d.value("hasServerTrackInfo")));
    output->setOutputLeftChannel(PlistValue::fittingInteger<quint32>(d.value("leftChannelTag")),
                                 PlistValue::fittingInteger<quint32>(d.value("rightChannelTag")));
    output->prepare();
    output->setMicrophoneInputLeftChannel(
        PlistValue::fittingInteger<quint32>(d.value("microphoneLeftChannelTag")),
        PlistValue::fittingInteger<quint32>(d.value("microphoneRightChannelTag")));
    output->start();
    output->enableCompressorAudioUnit(PlistValue::boolValue(d.value("enableCompressorAudioUnit")));
    output->enableAutoGainControl(PlistValue::boolValue(d.value("enableAutoGainControl")));
    return output;
}

void ConfiguredOutputsRegistry::initializeOutputsFromPreferences() {
    UserDefaults& store = defaults();
    const QVariantList saved = store.arrayForKey(ConfiguredOutputsKey);
    if (saved.isEmpty() && !mDevices->devices().isEmpty()) {
        auto output = std::make_shared<AUOutputController>();
        output->setMicrophoneInputDevice(mDevices->defaultInputDevice());
        output->setOutputDevice(mDevices->defaultOutputDevice());
        output->setServerAdress(QString());
        output->setPassword(QString());
        output->setStreamPort(0);
        output->setStreamingEnabled(false);
        output->setOutputLeftChannel(0, 1);
        output->prepare();
        output->setIsDefault(true);
        output->setMicrophoneInputLeftChannel(0, 0);
        output->setOutputVolume(1.0f);
        output->start();
        output->enableAutoGainControl(true);
        output->enableCompressorAudioUnit(true);
        output->setName(DefaultOutputName);
        mConfiguredOutputs.push_back(output);
        store.setArray({dictionaryWithConfiguredOutputWithUniqueID(output->uniqueID())},
                       ConfiguredOutputsKey);
        store.synchronize();
    } else {
        bool migrated = false;
        for (const QVariant& entry : saved)
            mConfiguredOutputs.push_back(makeOutputFromDictionary(entry.toMap(), &migrated));
        if (migrated)
            saveConfiguredOutputs(); // rewrites the file without the password
    }

    if (!store.containsKey(kPrelistenName)) {
        if (mConfiguredOutputs.empty())
            return;
        const AudioDeviceRef device = mDevices->defaultOutputDevice();
        store.setString(device ? device->deviceName() : QString(), kPrelistenName);
        store.synchronize();
    }
    makePreListeningOutput();
    platform::NotificationCenter::defaultCenter().post(ConfiguredOutputChangedNotification);
}

void ConfiguredOutputsRegistry::makePreListeningOutput() {
    UserDefaults& store = defaults();
    const QString deviceName = store.stringForKey(kPrelistenName);
    auto output = std::make_shared<AUOutputController>();
    output->setOutputDevice(mDevices->outputDeviceWithName(deviceName));
    output->setName(deviceName);
    if (store.containsKey(kPrelistenUniqueID))
        output->setUniqueID(store.stringForKey(kPrelistenUniqueID));
    output->setDelegate(this);
    output->enableAutoGainControl(store.boolForKey(kPrelistenAutoGain));
    output->setOutputLeftChannel(static_cast<quint32>(store.integerForKey(kPrelistenLeft)),
                                 static_cast<quint32>(store.integerForKey(kPrelistenRight)));
    output->prepare();
    output->start();
    if (mPreListeningConfiguredOutput)
        mPreListeningConfiguredOutput->stop();
    mPreListeningConfiguredOutput = output;
}

void ConfiguredOutputsRegistry::releaseOutputs() {
    for (const auto& output : mConfiguredOutputs)
        output->stop();
    mConfiguredOutputs.clear();
    if (mPreListeningConfiguredOutput)
        mPreListeningConfiguredOutput->stop();
    mPreListeningConfiguredOutput.reset();
}

std::optional<QString> ConfiguredOutputsRegistry::nameOfOutputWithUniqueID(const QString& uniqueID) const {
    if (auto output = configuredOutputWithUniqueID(uniqueID))
        return output->name();
    return std::nullopt;
}

QStringList ConfiguredOutputsRegistry::configuredOutputUniqueIDs() const {
    QStringList uniqueIDs;
    for (const auto& output : mConfiguredOutputs)
        uniqueIDs << output->uniqueID();
    return uniqueIDs;
}

QVariantMap
ConfiguredOutputsRegistry::dictionaryWithConfiguredOutputWithUniqueID(const QString& uniqueID) const {
    auto output = configuredOutputWithUniqueID(uniqueID);
    if (!output)
        return {};
    QVariantMap d;
    d.insert("name", output->name());
    d.insert("uniqueID", output->uniqueID());
    d.insert("deviceName", output->outputDevice() ? output->outputDevice()->deviceName() : QString());
    if (output->microphoneInputDevice())
        d.insert("microphoneDeviceName", output->microphoneInputDevice()->deviceName());
    d.insert("leftChannelTag", static_cast<int>(output->leftOutputChannel()));
    d.insert("rightChannelTag", static_cast<int>(output->rightOutputChannel()));
    d.insert("microphoneLeftChannelTag", static_cast<int>(output->microphoneLeftInputChannel()));
    d.insert("microphoneRightChannelTag", static_cast<int>(output->microphoneRightInputChannel()));
    d.insert("description",
             QString("<AUOutputController: 0x%1>").arg(reinterpret_cast<quintptr>(output.get()), 0, 16));
    d.insert("isDefault", output->isDefault());
    d.insert("outputVolume", static_cast<double>(output->outputVolume()));
    d.insert("enableCompressorAudioUnit", output->isCompressorAudioUnitEnabled());
    d.insert("enableAutoGainControl", output->isAutoGainControllerEnabled());
    const QVariantMap compressor = output->copyCompressorAudioUnitSettings();
    if (!compressor.isEmpty())
        d.insert("compressorSettings", compressor);
    d.insert("serverAddess", output->serverAdress());
    d.insert("portNumber", static_cast<int>(output->streamPort()));
    d.insert("serverPassword", QString()); // the password lives in the password store
    d.insert("stationGenre", output->stationGenre());
    d.insert("stationURL", output->stationURL());
    d.insert("stationName", output->stationName());
    d.insert("stationDescription", output->stationDescription());
    d.insert("stationBitRate", static_cast<int>(output->streamingBitRate()));
    d.insert("serverType", output->serverType());
    d.insert("compressionType", output->compressionType());
    d.insert("serverMountPoint", output->serverMountPoint());
    d.insert("hasServerTrackInfo", output->streamingEnabled());
    return d;
}

void ConfiguredOutputsRegistry::saveConfiguredOutputs() {
    QVariantList list;
    for (const auto& output : mConfiguredOutputs) {
        list.append(dictionaryWithConfiguredOutputWithUniqueID(output->uniqueID()));
        mPasswords->setPasswordForOutput(output->uniqueID(), output->password());
    }
    defaults().setArray(list, ConfiguredOutputsKey);
    defaults().synchronize();
}

std::shared_ptr<AUOutputController>
ConfiguredOutputsRegistry::configuredOutputWithUniqueID(const QString& uniqueID) const {
    for (const auto& output : mConfiguredOutputs)
        if (output->uniqueID() == uniqueID)
            return output;
    return nullptr;
}

std::shared_ptr<AUOutputController>
ConfiguredOutputsRegistry::configuredOutputForSoundPlayer(const AUSoundPlayerPtr& player) const {
    for (const auto& output : mConfiguredOutputs)
        for (const auto& p : output->soundPlayers())
            if (p == player)
                return output;
    return nullptr;
}

std::vector<AUSoundPlayerPtr>
ConfiguredOutputsRegistry::soundPlayersForOutputWithUniqueID(const QString& uniqueID) const {
    if (auto output = configuredOutputWithUniqueID(uniqueID))
        return output->soundPlayers();
    return {};
}

AUSoundPlayerPtr
ConfiguredOutputsRegistry::firstAvailableSoundPlayerForOutputWithUniqueID(const QString& uniqueID) {
    if (mConfiguredOutputs.empty()) {
        if (mHooks.noConfiguredOutputAlert)
            mHooks.noConfiguredOutputAlert();
        return nullptr;
    }
    auto output = configuredOutputWithUniqueID(uniqueID);
    if (!output)
        return nullptr;
    for (const auto& player : output->soundPlayers())
        if (!player->isPlaying())
            return player;
    // All eight busy: handing out player 0 would cut off the clip it plays.
    platform::SystemLog::write(QString("No free player on the output \"%1\"").arg(output->name()));
    return nullptr;
}

QString ConfiguredOutputsRegistry::uniqueIDOfNewOutputControllerWithName(const QString& name) {
    auto output = std::make_shared<AUOutputController>();
    output->setName(name);
    output->setOutputDevice(mDevices->defaultOutputDevice());
    output->setIsDefault(false);
    output->setMicrophoneInputDevice(mDevices->defaultInputDevice());
    output->setStreamingEnabled(false);
    output->setOutputLeftChannel(0, 1);
    output->prepare();
    output->setMicrophoneInputLeftChannel(0, 1);
    output->setOutputVolume(1.0f);
    output->start();
    mConfiguredOutputs.push_back(output);
    return output->uniqueID();
}

void ConfiguredOutputsRegistry::removeOutputControllerAtIndex(qint64 index) {
    if (index < 0 || index >= static_cast<qint64>(mConfiguredOutputs.size()))
        return;
    auto output = mConfiguredOutputs[static_cast<size_t>(index)];
    // The windows on it stop first, so that none keeps a player of a removed output.
    stopPlaybackForOutputWithUniqueID(output->uniqueID());
    output->stop();
    mConfiguredOutputs.erase(mConfiguredOutputs.begin() + index);
}

void ConfiguredOutputsRegistry::fillOutputsPopUpButton(PopUpMenuModel& menu,
                                                       const QString& currentOutputName) const {
    menu.removeAllItems();
    for (const auto& output : mConfiguredOutputs)
        menu.addItem(output->name(), output->uniqueID());
    if (!menu.selectItemWithTitle(currentOutputName) && !menu.items.isEmpty())
        menu.selectedIndex = 0;
}

void ConfiguredOutputsRegistry::fillOutputsPopUpButtonWithUniqueID(
    PopUpMenuModel& menu, const QString& currentConfiguredOutputUniqueID) const {
    menu.removeAllItems();
    for (const auto& output : mConfiguredOutputs) {
        menu.addItem(output->name(), output->uniqueID());
        if (output->uniqueID() == currentConfiguredOutputUniqueID)
            menu.selectedIndex = menu.items.size() - 1;
    }
    if (menu.selectedIndex < 0 && !menu.items.isEmpty())
        menu.selectedIndex = 0;
}

void ConfiguredOutputsRegistry::stopPlaybackForOutputWithUniqueID(const QString& uniqueID) {
    if (mHooks.stopPlaybackForOutput)
        mHooks.stopPlaybackForOutput(uniqueID);
}

void ConfiguredOutputsRegistry::stopAllPlayback() {
    if (mHooks.confirmStopAllPlayback && !mHooks.confirmStopAllPlayback())
        return;
    if (mHooks.stopPlaybackForOutput)
        mHooks.stopPlaybackForOutput(QString());
}

void ConfiguredOutputsRegistry::streamingAudioToServerStartedWithOutputUniqueID(const QString& uniqueID) {
    if (mHooks.streamingStateChanged)
        mHooks.streamingStateChanged(uniqueID, true);
}

void ConfiguredOutputsRegistry::streamingAudioToServerStoppedWithOutputUniqueID(const QString& uniqueID) {
    if (mHooks.streamingStateChanged)
        mHooks.streamingStateChanged(uniqueID, false);
}
