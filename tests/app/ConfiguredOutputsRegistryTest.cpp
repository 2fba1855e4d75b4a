/*
 * Tests how the registry of audio outputs starts from a preferences file, what it writes back, and
 * how it answers lookups, menus and removals. A fixture case sets up virtual devices and stored
 * preferences first, then builds the registry, through launch() or directly, and then checks the
 * objects in memory or the property list on disk. The virtual audio backend is shared by the whole
 * process, so setup empties it and teardown puts its Null Output back. One further case runs the
 * program itself as a child process and reads the preferences it leaves behind.
 */
#include "common/AudioFixtures.h"
#include "common/DamagedFiles.h"
#include "common/TestHome.h"

#include "app/ConfiguredOutputsRegistry.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "schedule/ScheduleInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

using platform::AudioSystem;
using platform::VirtualAudioBackend;

namespace {

// The exact key set of a saved output. The comparison sorts a copy, so the order here is free, but
// a key added to or dropped from what the registry saves must change here too. The spellings are
// those stored in the file, "serverAddess" included.
const QStringList kAllKeys = {"name",
                              "uniqueID",
                              "deviceName",
                              "microphoneDeviceName",
                              "leftChannelTag",
                              "rightChannelTag",
                              "microphoneLeftChannelTag",
                              "microphoneRightChannelTag",
                              "description",
                              "isDefault",
                              "outputVolume",
                              "enableCompressorAudioUnit",
                              "enableAutoGainControl",
                              "compressorSettings",
                              "serverAddess",
                              "portNumber",
                              "serverPassword",
                              "stationGenre",
                              "stationURL",
                              "stationName",
                              "stationDescription",
                              "stationBitRate",
                              "serverType",
                              "compressionType",
                              "serverMountPoint",
                              "hasServerTrackInfo"};

// Owns a registry together with the store and device controller it is given by raw pointer, and
// counts the change notifications it posts.
class ConfiguredOutputsRegistryTest : public ::testing::Test {
protected:
    // Starts from no devices at all: ALSA is switched off and the backend emptied, so a case sees
    // just the devices it adds. The observer is registered before any registry exists, so
    // notifications posted during launch are counted as well.
    void SetUp() override {
        AudioSystem::shared().setAlsaEnabled(false);
        backend().removeAllDevices(false);
        mToken = platform::NotificationCenter::defaultCenter().addObserver(
            ConfiguredOutputsRegistry::ConfiguredOutputChangedNotification, nullptr,
            [this](const platform::Notification&) { ++mChanged; });
    }
    // The order matters. The observer goes first because its callback captures this fixture, and
    // the registry goes before the device controller whose pointer it was given. The backend
    // outlives the fixture, so the devices of this case are removed and the Null Output is added
    // again for whatever runs next in the process.
    void TearDown() override {
        mToken.reset();
        mRegistry.reset();
        mDevices.reset();
        backend().removeAllDevices(false);
        backend().addDevice({VirtualAudioBackend::kNullOutputUniqueID, VirtualAudioBackend::kNullOutputName,
                             0, 2, 48000, 512, true});
    }
    static VirtualAudioBackend& backend() { return AudioSystem::shared().virtualBackend(); }
    // Desk is both the default output and the default input, while Booth is neither. A case can
    // therefore tell a device found by its saved name (Booth) from one reached by falling back
    // (Desk).
    void addDevices() {
        backend().addDevice({"Virtual:Desk", "Desk", 2, 4, 48000, 256, false});
        backend().addDevice({"Virtual:Booth", "Booth", 0, 2, 48000, 256, false});
        backend().setDefaultOutputDevice("Virtual:Desk");
        backend().setDefaultInputDevice("Virtual:Desk");
    }
    // Stands in for a program start. Devices and stored preferences must be in place before the
    // call, since the outputs are made from them here. Call it once per case: a second call would
    // destroy the controller the earlier registry was given while that registry still exists. The
    // reference is good until TearDown.
    ConfiguredOutputsRegistry& launch() {
        mDevices = std::make_unique<AudioDevicesController>();
        mRegistry = std::make_unique<ConfiguredOutputsRegistry>(mDevices.get(), &mStore);
        mRegistry->initializeOutputsFromPreferences();
        return *mRegistry;
    }
    // A stored output as a preferences file would hold it, with an ID derived from the name:
    // "Booth Out" becomes "ID-Booth Out". The channel tags and the volume differ from what a new
    // output gets, so a value that was really read can be told from a default. Some keys, such as
    // compressionType and description, are left out, so loading has to cope without them.
    QVariantMap savedOutput(const QString& name, const QString& device, const QString& microphone) {
        return {{"name", name},
                {"uniqueID", "ID-" + name},
                {"deviceName", device},
                {"microphoneDeviceName", microphone},
                {"leftChannelTag", 2},
                {"rightChannelTag", 3},
                {"microphoneLeftChannelTag", 1},
                {"microphoneRightChannelTag", 0},
                {"isDefault", false},
                {"outputVolume", 0.25},
                {"enableCompressorAudioUnit", false},
                {"enableAutoGainControl", true},
                {"serverAddess", "stream.example"},
                {"portNumber", 8000},
                {"serverPassword", ""},
                {"stationBitRate", 128000},
                {"serverType", 1},
                {"serverMountPoint", "/live"},
                {"hasServerTrackInfo", false}};
    }

