/*
 * Exercises the logic behind the outputs preferences pane without any widgets, on virtual audio
 * devices and a preferences file in a temporary home. The fixture builds the device controller,
 * the registry of outputs and the pane's model on top of each other, and its hooks answer the
 * model's questions from flags and note them. Tests select a row, change the model's controls as
 * the pane would, apply them, and then compare the output object, the hooks' records and the saved
 * file. Controls belong to the selected row, so a row has to be selected before they are edited.
 */
#include "VirtualDevices.h"
#include "common/TestHome.h"

#include "app/ConfiguredOutputsRegistry.h"
#include "app/OutputsPaneModel.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QFile>

#include <gtest/gtest.h>

using platform::VirtualAudioBackend;

namespace {

QStringList titles(const PopUpMenuModel& menu) {
    QStringList list;
    for (const PopUpMenuItem& item : menu.items)
        list << item.title;
    return list;
}

// Gives the first item with that title, or -1. The model's device and server type methods are
// called with such an index, not with the item's tag.
int indexOfTitle(const PopUpMenuModel& menu, const QString& title) {
    for (int i = 0; i < menu.items.size(); ++i)
        if (menu.items[i].title == title)
            return i;
    return -1;
}

// For channel menus the tag is the pair's left channel counted from zero: " 3 -  4" has tag 2 and
// stands for channels 2 and 3. With nothing selected the result is -1, which is no channel.
qint64 selectedTag(const PopUpMenuModel& menu) {
    return menu.selectedItem() ? menu.selectedItem()->tag : -1;
}

class OutputsPaneModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Built from the bottom up, since the registry keeps using the device controller and the
        // model keeps using the registry. The stop hook is in place before the outputs are created
        // from the preferences.
        mDevices = std::make_unique<AudioDevicesController>();
        mRegistry = std::make_unique<ConfiguredOutputsRegistry>(mDevices.get(), &mStore);
        ConfiguredOutputsRegistry::Hooks registryHooks;
        registryHooks.stopPlaybackForOutput = [this](const QString& uniqueID) { mStopped << uniqueID; };
        mRegistry->setHooks(registryHooks);
        mRegistry->initializeOutputsFromPreferences();
        mModel = std::make_unique<OutputsPaneModel>(*mRegistry, &mStore);
        OutputsPaneModel::Hooks hooks;
        // Stands for the question put before a live output is stopped: the text is kept, and
        // mStopPlayback decides whether the user agrees. A test changes the flag between two
        // attempts.
        hooks.confirmStopPlayout = [this](const QString& message) {
            mAsked << message;
            return mStopPlayback;
        };
        // Always declines, so leaving a row with pending edits discards them.
        hooks.askApplyChanges = [this] {
            mAsked << "apply?";
            return false;
        };
        hooks.outputAdded = [this](const QString& id) { mEvents << "added " + nameOf(id); };
        // Additions and renames are noted by name, because a new ID cannot be known in advance. A
        // removal is noted by its ID, which does not depend on the registry still finding the
        // output.
        hooks.outputRemoved = [this](const QString& id) { mEvents << "removed " + id; };
        hooks.outputRenamed = [this](const QString& id) { mEvents << "renamed " + nameOf(id); };
        mModel->setHooks(hooks);
        // The observer stays registered as long as the token is held. A notification sent without
        // an object is noted as an empty string.
        mChangedToken = platform::NotificationCenter::defaultCenter().addObserver(
            ConfiguredOutputsRegistry::ConfiguredOutputChangedNotification, nullptr,
            [this](const platform::Notification& n) { mChanged << n.object.toString(); });
    }
    void TearDown() override {
        // The observer goes first, as it writes into this fixture; then the objects go in the
        // reverse of the order in which they were built.
        mChangedToken.reset();
        mModel.reset();
        mRegistry.reset();
        mDevices.reset();
    }
    static VirtualAudioBackend& backend() { return VirtualDevices::backend(); }
    QString nameOf(const QString& id) const { return mRegistry->nameOfOutputWithUniqueID(id).value_or("?"); }
    QStringList names() const {
        QStringList list;
        for (int row = 0; row < mModel->numberOfRows(); ++row)
            list << mModel->nameAtRow(row);
        return list;
    }
    // Reads the file from disk instead of asking the store, so a value that was set but never
    // written does not pass for saved.
    QVariantList savedOutputs() const {
        return platform::PropertyList::readFile(mStore.preferencesFilePath())
            .toMap()
            .value("configuredOutputs")
            .toList();
    }
    // Looked up by row at each call, since adding and removing outputs changes which one a row
    // means.
    AUOutputController& output(int row) const { return *mRegistry->configuredOutputs()[size_t(row)]; }

    TestHome mHome;
    // The two numbers after each name are input and output channels. Desk has two output pairs;
    // Booth has one input and one pair; Five has no input, so it is no microphone device, and its
    // fifth output channel has no partner.
    VirtualDevices mVirtualDevices{{{"Virtual:Desk", "Desk", 2, 4, 48000, 256, false},
                                    {"Virtual:Booth", "Booth", 1, 2, 48000, 256, false},
                                    {"Virtual:Five", "Five", 0, 5, 48000, 256, false}},
                                   "Virtual:Desk"};
    UserDefaults mStore{mHome.filePath("prefs.plist")};
    std::unique_ptr<AudioDevicesController> mDevices;
    std::unique_ptr<ConfiguredOutputsRegistry> mRegistry;
    std::unique_ptr<OutputsPaneModel> mModel;
    QStringList mStopped, mAsked, mEvents, mChanged;
    bool mStopPlayback = true;
    platform::ObserverToken mChangedToken;
};

} // namespace

