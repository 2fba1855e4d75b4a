// The configured outputs and the pre-listen output, built from the preferences at launch, written back as
// dictionaries, looked up by unique ID and by player, filling output pop-ups and relaying the outputs'
// streaming state. Owned by the application controller; main thread.
#pragma once

#include "app/ConfiguredOutputs.h"
#include "app/OutputPasswordStore.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/PopUpMenuModel.h"

#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class UserDefaults;

class ConfiguredOutputsRegistry : public ConfiguredOutputs, public AUOutputControllerDelegate {
public:
    static inline const QString ConfiguredOutputChangedNotification =
        QStringLiteral("ConfiguredOutputChanged");
    static inline const QString ConfiguredOutputsKey = QStringLiteral("configuredOutputs");
    static inline const QString DefaultOutputName = QStringLiteral("Untitled Output");

    // The inventory and the store default to the application's own; the password store to a new one.
    explicit ConfiguredOutputsRegistry(AudioDevicesController* devices = nullptr,
                                       UserDefaults* defaults = nullptr,
                                       std::unique_ptr<OutputPasswordStore> passwords = {});
    ~ConfiguredOutputsRegistry() override;

    // ConfiguredOutputs.
    void initializeOutputsFromPreferences() override;
    void releaseOutputs() override;
    std::optional<QString> nameOfOutputWithUniqueID(const QString& uniqueID) const override;
    QStringList configuredOutputUniqueIDs() const override;

    const std::vector<std::shared_ptr<AUOutputController>>& configuredOutputs() const {
        return mConfiguredOutputs;
    }
    std::shared_ptr<AUOutputController> preListeningConfiguredOutput() const {
        return mPreListeningConfiguredOutput;
    }
    AudioDevicesController& audioDevicesController() const { return *mDevices; }

    // Empty when no output has that ID. "serverPassword" is always written empty.
    QVariantMap dictionaryWithConfiguredOutputWithUniqueID(const QString& uniqueID) const;
    // Writes every output under "configuredOutputs" and their passwords to the password store.
    void saveConfiguredOutputs();

    std::shared_ptr<AUOutputController> configuredOutputWithUniqueID(const QString& uniqueID) const;
    std::shared_ptr<AUOutputController> configuredOutputForSoundPlayer(const AUSoundPlayerPtr& player) const;
    std::vector<AUSoundPlayerPtr> soundPlayersForOutputWithUniqueID(const QString& uniqueID) const;
    // Nothing when all eight players are busy (a playing player is never handed out twice).
    AUSoundPlayerPtr firstAvailableSoundPlayerForOutputWithUniqueID(const QString& uniqueID);

    QString uniqueIDOfNewOutputControllerWithName(const QString& name);
    void removeOutputControllerAtIndex(qint64 index);

    // Outputs with the same name each get their item; the represented object (the unique ID) tells them
    // apart.
    void fillOutputsPopUpButton(PopUpMenuModel& menu, const QString& currentOutputName) const;
    void fillOutputsPopUpButtonWithUniqueID(PopUpMenuModel& menu,
                                            const QString& currentConfiguredOutputUniqueID) const;

    // What the registry needs of the documents and windows, set by the application controller.
    struct Hooks {
        // Stops every open document on that output (all documents for an empty ID).
        std::function<void(const QString& outputUniqueID)> stopPlaybackForOutput;
        std::function<bool()> confirmStopAllPlayback;  // the critical alert; true for "Stop Playback"
        std::function<void()> noConfiguredOutputAlert; // the warning alert, then the preferences window
        std::function<void(const QString& outputUniqueID, bool started)> streamingStateChanged;
    };
    void setHooks(Hooks hooks) { mHooks = std::move(hooks); }
    void stopPlaybackForOutputWithUniqueID(const QString& uniqueID);
    void stopAllPlayback();

    // AUOutputControllerDelegate.
    void streamingAudioToServerStartedWithOutputUniqueID(const QString& uniqueID) override;
    void streamingAudioToServerStoppedWithOutputUniqueID(const QString& uniqueID) override;

private:
    UserDefaults& defaults() const;
    std::shared_ptr<AUOutputController> makeOutputFromDictionary(const QVariantMap& dictionary,
                                                                 bool* migrated);
    void makePreListeningOutput();

    std::unique_ptr<AudioDevicesController> mOwnDevices;
    AudioDevicesController* mDevices;
    UserDefaults* mDefaults;
    std::unique_ptr<OutputPasswordStore> mPasswords;
    std::vector<std::shared_ptr<AUOutputController>> mConfiguredOutputs;
    std::shared_ptr<AUOutputController> mPreListeningConfiguredOutput;
    Hooks mHooks;
};