    // Declaration order counts from here on: the store's path comes from mHome, so mHome must be
    // built first, and the registry and controller are destroyed before the store.
    TestHome mHome;
    UserDefaults mStore{mHome.filePath("prefs.plist")};
    std::unique_ptr<AudioDevicesController> mDevices;
    std::unique_ptr<ConfiguredOutputsRegistry> mRegistry;
    int mChanged = 0;
    platform::ObserverToken mToken;
};

} // namespace

TEST_F(ConfiguredOutputsRegistryTest, NoPreferencesAndNoDeviceGiveNoOutput) {
    auto& registry = launch();
    EXPECT_TRUE(registry.configuredOutputs().empty());
    EXPECT_FALSE(registry.preListeningConfiguredOutput());
    EXPECT_EQ(mChanged, 0);
}

// With empty preferences and a device present, launch has to invent an output, start it and save
// it without being asked.
TEST_F(ConfiguredOutputsRegistryTest, FirstLaunchWithADeviceMakesAndSavesTheDefaultOutput) {
    addDevices();
    auto& registry = launch();
    ASSERT_EQ(registry.configuredOutputs().size(), 1u);
    auto output = registry.configuredOutputs().front();
    EXPECT_EQ(output->name(), "Untitled Output");
    EXPECT_TRUE(output->isRunning());
    // An output made up at first launch has no delegate, unlike one restored from preferences,
    // whose delegate is the registry.
    EXPECT_EQ(output->delegate(), nullptr);
    // Read from the file itself rather than through mStore, so the check proves that the save
    // reached the disk.
    const QVariantList saved = platform::PropertyList::readFile(mStore.preferencesFilePath())
                                   .toMap()
                                   .value("configuredOutputs")
                                   .toList();
    ASSERT_EQ(saved.size(), 1);
    const QVariantMap d = saved.front().toMap();
    // A QVariantMap gives its keys in ascending order, so the expected list is sorted before the
    // two are compared.
    EXPECT_EQ(QStringList(d.keys()), [] {
        QStringList sorted = kAllKeys;
        sorted.sort();
        return sorted;
    }());
    EXPECT_EQ(d.value("deviceName").toString(), "Desk");
    EXPECT_EQ(d.value("microphoneDeviceName").toString(), "Desk");
    EXPECT_EQ(d.value("leftChannelTag").toInt(), 0);
    EXPECT_EQ(d.value("rightChannelTag").toInt(), 1);
    // Both microphone tags are 0, so one input channel feeds left and right, while the output tags
    // above take the separate channels 0 and 1.
    EXPECT_EQ(d.value("microphoneLeftChannelTag").toInt(), 0);
    EXPECT_EQ(d.value("microphoneRightChannelTag").toInt(), 0);
    EXPECT_TRUE(d.value("isDefault").toBool());
    EXPECT_TRUE(d.value("enableCompressorAudioUnit").toBool());
    EXPECT_TRUE(d.value("enableAutoGainControl").toBool());
    EXPECT_EQ(d.value("serverPassword").toString(), "");
    EXPECT_EQ(d.value("uniqueID").toString(), output->uniqueID());
    // The pre-listen output is named after its device, not "Untitled Output" like the ordinary
    // one.
    EXPECT_EQ(mStore.stringForKey("prelistenConfiguredOutputName"), "Desk");
    ASSERT_TRUE(registry.preListeningConfiguredOutput());
    EXPECT_EQ(registry.preListeningConfiguredOutput()->name(), "Desk");
    // The whole launch posts one notification, although it made both an ordinary and a pre-listen
    // output.
    EXPECT_EQ(mChanged, 1);
    // The local shared pointer keeps the output alive past the release, so its stopped state can
    // still be read.
    registry.releaseOutputs();
    EXPECT_FALSE(output->isRunning());
}