TEST_F(OutputsPaneModelTest, OutputsAreAddedUnderFreeNamesAndOneAlwaysStays) {
    // With an empty preferences file the registry starts with one output of its own making, so the
    // pane never begins empty.
    ASSERT_EQ(names(), QStringList({"Untitled Output"}));
    mModel->selectRow(0);
    // Both ways are closed for the last output: the button is off, and a direct call is refused as
    // well.
    EXPECT_FALSE(mModel->controls().removeEnabled);
    EXPECT_FALSE(mModel->removeSelectedOutput());

    // Takes the first numbered name by hand. The plain "New Output" is still free for the first
    // addition, and the second has to step over 1 and becomes "New Output 2".
    mModel->setNameAtRow(0, "New Output 1");
    EXPECT_EQ(mModel->addOutput(), 1);
    EXPECT_EQ(mModel->addOutput(), 2);
    EXPECT_EQ(names(), QStringList({"New Output 1", "New Output", "New Output 2"}));
    EXPECT_EQ(mEvents, QStringList({"renamed New Output 1", "added New Output", "added New Output 2"}));
    EXPECT_EQ(mModel->selectedRow(), 2);
    EXPECT_TRUE(mModel->controls().removeEnabled);
    EXPECT_TRUE(output(2).isRunning());
    EXPECT_EQ(savedOutputs().size(), 3);
    // Two entries for three operations: each addition posts the notification, the rename does not.
    EXPECT_EQ(mChanged, QStringList({"", ""})) << "object nil after adding";

    // The last row gone, the new last row is selected; any other row keeps its index for the next output.
    const QString removedID = output(2).uniqueID();
    EXPECT_TRUE(mModel->removeSelectedOutput());
    EXPECT_EQ(mModel->selectedRow(), 1);
    EXPECT_EQ(mEvents.last(), "removed " + removedID);
    mModel->selectRow(0);
    // Row 0 goes while row 1 remains, so the selection stays at 0 and now means the output that
    // moved up.
    EXPECT_TRUE(mModel->removeSelectedOutput());
    EXPECT_EQ(names(), QStringList({"New Output"}));
    EXPECT_EQ(mModel->selectedRow(), 0);
    EXPECT_FALSE(mModel->controls().removeEnabled);
    EXPECT_EQ(savedOutputs().size(), 1);

    // Only one output is the default, and the mark is stored with the next save.
    mModel->addOutput();
    // Acts on the selected row, which is the output just added; the mark leaves row 0 at the same
    // moment.
    mModel->setDefaultPushed();
    EXPECT_FALSE(mModel->isDefaultAtRow(0));
    EXPECT_TRUE(mModel->isDefaultAtRow(1));
}

