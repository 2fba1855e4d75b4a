/*
 * Checks how a binding survives the trip to a dictionary and back, how an item ID yields an action
 * name, and how a list loads, searches and deletes its bindings. One helper builds the bindings
 * with fixed arguments, so two calls with equal arguments compare equal, and the tests rely on
 * this when they look up or delete by a whole binding. The list test takes one list through a
 * chain of deletions, so each count depends on the steps before it.
 */
#include "FakeMIDITargets.h"

#include "midi/MIDIBinding.h"
#include "midi/MIDIBindingList.h"

#include <gtest/gtest.h>

namespace {

MIDIBinding binding(const QString& target, const QString& item, int targetType = 3, int control = 1) {
    return learnedBinding(targetType, target, item, control);
}

TEST(MIDIBindingTest, DictionaryRoundTripsAndMissingKeysTakeTheirDefaults) {
    const MIDIBinding full = binding("doc-A", "1004:3", 3, 42);
    const QVariantMap d = full.dictionary();
    EXPECT_EQ(d.value("MIDIDeviceUniqueID").typeId(), QMetaType::Int);
    EXPECT_EQ(d.value("bindingTargetItemUniqueID").toString(), "1004:3");
    EXPECT_EQ(MIDIBinding::fromDictionary(d), full);

    const MIDIBinding empty = MIDIBinding::fromDictionary({});
    EXPECT_EQ(empty.MIDIDeviceName, "Unknow");
    EXPECT_EQ(empty.MIDIDeviceUniqueID, -1);
    EXPECT_EQ(empty.MIDIChannel, -1);
    EXPECT_EQ(empty.MIDIMessageType, 0);
    EXPECT_EQ(empty.bindingType, 0);
    EXPECT_EQ(empty.bindingTargetUniqueID, "");
    EXPECT_EQ(empty.bindingLabel, "Unknow"); // unlike a new binding's ""
    EXPECT_EQ(MIDIBinding().bindingLabel, "");

    // A mistyped value is as good as missing.
    const MIDIBinding odd =
        MIDIBinding::fromDictionary({{"MIDIChannel", "three"}, {"bindingTargetUniqueID", 7}});
    EXPECT_EQ(odd.MIDIChannel, -1);
    EXPECT_EQ(odd.bindingTargetUniqueID, "");
}

TEST(MIDIBindingTest, ActionNamesComeFromTheFirstFourCharacters) {
    EXPECT_EQ(MIDIBinding::displayNameOfItemUniqueID("1003"), "Loop");
    EXPECT_EQ(MIDIBinding::displayNameOfItemUniqueID("1004:2"), "Playback Controls");
    EXPECT_EQ(MIDIBinding::displayNameOfItemUniqueID("3004:output-1"), "Output Volume");
    EXPECT_EQ(MIDIBinding::displayNameOfItemUniqueID("2005:3:7"), "Press Key");
    EXPECT_EQ(MIDIBinding::displayNameOfItemUniqueID("100"), "");
}

TEST(MIDIBindingListTest, SearchesAndDeletionsKeepListOrder) {
    MIDIBindingList list;
    int changes = 0;
    QObject::connect(&list, &MIDIBindingList::bindingsChanged, [&changes] { ++changes; });
    // The plain string is not a dictionary and is dropped, so five entries give four bindings,
    // with the controls 1 to 4 telling them apart.
    list.setBindingsWithArrayOfDictionaries(
        {binding("A", "1003").dictionary(), QString("junk"), binding("B", "1003", 3, 2).dictionary(),
         binding("A", "1006", 3, 3).dictionary(), binding("", "1003", 2, 4).dictionary()});
    ASSERT_EQ(list.count(), 4);
    EXPECT_EQ(list.arrayOfDictionaries().size(), 4);

    EXPECT_EQ(list.bindingsWithTargetItemUniqueID("1003").size(), 3);
    EXPECT_EQ(list.bindingsWithTargetUniqueID("A", "1003"), QList<MIDIBinding>{binding("A", "1003")});
    // The last argument is the control, and only B was made with control 2. Changing the second
    // argument from 0 to 1 below finds nothing, so all the values must match.
    const auto byControl = list.bindingsWithDeviceUniqueID(101, 0, 4, 2);
    ASSERT_EQ(byControl.size(), 1);
    EXPECT_EQ(byControl[0].bindingTargetUniqueID, "B");
    EXPECT_TRUE(list.bindingsWithDeviceUniqueID(101, 1, 4, 2).isEmpty());

    list.deleteBindingWithTargetUniqueID("A", "1003");
    EXPECT_EQ(list.count(), 3);
    // Deletes both remaining matches, B and the one with an empty target.
    list.deleteBindingWithTargetItemUniqueID("1003");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.bindings()[0].bindingTargetItemUniqueID, "1006");
    list.deleteBindings({binding("A", "1006", 3, 3)});
    EXPECT_EQ(list.count(), 0);
    // One signal for the whole load, however many entries it has, and one for each of the three
    // deletions.
    EXPECT_EQ(changes, 4);
}

} // namespace