// Two saved outputs fail in different ways: "Gone" names an output device that does not exist, and
// "Booth Out" has its device but names a missing microphone.
TEST_F(ConfiguredOutputsRegistryTest, SavedOutputsFallBackToTheDefaultsAndMigrateALegacyPassword) {
    addDevices();
    QVariantMap gone = savedOutput("Gone", "Unplugged Card", "Desk");
    gone.insert("serverPassword", "hunter2");
    QVariantMap booth = savedOutput("Booth Out", "Booth", "Missing Mic");
    // Compressor settings of an unknown type must not keep the output from loading.
    booth.insert("compressorSettings", QVariantMap{{"type", "something else"}});
    mStore.setArray({gone, booth}, "configuredOutputs");
    auto& registry = launch();
    ASSERT_EQ(registry.configuredOutputs().size(), 2u);
    auto first = registry.configuredOutputWithUniqueID("ID-Gone");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->outputDevice()->deviceName(), "Desk"); // the device is missing: the default devices
    EXPECT_EQ(first->microphoneInputDevice()->deviceName(), "Desk");
    EXPECT_EQ(first->delegate(), &registry);
    EXPECT_EQ(first->password(), "hunter2");
    EXPECT_EQ(first->serverAdress(), "stream.example");
    EXPECT_EQ(first->streamPort(), 8000u);
    // Falling back to another device keeps the saved channel: tag 2 is still in use on Desk.
    EXPECT_EQ(first->leftOutputChannel(), 2u);
    EXPECT_FALSE(first->isCompressorAudioUnitEnabled());
    EXPECT_EQ(first->outputVolume(), 1.0f); // a saved level is not applied
    auto second = registry.configuredOutputWithUniqueID("ID-Booth Out");
    EXPECT_EQ(second->outputDevice()->deviceName(), "Booth");
    // The defaults step in for a missing output device, not for a missing microphone: Booth was
    // found, so the input stays null although Desk is the default input.
    EXPECT_EQ(second->microphoneInputDevice(), nullptr); // the saved microphone is missing

    // The password moved to the store and the preferences were rewritten without it.
    QFile prefs(mStore.preferencesFilePath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefs.readAll().contains("hunter2"));
    // A newly made password store finds the entry under the output's unique ID, so the password
    // does not depend on the registry that moved it.
    EXPECT_EQ(OutputPasswordStore().passwordForOutput("ID-Gone"), "hunter2");
    // A file that does not exist reports no permissions, so the ReadOwner check also shows that
    // the fallback file was written.
    const auto rights = QFileInfo(OutputPasswordStore::fallbackFilePath()).permissions();
    EXPECT_TRUE(rights & QFileDevice::ReadOwner);
    EXPECT_FALSE(rights & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                           QFileDevice::WriteOther)); // readable only by the user

    // Lookups.
    EXPECT_EQ(registry.configuredOutputForSoundPlayer(second->soundPlayerAtIndex(3)), second);
    EXPECT_EQ(registry.soundPlayersForOutputWithUniqueID("ID-Booth Out").size(), 8u);
    // Nothing is playing yet, so the first of the eight players is the available one.
    EXPECT_EQ(registry.firstAvailableSoundPlayerForOutputWithUniqueID("ID-Booth Out"),
              second->soundPlayerAtIndex(0));
    EXPECT_EQ(registry.firstAvailableSoundPlayerForOutputWithUniqueID("nope"), nullptr);
    EXPECT_EQ(registry.nameOfOutputWithUniqueID("ID-Gone"), QString("Gone"));
    // Index 5 is past the end of two outputs, and the call must leave the list as it was.
    registry.removeOutputControllerAtIndex(5);
    EXPECT_EQ(registry.configuredOutputs().size(), 2u);
}

