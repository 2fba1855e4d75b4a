/*
 * Runs AudioDevicesController against a fixed set of virtual devices and checks its entries,
 * pop-up menus, lookups, defaults and change notifications. The fixture fills the shared backend
 * before each test builds its controller, and a notification observer counts changes in mChanges.
 * Tests then alter the backend and compare the controller's answers with exact lists, so the order
 * in which devices are added matters. Where notifications are counted, the Qt event loop has to
 * run between a backend change and the check.
 */
#include "audio/AudioDevicesController.h"

#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/VirtualAudioBackend.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using platform::AudioSystem;
using platform::VirtualAudioBackend;

namespace {

class AudioDevicesControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected lists are exact, so devices of the host machine must stay out of them.
        AudioSystem::shared().setAlsaEnabled(false);
        backend().removeAllDevices(false);
        // The three devices cover the channel layouts under test: both directions, an odd output
        // count without inputs, and input only.
        backend().addDevice({"Virtual:USB", "USB Interface", 2, 6, 48000, 256, false});
        backend().addDevice({"Virtual:Odd", "Odd Box", 0, 3, 48000, 256, false});
        backend().addDevice({"Virtual:Mic", "Desk Mic", 1, 0, 48000, 256, false});
        mToken = platform::NotificationCenter::defaultCenter().addObserver(
            AudioDevicesController::AudioDevicesChangedNotification, nullptr,
            [this](const platform::Notification&) { ++mChanges; });
    }
    void TearDown() override {
        // The observer writes to this fixture through its captured pointer, so it goes first,
        // before the device changes below.
        mToken.reset();
        backend().removeAllDevices(true);
        // The backend is shared by the whole process, so the null output is put back for whatever
        // runs next.
        backend().addDevice({VirtualAudioBackend::kNullOutputUniqueID, VirtualAudioBackend::kNullOutputName,
                             0, 2, 48000, 512, true});
    }
    static VirtualAudioBackend& backend() { return AudioSystem::shared().virtualBackend(); }
    // Flattens a menu to "title/tag" strings, so that one comparison covers texts, tags and order.
    static QStringList titles(const PopUpMenuModel& menu) {
        QStringList t;
        for (const auto& item : menu.items)
            t << QString("%1/%2").arg(item.title).arg(item.tag);
        return t;
    }
    // Gives "name inputs/outputs" for each entry in controller order, which makes the two halves
    // of a duplex device distinguishable.
    static QStringList entries(const AudioDevicesController& c) {
        QStringList t;
        for (const auto& d : c.devices())
            t << QString("%1 %2/%3")
                     .arg(d->deviceName())
                     .arg(d->inputChannelsCount())
                     .arg(d->outputChannelsCount());
        return t;
    }
    int mChanges = 0;
    platform::ObserverToken mToken;
};

} // namespace

