/*
 * Drives the windows around bindings without real documents: the table of bindings, the popover
 * for learning one, and the indicators that point at a bound control. FakeMIDITargets stands for
 * the open documents, and the tests change it to see what becomes reachable. A binding's target
 * type and target ID decide the row text, whether it can be shown, and which windows get an
 * indicator. Showing from the table only posts the binding's dictionary, and the indicators take
 * that same kind of dictionary as their input.
 */
#include "FakeMIDITargets.h"

#include "TestHome.h"
#include "core/UserDefaults.h"
#include "midi/IndicatorViewController.h"
#include "midi/LearnMIDIViewController.h"
#include "midi/MIDIBindingIndicators.h"
#include "midi/MIDIBindingsWindowController.h"
#include "platform/NotificationCenter.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

MIDIBinding binding(int targetType, const QString& target, const QString& item) {
    return learnedBinding(targetType, target, item);
}

TEST(MIDIBindingsWindowTest, RowsNameTheActionTargetAndDeviceAndShowOnlyWhatIsOpen) {
    FakeMIDITargets targets;
    MIDIBindingsWindowController window(&targets);
    MIDIBindingList& list = window.bindings();
    list.addBinding(binding(3, "closed", "1004:2"));
    list.addBinding(binding(2, "", "1003"));
    list.addBinding(binding(1, "", "3001:out"));
    list.addBinding(binding(5, "P", "2005:3:7"));
    // Neither the type 9 nor the item "12" is known, so both cells hold an invalid QVariant
    // instead of a text, while the device name still appears.
    list.addBinding(binding(9, "", "12"));

    struct Row {
        QVariant action, target;
        bool showEnabled;
    };
    // Reads the rows anew on each call, so the same five bindings can be compared before and after
    // the set of open documents changes. The ASSERT leaves only this lambda when the row count
    // differs, not the whole test.
    const auto check = [&](const QList<Row>& rows) {
        ASSERT_EQ(window.numberOfRows(), rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            SCOPED_TRACE(row);
            EXPECT_EQ(window.objectValue("Action", row), rows[row].action);
            EXPECT_EQ(window.objectValue("Target", row), rows[row].target);
            EXPECT_EQ(window.objectValue("Device Name", row), QVariant("Pad"));
            const auto show = window.showButtonForRow(row);
            EXPECT_EQ(show.enabled, rows[row].showEnabled);
            EXPECT_EQ(show.title, rows[row].showEnabled ? "Show..." : "Not Open");
        }
    };
    // No document is open yet, so only the output panel can be shown. "Specific To Document " ends
    // in a space because the document's title follows it and is empty here.
    check({{"Playback Controls", "Specific To Document ", false},
           {"Loop", "Front Playlist Document", false},
           {"Output Stop", "Output Panel", true},
           {"Press Key", "Specific To Document ", false},
           {QVariant(), QVariant(), false}});

    FakeMIDIWindowController presetWindow;
    // Opening one document enables both the binding to "P" and the front playlist binding, with no
    // change to the list. Row 0 stays disabled because no open document has the ID "closed".
    targets.documents = {{"P", "Preset One", true, &presetWindow}};
    check({{"Playback Controls", "Specific To Document ", false},
           {"Loop", "Front Playlist Document", true},
           {"Output Stop", "Output Panel", true},
           {"Press Key", "Specific To Document Preset One", true},
           {QVariant(), QVariant(), false}});
}

TEST(MIDIBindingsWindowTest, RemovingStoresTheRestAndShowingPostsTheBinding) {
    // Declared first so that it is destroyed last, after the window and the targets.
    TestHome home;
    UserDefaults::installShared();
    FakeMIDITargets targets;
    MIDIBindingsWindowController window(&targets);
    window.showWindow();
    window.bindings().addBinding(binding(3, "A", "1003"));
    window.bindings().addBinding(binding(3, "A", "1006"));

    window.removeSelectedBinding(); // nothing selected: nothing happens
    EXPECT_EQ(window.numberOfRows(), 2);

    QVariant posted;
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        "showBinding", nullptr, [&posted](const platform::Notification& n) { posted = n.object; });
    window.selectRow(1);
    window.showSelectedBinding();
    EXPECT_EQ(posted.toMap(), binding(3, "A", "1006").dictionary());

    window.selectRow(0);
    window.removeSelectedBinding();
    ASSERT_EQ(window.numberOfRows(), 1);
    EXPECT_EQ(window.bindings().bindings()[0].bindingTargetItemUniqueID, "1006");
    // A separate instance opens the preferences file itself, so the comparison covers what reached
    // the file and not merely what the shared defaults hold in memory.
    UserDefaults stored(UserDefaults::defaultPreferencesFilePath());
    stored.registerDefaults({});
    EXPECT_EQ(stored.arrayForKey("MIDIBindings"), window.bindings().arrayOfDictionaries());
}