TEST_F(OutputsPaneModelTest, ApplyingAsksWhileTheOutputIsLiveAndRebuildsItWithTheControls) {
    mModel->selectRow(0);
    const QString id = output(0).uniqueID();
    // An open microphone is enough to make the output live here; no file is being played.
    output(0).setMicrophoneVolume(0.5f);
    ASSERT_GT(output(0).microphoneVolume(), 0.0f);

    OutputsPaneModel::Controls& controls = mModel->controls();
    controls.channels.selectItemWithTag(2);
    // Writing into the controls does not raise the dirty flag by itself, so the change is reported
    // separately, as the pane does after an edit.
    mModel->markChanged();
    controls.streaming = true;
    controls.serverAddress = "stream.example";
    controls.port = 8000;
    controls.password = "s3cret";
    controls.serverTypes.selectItemWithTag(1);
    controls.mountPoint = "/live";

    mStopPlayback = false;
    // Declining must leave everything alone: the edits stay pending, the output keeps its
    // channels, and neither a stop nor a change notification goes out.
    EXPECT_FALSE(mModel->applyOutputChanges());
    ASSERT_EQ(mAsked.size(), 1);
    EXPECT_EQ(mAsked.first(), "Applying these output settings will stop the playout for the output 'Untitled "
                              "Output'. Are you sure you want to do this?");
    EXPECT_TRUE(mModel->isDirty());
    EXPECT_EQ(output(0).leftOutputChannel(), 0u);
    EXPECT_TRUE(mStopped.isEmpty());
    EXPECT_TRUE(mChanged.isEmpty());

    mStopPlayback = true;
    EXPECT_TRUE(mModel->applyOutputChanges());
    EXPECT_FALSE(mModel->isDirty());
    EXPECT_EQ(mStopped, QStringList({id}));
    EXPECT_EQ(mChanged, QStringList({id}));
    EXPECT_EQ(output(0).leftOutputChannel(), 2u);
    // The right channel is not chosen but follows the pair's tag: 2 gives left 2 and right 3.
    EXPECT_EQ(output(0).rightOutputChannel(), 3u);
    EXPECT_TRUE(output(0).isRunning());
    EXPECT_EQ(output(0).serverMountPoint(), "/live");
    EXPECT_EQ(output(0).streamingBitRate(), 96000u) << "no stored rate shows and stores 96 kbit/s";

    // The password reaches the output and the password store, never the preferences file.
    EXPECT_EQ(output(0).password(), "s3cret");
    EXPECT_EQ(OutputPasswordStore().passwordForOutput(id), "s3cret");
    const QVariantMap saved = savedOutputs().value(0).toMap();
    EXPECT_EQ(saved.value("rightChannelTag").toInt(), 3);
    EXPECT_EQ(saved.value("serverPassword").toString(), "");
    // Searches the raw bytes, which covers the whole file and not only the one key read above.
    QFile file(mStore.preferencesFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret"));

    // Removing a live output asks the same; "Cancel" keeps it.
    mModel->addOutput();
    mModel->selectRow(0);
    output(0).setMicrophoneVolume(0.5f);
    mStopPlayback = false;
    EXPECT_FALSE(mModel->removeSelectedOutput());
    EXPECT_EQ(mModel->numberOfRows(), 2);
    EXPECT_EQ(output(0).uniqueID(), id);
}

TEST_F(OutputsPaneModelTest, LeavingAnOutputWithEditsAsksAndDiscardsThem) {
    mModel->addOutput();
    mModel->selectRow(0);
    // Choosing an output device marks the pane dirty without markChanged being called.
    mModel->outputDeviceSelected(indexOfTitle(mModel->controls().outputDevices, "Booth"));
    EXPECT_TRUE(mModel->isDirty());
    mModel->selectRow(1);
    EXPECT_EQ(mAsked, QStringList({"apply?"}));
    EXPECT_EQ(output(0).outputDevice()->deviceName(), "Desk");
    EXPECT_FALSE(mModel->isDirty());

    // A new microphone alone does not count as an edit.
    mModel->microphoneInputDeviceSelected(indexOfTitle(mModel->controls().microphoneDevices, "Booth"));
    EXPECT_EQ(titles(mModel->controls().microphoneLeft), QStringList({"1"}));
    mModel->selectRow(0);
    // Still the single question from the first change of row: the microphone chosen on row 1 was
    // left without asking.
    EXPECT_EQ(mAsked.size(), 1);
}

TEST_F(OutputsPaneModelTest, ControlsFollowTheSelectedOutput) {
    // -1 means that no row is selected, and the controls that belong to a row are switched off.
    mModel->selectRow(-1);
    EXPECT_FALSE(mModel->controls().rowControlsEnabled);
    EXPECT_FALSE(mModel->controls().mountPointEnabled);

    mModel->selectRow(0);
    OutputsPaneModel::Controls& controls = mModel->controls();
    EXPECT_EQ(titles(controls.outputDevices), QStringList({"Desk", "Booth", "Five"}));
    EXPECT_EQ(titles(controls.channels), QStringList({" 1 -  2", " 3 -  4"}));
    EXPECT_EQ(titles(controls.microphoneDevices), QStringList({"Desk", "Booth"}));

    // Five output channels: two pairs and a single channel, unpadded once the device is chosen again.
    mModel->outputDeviceSelected(indexOfTitle(controls.outputDevices, "Five"));
    EXPECT_EQ(titles(controls.channels), QStringList({"1 - 2", "3 - 4", "5"}));
    controls.channels.selectItemWithTag(4);
    // Set behind the pane's back: the controls still hold 96000, and Apply writes what they hold,
    // so 32000 does not survive.
    output(0).setStreamingBitRate(32000);
    ASSERT_TRUE(mModel->applyOutputChanges());
    mModel->updateUIAccordingToSelectedOutputController();
    EXPECT_EQ(titles(controls.channels), QStringList({" 1 -  2", " 3 -  4", " 5"}));
    EXPECT_EQ(selectedTag(controls.channels), 4);
    EXPECT_EQ(output(0).streamingBitRate(), 96000u);

    // Streaming switches at once; the mount point is for Icecast only.
    mModel->serverAddressBoxAction(true);
    EXPECT_TRUE(output(0).streamingEnabled());
    EXPECT_TRUE(controls.streamingFieldsEnabled);
    mModel->serverTypeChanged(indexOfTitle(controls.serverTypes, "SHOUTcast"));
    EXPECT_FALSE(controls.mountPointEnabled);
    mModel->serverTypeChanged(indexOfTitle(controls.serverTypes, "Icecast"));
    EXPECT_TRUE(controls.mountPointEnabled);
    mModel->serverAddressBoxAction(false);
    EXPECT_FALSE(output(0).streamingEnabled());
    EXPECT_FALSE(controls.streamingFieldsEnabled);
    EXPECT_FALSE(controls.mountPointEnabled);
    // The key's presence is checked as well, so that a value never written cannot pass for a
    // stored false.
    EXPECT_TRUE(mStore.containsKey("hasServerTrackInfo"));
    EXPECT_FALSE(mStore.boolForKey("hasServerTrackInfo"));
}

TEST_F(OutputsPaneModelTest, PrelistenKeepsItsDeviceWhileItIsThereAndFallsBackToTheDefault) {
    mStore.setString("Booth", "prelistenConfiguredOutputName");
    mModel->loadPrelistenControls();
    OutputsPaneModel::Controls& controls = mModel->controls();
    EXPECT_EQ(controls.prelistenDevices.selectedItem()->title, "Booth");
    EXPECT_EQ(titles(controls.prelistenChannels), QStringList({"1 - 2"}));

    int posted = 0;
    // The token has to be kept in a variable: once it is gone, so is the observer, and the count
    // would stay at zero.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        OutputsPaneModel::PrelistenOutputDidChangeNotification, nullptr,
        [&](const platform::Notification&) { ++posted; });
    mModel->prelistenDeviceSelected(indexOfTitle(controls.prelistenDevices, "Desk"));
    controls.prelistenChannels.selectItemWithTag(2);
    mModel->applyPrelistenChanges();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(mStore.stringForKey("prelistenConfiguredOutputName"), "Desk");
    EXPECT_EQ(mStore.integerForKey("prelistenConfiguredOutputLeftChannelTagKey"), 2);
    EXPECT_EQ(mStore.integerForKey("prelistenConfiguredOutputRightChannelTagKey"), 3);
    EXPECT_EQ(mRegistry->preListeningConfiguredOutput()->leftOutputChannel(), 2u);

    // Still there: kept with its pair. Gone: the default device.
    mModel->prelistenDeviceSelected(indexOfTitle(controls.prelistenDevices, "Five"));
    // Chosen but not applied. A refresh of the device list must keep such a pending choice, device
    // and pair alike, as long as the device exists.
    controls.prelistenChannels.selectItemWithTag(2);
    mModel->audioDevicesChanged();
    EXPECT_EQ(controls.prelistenDevices.selectedItem()->title, "Five");
    EXPECT_EQ(selectedTag(controls.prelistenChannels), 2);
    backend().removeAllDevices(false);
    backend().addDevice({"Virtual:Desk", "Desk", 2, 4, 48000, 256, false});
    backend().setDefaultOutputDevice("Virtual:Desk");
    // The device controller takes stock of the backend first; only then can the model, told next,
    // see that Five is missing.
    mDevices->inventoryDevices();
    mModel->audioDevicesChanged();
    EXPECT_EQ(controls.prelistenDevices.selectedItem()->title, "Desk");
}