TEST_F(AudioDevicesControllerTest, ListsInputEntriesBeforeOutputEntriesAndFillsTheChannelMenus) {
    AudioDevicesController devices;
    // Three devices give four entries: the USB device has channels both ways and is split into 2/0
    // and 0/6.
    EXPECT_EQ(entries(devices),
              QStringList({"USB Interface 2/0", "USB Interface 0/6", "Odd Box 0/3", "Desk Mic 1/0"}));
    EXPECT_EQ(devices.availableOutputDevices().size(), 2);
    EXPECT_EQ(devices.availableInputDevices().size(), 2);
    EXPECT_EQ(
        devices.devices()[0]->description(),
        "Device Name: 'USB Interface' - Device UID: 'Virtual:USB' - Input Channels: 2 - Output Channels: 0");
    EXPECT_TRUE(devices.devices()[0]->isConnected());
    EXPECT_NE(devices.devices()[0]->deviceID(), 0u);

    PopUpMenuModel menu;
    // A tag is the zero-based first channel of its pair, so six channels give 0, 2 and 4, and
    // asking for channel 2 selects index 1.
    devices.fillOutputChannelsPopUpButton(menu, "USB Interface", 2);
    EXPECT_EQ(titles(menu), QStringList({"1 - 2/0", "3 - 4/2", "5 - 6/4"}));
    EXPECT_EQ(menu.selectedIndex, 1);
    // The third channel has no partner and stands alone. No item has tag 7, so the selection falls
    // back to the first.
    devices.fillOutputChannelsPopUpButton(menu, "Odd Box", 7);
    EXPECT_EQ(titles(menu), QStringList({"1 - 2/0", "3/2"}));
    EXPECT_EQ(menu.selectedIndex, 0);
    devices.fillOutputChannelsPopUpButton(menu, "Desk Mic", 0); // input only: no output entry
    EXPECT_TRUE(menu.items.isEmpty());
    // Inputs are offered one by one, not in pairs, so the tag equals the channel index.
    devices.fillInputChannelsPopUpButton(menu, "USB Interface", 1);
    EXPECT_EQ(titles(menu), QStringList({"1/0", "2/1"}));
    EXPECT_EQ(menu.selectedIndex, 1);

    // Device items all have tag 0; the unique ID in representedObject is what tells them apart.
    devices.fillOutputDevicesPopUpButton(menu, "Virtual:Odd");
    EXPECT_EQ(titles(menu), QStringList({"USB Interface/0", "Odd Box/0"}));
    EXPECT_EQ(menu.selectedItem()->representedObject.toString(), "Virtual:Odd");
    // An ID that matches no device selects the first item.
    devices.fillInputDevicesPopUpButton(menu, "Virtual:Gone");
    EXPECT_EQ(titles(menu), QStringList({"USB Interface/0", "Desk Mic/0"}));
    EXPECT_EQ(menu.selectedIndex, 0);

    EXPECT_EQ(devices.outputDeviceWithName("Desk Mic"), nullptr);
    EXPECT_EQ(devices.inputDeviceWithName("Desk Mic")->deviceUniqueID(), "Virtual:Mic");
    EXPECT_EQ(devices.outputDeviceWithUniqueID("Virtual:USB")->outputChannelsCount(), 6);
    // Both USB entries share this ID, and the lookup without a direction yields the input one.
    EXPECT_EQ(devices.deviceWithUniqueID("Virtual:USB")->inputChannelsCount(), 2);
}

TEST_F(AudioDevicesControllerTest, UnplugAndReplugNotifyOnceEach) {
    AudioDevicesController devices;
    // Counting starts here, leaving out anything posted during set-up or construction.
    mChanges = 0;
    backend().removeDevice("Virtual:USB");
    QCoreApplication::processEvents();
    // Two entries vanish with the one device, yet a single notification is expected.
    EXPECT_EQ(mChanges, 1);
    EXPECT_EQ(entries(devices), QStringList({"Odd Box 0/3", "Desk Mic 1/0"}));
    backend().addDevice({"Virtual:USB", "USB Interface", 2, 6, 48000, 256, false});
    QCoreApplication::processEvents();
    EXPECT_EQ(mChanges, 2);
    // A device plugged back in goes to the end of the list instead of its former place.
    EXPECT_EQ(entries(devices),
              QStringList({"Odd Box 0/3", "Desk Mic 1/0", "USB Interface 2/0", "USB Interface 0/6"}));
    devices.inventoryDevices(); // nothing changed: no notification
    EXPECT_EQ(mChanges, 2);
}

TEST_F(AudioDevicesControllerTest, DefaultsFollowTheSystemAndAreNilWhenMissing) {
    AudioDevicesController devices;
    backend().setDefaultOutputDevice("Virtual:Odd");
    backend().setDefaultInputDevice("Virtual:Mic");
    EXPECT_EQ(devices.defaultOutputDevice()->deviceName(), "Odd Box");
    EXPECT_EQ(devices.defaultInputDevice()->deviceName(), "Desk Mic");
    PopUpMenuModel menu;
    devices.fillInputChannelsPopUpButton(menu, QString(), 0); // no name: the default input
    EXPECT_EQ(titles(menu), QStringList({"1/0"}));
    backend().setDefaultOutputDevice("Virtual:Gone");
    // The ID is reported as the system gives it, even with no such device; only the lookup of the
    // entry yields null.
    EXPECT_EQ(devices.defaultOutputDeviceUniqueID(), "Virtual:Gone");
    EXPECT_EQ(devices.defaultOutputDevice(), nullptr);
    backend().setDefaultInputDevice("Virtual:USB");
    EXPECT_EQ(devices.defaultInputDevice()->inputChannelsCount(), 2); // the input entry of a duplex device
}