TEST(LearnMIDIPopoverTest, TheChoiceGivesTheKindOfBindingOfTheTargetsFamily) {
    LearnMIDIViewController learn;
    QWidget view;
    view.resize(400, 300);

    // Type 1 belongs to no pair, so there is nothing to choose: the popover is small and the type
    // comes back unchanged.
    learn.showWithPopoverInView(&view, QRect(100, 100, 40, 20), 1);
    EXPECT_EQ(learn.popover()->size(), LearnMIDIViewController::smallSize);
    EXPECT_FALSE(learn.isChoiceVisible());
    EXPECT_EQ(learn.chosenTargetType(), 1);

    // Row 0 of the choice gives first and row 1 gives second. Both given types are the second of
    // their pair, which is why row 1 starts selected: for 3, choosing row 0 gives 2 and choosing
    // row 1 gives 3 again.
    const struct {
        int given;
        int first, second;
    } families[] = {{3, 2, 3}, {5, 4, 5}};
    for (const auto& family : families) {
        learn.showWithPopoverInView(&view, QRect(100, 100, 40, 20), family.given);
        EXPECT_EQ(learn.popover()->size(), LearnMIDIViewController::fullSize);
        EXPECT_TRUE(learn.isChoiceVisible());
        EXPECT_EQ(learn.selectedRow(), 1); // the row says what the binding will be
        EXPECT_EQ(learn.chosenTargetType(), family.given);
        learn.targetTypeChanged(0);
        EXPECT_EQ(learn.chosenTargetType(), family.first);
        learn.targetTypeChanged(1);
        EXPECT_EQ(learn.chosenTargetType(), family.second);
    }
}

TEST(LearnMIDIPopoverTest, ClosingByTheUserCancelsButClosingAfterLearningDoesNot) {
    LearnMIDIViewController learn;
    int cancels = 0;
    learn.setCancelHandler([&cancels] { ++cancels; });
    QWidget view;
    learn.showWithPopoverInView(&view, QRect(0, 0, 10, 10), 3);
    learn.closePopover();
    EXPECT_EQ(cancels, 0);
    learn.showWithPopoverInView(&view, QRect(0, 0, 10, 10), 3);
    // Hiding the popover directly bypasses closePopover(), as a user's dismissal does, and this is
    // the path that runs the cancel handler. The count of 1 also shows that the earlier
    // closePopover() left no late cancel behind.
    learn.popover()->hide();
    EXPECT_EQ(cancels, 1);
}

// Opens two playlists and a preset for each test. The order of the members matters: targets keeps
// the addresses of the windows and indicators works on targets, so each is built after what it
// uses and destroyed before it. The documents are filled in after indicators is built, which works
// because it looks at targets when a binding is shown.
class IndicatorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        targets.documents = {{"A", "Playlist A", false, &playlistA},
                             {"B", "Playlist B", false, &playlistB},
                             {"P", "Preset", true, &preset}};
    }
    FakeMIDIWindowController playlistA, playlistB, preset;
    FakeMIDITargets targets;
    MIDIBindingIndicators indicators{targets};
};

TEST_F(IndicatorsTest, AFrontBindingPointsIntoEveryWindowOfItsKind) {
    indicators.showBinding(binding(2, "", "1001").dictionary());
    EXPECT_TRUE(indicators.indicatorViewControllers().isEmpty()); // four-character items show nothing

    // Only playlist B gets a position for the item, yet both playlists get an indicator below. The
    // preset gets none, as it is not of the front binding's kind.
    playlistB.positions.insert("1004:2", QRect(50, 60, 20, 10));
    indicators.showBinding(binding(2, "", "1004:2").dictionary());
    ASSERT_EQ(indicators.indicatorViewControllers().size(), 2);
    for (IndicatorViewController* indicator : indicators.indicatorViewControllers()) {
        EXPECT_TRUE(indicator->isShown());
        EXPECT_EQ(indicator->label(), "Playback Controls");
    }
    // The indicators follow the order of the documents, so index 1 is playlist B. The expected
    // geometry comes from the popover's own placement, which keeps the test free of fixed pixel
    // values.
    const QRect expected = indicators.indicatorViewControllers()[1]->popover()->placement(
        playlistB.window(), QRect(50, 60, 20, 10));
    EXPECT_EQ(indicators.indicatorViewControllers()[1]->popover()->geometry(), expected);

    // The next binding closes the earlier indicators.
    indicators.showBinding(binding(5, "P", "2005:3:7").dictionary());
    // Closed indicators stay in the list, so the two earlier ones plus the new one make 3, and the
    // new one is at index 2.
    ASSERT_EQ(indicators.indicatorViewControllers().size(), 3);
    EXPECT_FALSE(indicators.indicatorViewControllers()[0]->isShown());
    EXPECT_TRUE(indicators.indicatorViewControllers()[2]->isShown());
    EXPECT_EQ(indicators.indicatorViewControllers()[2]->label(), "Press Key");

    indicators.showBinding(binding(3, "closed", "1004:2").dictionary());
    indicators.showBinding(binding(1, "", "3001:out").dictionary()); // no output monitor
    EXPECT_EQ(indicators.indicatorViewControllers().size(), 3);
}

TEST_F(IndicatorsTest, AnIndicatorClosesItselfAfterThreeSeconds) {
    indicators.showBinding(binding(3, "A", "1004:1").dictionary());
    ASSERT_EQ(indicators.indicatorViewControllers().size(), 1);
    IndicatorViewController* indicator = indicators.indicatorViewControllers()[0];
    // Stops 500 ms before the delay ends and then allows 1500 ms more, so closing may come up to
    // 1000 ms late on a slow machine. The pointer is read after closing, so an indicator must not
    // be deleted when it closes.
    QTest::qWait(IndicatorViewController::closeDelayMilliseconds - 500);
    EXPECT_TRUE(indicator->isShown());
    EXPECT_TRUE(QTest::qWaitFor([indicator] { return !indicator->isShown(); }, 1500));
}

} // namespace