TEST_F(ConfiguredOutputsRegistryTest, DuplicateNamesKeepTheirOwnItemsAndANewOutputIsNotSaved) {
    addDevices();
    auto& registry = launch();
    const QString a = registry.uniqueIDOfNewOutputControllerWithName("Air");
    const QString b = registry.uniqueIDOfNewOutputControllerWithName("Air");
    EXPECT_NE(a, b);
    // Three outputs exist in memory by now, the one from first launch and two called "Air", but
    // the file still holds the first alone.
    EXPECT_EQ(platform::PropertyList::readFile(mStore.preferencesFilePath())
                  .toMap()
                  .value("configuredOutputs")
                  .toList()
                  .size(),
              1);
    PopUpMenuModel menu;
    // Both "Air" items look the same in the menu, so the selection has to be found by the unique
    // ID kept in representedObject. An unknown ID selects the first item.
    registry.fillOutputsPopUpButtonWithUniqueID(menu, a);
    ASSERT_EQ(menu.items.size(), 3);
    EXPECT_EQ(menu.selectedItem()->representedObject.toString(), a);
    registry.fillOutputsPopUpButtonWithUniqueID(menu, b);
    EXPECT_EQ(menu.selectedItem()->representedObject.toString(), b);
    registry.fillOutputsPopUpButtonWithUniqueID(menu, "nope");
    EXPECT_EQ(menu.selectedIndex, 0);

    QStringList stopped;
    ConfiguredOutputsRegistry::Hooks hooks;
    hooks.stopPlaybackForOutput = [&](const QString& id) { stopped << id; };
    hooks.confirmStopAllPlayback = [] { return false; };
    registry.setHooks(hooks);
    registry.stopAllPlayback(); // "Cancel"
    EXPECT_TRUE(stopped.isEmpty());
    // Index 0 is the output from first launch and index 1 the first "Air", so removing it must
    // stop playback for a and leave two outputs.
    registry.removeOutputControllerAtIndex(1);
    EXPECT_EQ(stopped, QStringList({a}));
    EXPECT_EQ(registry.configuredOutputs().size(), 2u);
}

// However many outputs share one device, each of them plays: twenty saved outputs and the pre-listen output
// on the Null Output each play a short clip through to its end.
TEST_F(ConfiguredOutputsRegistryTest, EveryOutputOnOneDevicePlaysHoweverManyShareIt) {
    // SetUp emptied the backend, so the Null Output has to be added before launch.
    backend().addDevice({VirtualAudioBackend::kNullOutputUniqueID, VirtualAudioBackend::kNullOutputName, 0, 2,
                         48000, 512, true});
    QVariantList saved;
    for (int i = 1; i <= 20; ++i) {
        QVariantMap output =
            savedOutput(QStringLiteral("Out %1").arg(i), VirtualAudioBackend::kNullOutputName, "");
        // The Null Output has two channels, so the tags 2 and 3 that savedOutput() sets are
        // replaced by 0 and 1.
        output.insert("leftChannelTag", 0);
        output.insert("rightChannelTag", 1);
        saved << output;
    }
    mStore.setArray(saved, "configuredOutputs");
    // Naming the pre-listen device in the preferences puts that output on the same device, which
    // makes 21 in all.
    mStore.setString(VirtualAudioBackend::kNullOutputName, "prelistenConfiguredOutputName");
    mStore.setInteger(0, "prelistenConfiguredOutputLeftChannelTagKey");
    mStore.setInteger(1, "prelistenConfiguredOutputRightChannelTagKey");
    auto& registry = launch();
    // This is a copy of the list, so the pre-listen output can be appended below without changing
    // the registry.
    auto outputs = registry.configuredOutputs();
    ASSERT_EQ(outputs.size(), 20u);
    ASSERT_TRUE(registry.preListeningConfiguredOutput());
    outputs.push_back(registry.preListeningConfiguredOutput());

    const QString clip = mHome.filePath("short.wav");
    // 12000 frames at 48000 per second make a clip of a quarter of a second.
    ASSERT_TRUE(audiofixtures::writeWav(clip, 48000, 2, 12000, audiofixtures::sine(440, 48000, 0.2f), true));
    for (const auto& output : outputs) {
        EXPECT_TRUE(output->isRunning()) << output->name().toStdString();
        ASSERT_EQ(output->openAudioFileAtURL(clip, 0), 0);
        ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    }
    const auto playing = [&] {
        return std::count_if(outputs.begin(), outputs.end(),
                             [](const auto& output) { return output->soundPlayerAtIndex(0)->isPlaying(); });
    };
    // The limit is generous for so short a clip and is reached just when a player hangs. The loop
    // leaves as soon as none is playing, and it processes events because sleeping alone would
    // leave those queued for this thread undelivered.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (playing() > 0 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const auto& output : outputs)
        EXPECT_FALSE(output->soundPlayerAtIndex(0)->isPlaying())
            << output->name().toStdString() << " never ended its clip";
    EXPECT_EQ(playing(), 0) << "of " << outputs.size();
    registry.releaseOutputs();
}

// Needs no fixture, because the program runs in a process of its own with its own audio system.
// The home must exist before the environment is copied, since the program is expected to write its
// preferences below it.
TEST(ConfiguredOutputsLaunchTest, TheProgramWithOneVirtualDeviceSavesItsDefaultOutputAndQuits) {
    TestHome home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child needs no display and no sound card: Qt draws offscreen, ALSA is off, and the
    // single virtual device is described by the variable. It also does not inherit the address of
    // the session bus.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VELMORIA_AUDIO_NO_ALSA", "1");
    environment.insert("VELMORIA_VIRTUAL_AUDIO_DEVICES", "Studio Desk:0:2");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(OMBREL_PROGRAM_PATH, {"--quit-at-once"});
    // This is false both when the program could not be started and when it has not quit within a
    // minute.
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    const QVariantMap prefs =
        platform::PropertyList::readFile(home.filePath(".config/com.quintarmedia.VelmoriaOmbrelPrefs.plist"))
            .toMap();
    const QVariantList outputs = prefs.value("configuredOutputs").toList();
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_EQ(outputs.front().toMap().value("name").toString(), "Untitled Output");
    EXPECT_EQ(outputs.front().toMap().value("deviceName").toString(), "Studio Desk");
    EXPECT_EQ(prefs.value("prelistenConfiguredOutputName").toString(), "Studio Desk");
}

// A preferences file with every number in turn NaN, infinite or huge, then random damage: each setting reads
// as a finite number that fits its field or as its default, and a file that cannot be read is
// kept aside as it was.
TEST_F(ConfiguredOutputsRegistryTest, OddNumbersInThePreferencesReadAsDefaultsAndAnUnreadableFileIsKept) {
    addDevices();
    const QString path = mHome.filePath("odd.plist");
    const QByteArray good = platform::PropertyList::write(
        QVariantMap{{"configuredOutputs", QVariantList{savedOutput("Main", "Desk", "Desk")}},
                    {"prelistenConfiguredOutputName", "Booth"},
                    {"playlistFadeDuration", 30.0},
                    {"schedulesInfos", QVariantList{QVariantMap{{"scheduleFile", "/s.txt"},
                                                                {"configuredOutputUniqueID", "ID-Main"},
                                                                {"activated", true},
                                                                {"enabled", 1}}}}});
    QList<QByteArray> variants = damagedfiles::withOddNumbers(good);
    // Marks where the variants with odd numbers end and the 1000 randomly damaged ones begin,
    // because the two groups are held to different checks.
    const qsizetype oddNumberVariants = variants.size();
    // Guards against a generator that yields next to nothing, with which the loop would pass
    // without testing much.
    ASSERT_GT(oddNumberVariants, 50);
    variants += damagedfiles::corruptions(good, 1000);
    mDevices = std::make_unique<AudioDevicesController>();
    for (qsizetype i = 0; i < variants.size(); ++i) {
        const QByteArray& bytes = variants.at(i);
        // A copy set aside in an earlier round would otherwise be compared with the bytes of this
        // one.
        QFile::remove(path + ".unreadable");
        ASSERT_TRUE(damagedfiles::writeFile(path, bytes));
        // Must be decided before the store opens the file, since the store may move an unreadable
        // file away and write defaults in its place.
        const bool readable = platform::PropertyList::readFile(path).typeId() == QMetaType::QVariantMap;
        {
            // The scope destroys the registry and the store before the file on disk is compared
            // below.
            UserDefaults store(path);
            store.registerDefaults(UserDefaults::registeredDefaults()); // reads the file, as at launch
            EXPECT_TRUE(std::isfinite(store.doubleForKey("playlistFadeDuration")));
            // The results are dropped: it is enough that damaged schedule entries are converted
            // without a crash.
            for (const QVariant& info : store.arrayForKey("schedulesInfos"))
                ScheduleInfo::fromDictionary(info.toMap());
            ConfiguredOutputsRegistry registry(mDevices.get(), &store);
            registry.initializeOutputsFromPreferences();
            // Random damage can turn one valid number into another, say a port of 8000 into 9000,
            // so exact values are expected just from the odd-number variants.
            if (i < oddNumberVariants)
                for (const auto& output : registry.configuredOutputs()) {
                    // A variant that spoils some other number, such as the volume, leaves the port
                    // at 8000, and one that spoils the port itself must give the default 0.
                    EXPECT_TRUE(output->streamPort() == 8000 || output->streamPort() == 0);
                    // The rate is unsigned, so a negative number wrapped round would show up here
                    // as a huge one.
                    EXPECT_LE(output->streamingBitRate(), 128000u);
                    // 2^64 - 1 reads as -1: the property list keeps integers in two's complement.
                    EXPECT_LE(std::abs(output->serverType()), 1);
                    // savedOutput() stores no compressionType, so the default 0 is expected in
                    // each of these variants.
                    EXPECT_EQ(output->compressionType(), 0);
                }
        }
        // Set aside before the defaults are written in its place.
        if (!readable)
            ASSERT_EQ(
                damagedfiles::fileContents(QFile::exists(path + ".unreadable") ? path + ".unreadable" : path),
                bytes);
    }
}
