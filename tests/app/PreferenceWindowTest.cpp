/*
 * Runs the preferences window and the windows next to it against a real application delegate, with
 * virtual audio devices and a temporary home. Most tests show the window, switch to a pane by its
 * tag, look a control up by name, operate it as a user would, and then compare the control, the
 * stored preference and the output behind it. The preferences, the registry of outputs and the
 * delegate's controllers are the state shared by all panes, so an edit in one pane can show up in
 * another. Window sizes, keyboard focus and notifications settle in the event loop, which is why
 * many steps process events or wait before they check. Tests that need the real pointer and
 * keyboard run only on a display of their own.
 */
#include "LaunchedOutputs.h"
#include "MenuUnderPointer.h"
#include "VirtualDevices.h"
#include "common/AudioFixtures.h"
#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/AppDelegateComponents.h"
#include "app/ApplicationMenu.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/MusicFolders.h"
#include "app/MusicFoldersViewController.h"
#include "app/MusicFoldersWindowController.h"
#include "app/PreferenceWindowController.h"
#include "app/SchedulesPaneModel.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "audio/OutputMonitoringView.h"
#include "core/UserDefaults.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/ScriptedAlerts.h"
#include "platform/audio/AudioFaultInjector.h"
#include "platform/audio/CompressorUnit.h"
#include "schedule/ScheduleEngine.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleViewController.h"
#include "schedule/ScheduleWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// No schedule window: its tabs are the schedule window's own tests.
struct NoScheduleWindow : AppDelegateComponents {
    // No controller means no window. The outputs still get their schedules without it, as the rows
    // of the schedules table show in the outputs test.
    ScheduleWindowController* makeScheduleWindowController() override { return nullptr; }
};

// Builds a delegate with launched outputs for each test. Derived fixtures change the delegate's
// parts by overriding components().
class PreferenceWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // components() is virtual and is called from SetUp, not from the constructor, so the
        // override of a derived fixture is the one that runs.
        mDelegate = std::make_unique<AppDelegate>(components());
        // The call fills mDevices too. The registry comes back as a plain pointer that this
        // fixture does not delete.
        mRegistry = launchOutputs(*mDelegate, mDevices);
    }
    void TearDown() override {
        // The delegate goes before the device controller, so what it still does with the outputs
        // while it is torn down finds the devices in place.
        mDelegate.reset();
        mDevices.reset();
    }
    virtual std::unique_ptr<AppDelegateComponents> components() {
        return std::make_unique<NoScheduleWindow>();
    }
    static UserDefaults& store() { return UserDefaults::sharedUserDefaults(); }
    // The delegate holds the window controller, so the reference must not be used after mDelegate
    // is reset. Repeated calls show the same window.
    PreferenceWindowController& showPreferences() {
        PreferenceWindowController* preferences = mDelegate->preferenceWindowController();
        preferences->showWindow();
        return *preferences;
    }

    TestHome mHome;
    VirtualDevices mVirtualDevices{{{"Virtual:Desk", "Desk", 2, 4, 48000, 256, false}}, "Virtual:Desk"};
    std::unique_ptr<AppDelegate> mDelegate;
    std::unique_ptr<AudioDevicesController> mDevices;
    ConfiguredOutputsRegistry* mRegistry = nullptr;
};

// With the application's own schedule window.
class SchedulesPaneTest : public PreferenceWindowTest {
protected:
    std::unique_ptr<AppDelegateComponents> components() override {
        return std::make_unique<AppDelegateComponents>();
    }
};

} // namespace

TEST_F(PreferenceWindowTest, OpensOnTheRememberedPaneAndGrowsBelowTheToolbar) {
    PreferenceWindowController& preferences = showPreferences();
    EXPECT_EQ(preferences.currentPaneTag(), 1);
    EXPECT_TRUE(preferences.toolbarItem(1)->isChecked());
    EXPECT_TRUE(preferences.paneView(1)->isVisible());
    EXPECT_FALSE(store().containsKey(PreferencesModel::SelectedPaneKey)) << "opening stores no tag";
    EXPECT_DOUBLE_EQ(store().objectForKey("duckingLevel").toDouble(), 0.5);
    EXPECT_EQ(store().objectForKey("duckingLevel").typeId(), QMetaType::Float);

    // The schedules pane is wider and taller than the general one.
    QWidget* window = preferences.window();
    const QRect before = window->geometry();
    const QSize general = preferences.paneView(1)->size();
    preferences.toolbarItem(5)->trigger();
    const QSize schedules = preferences.paneView(5)->size();
    // A change of pane keeps the top left corner, and the window grows by exactly the difference
    // between the two panes. The toolbar and the rest of the window therefore keep their height.
    EXPECT_EQ(window->geometry().topLeft(), before.topLeft());
    EXPECT_EQ(window->height() - before.height(), schedules.height() - general.height());
    EXPECT_FALSE(preferences.paneView(1)->isVisible());
    EXPECT_TRUE(preferences.toolbarItem(5)->isChecked());
    EXPECT_EQ(store().integerForKey(PreferencesModel::SelectedPaneKey), 5);

    // The next window opens on the stored pane.
    store().setInteger(6, PreferencesModel::SelectedPaneKey);
    // A second controller on the same delegate stands for the next launch. The tag was just
    // changed to 6 by hand, so it cannot have come from the pane the first window still shows.
    PreferenceWindowController again(PreferenceWindowController::applicationServices(*mDelegate));
    again.showWindow();
    EXPECT_EQ(again.currentPaneTag(), 6);
    EXPECT_TRUE(again.toolbarItem(6)->isChecked());
}

TEST_F(PreferenceWindowTest, ControlsWriteTheirPreferences) {
    PreferenceWindowController& preferences = showPreferences();
    auto* chain = preferences.control<QCheckBox>("chain");
    auto* autoChain = preferences.control<QCheckBox>("autoChain");
    ASSERT_TRUE(chain->isChecked());
    ASSERT_TRUE(autoChain->isChecked());
    // Turning off the first box clears and disables the one that depends on it, and stores that.
    // Turning it on again only enables the second box: its old check mark does not come back.
    chain->click();
    EXPECT_FALSE(autoChain->isChecked());
    EXPECT_FALSE(autoChain->isEnabled());
    EXPECT_FALSE(store().boolForKey("autoChain"));
    chain->click();
    EXPECT_TRUE(autoChain->isEnabled());
    EXPECT_FALSE(autoChain->isChecked());
    EXPECT_TRUE(store().boolForKey("chain"));

    preferences.control<QCheckBox>("onePresetAtATime")->click();
    EXPECT_TRUE(platform::PropertyList::readFile(store().preferencesFilePath())
                    .toMap()
                    .value("onePresetAtATime")
                    .toBool())
        << "check boxes write the file at once";

    auto* startUp = preferences.control<QComboBox>("startUpAction");
    EXPECT_EQ(startUp->currentText(), "Create New Playlist");
    // Setting a combo box from code does not emit activated, which Qt keeps for choices made by
    // the user, so the signal is emitted here.
    emit startUp->activated(startUp->findText("Resume Playback"));
    EXPECT_EQ(store().stringForKey("startUpAction"), "Resume Playback");

    auto* fade = preferences.control<QLineEdit>("playlistFadeDuration");
    EXPECT_EQ(fade->text(), "30");
    fade->selectAll();
    QTest::keyClicks(fade, "45");
    // Leaves unusable text in a second field while the first one ends its edit. 45 must be stored,
    // and the other preference must keep its 10.
    preferences.control<QLineEdit>("duckOutDuration")->setText("not a number");
    emit fade->editingFinished();
    EXPECT_DOUBLE_EQ(store().doubleForKey("playlistFadeDuration"), 45);
    EXPECT_DOUBLE_EQ(store().doubleForKey("duckOutDuration"), 10);

    // Closing the window keeps what was typed last.
    preferences.control<QLineEdit>("presetFadeDuration")->setText("7");
    preferences.window()->close();
    EXPECT_DOUBLE_EQ(store().doubleForKey("presetFadeDuration"), 7);

    // Replaces the folder dialog, which would otherwise wait for a user.
    preferences.setFolderChooser([](QWidget*, const QString&) { return QStringLiteral("/var/log/asrun"); });
    preferences.control<QPushButton>("selectAsRunLogFolderPath")->click();
    EXPECT_EQ(store().stringForKey("As Run Logs Folder Path"), "/var/log/asrun");
    EXPECT_EQ(preferences.control<QLineEdit>("As Run Logs Folder Path")->text(), "/var/log/asrun");
}

// Letters typed into an automatic level field keep the stored level and find no automatic points again;
// a number is stored and sent to the playlists.
TEST_F(PreferenceWindowTest, AutomaticLevelFieldsKeepTheStoredLevelForText) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.toolbarItem(2)->trigger();
    int posted = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        "autoInOutLevelDidChange", nullptr, [&](const platform::Notification&) { ++posted; });
    // The count must still be 0 after both fields: refusing a text must not make the playlists
    // search for automatic points again.
    for (const char* key : {"autoInLevel", "autoOutLevel"}) {
        const double stored = store().doubleForKey(key);
        auto* field = preferences.control<QLineEdit>(key);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, "loud");
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(store().doubleForKey(key), stored) << key;
        EXPECT_EQ(field->text(), QString::number(stored)) << key;
        EXPECT_EQ(posted, 0) << key;
    }
    auto* in = preferences.control<QLineEdit>("autoInLevel");
    in->selectAll();
    QTest::keyClicks(in, "-30");
    QTest::keyClick(in, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(store().doubleForKey("autoInLevel"), -30);
    // Exactly one notification for one accepted edit, although a field may report the end of
    // editing both on Return and when it loses focus.
    EXPECT_EQ(posted, 1);
}

// Each number field takes only finite numbers in its range; a refused text gives way to the stored value,
// whether editing ends with Return or the window closes.
TEST_F(PreferenceWindowTest, NumberFieldsTakeOnlyFiniteValuesInTheirRange) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.toolbarItem(2)->trigger();
    // The pairs mark the limits from both sides: 6000 is accepted for a fade where 1e9 is not, and
    // -99 is accepted for a level where -100 is not. Exponents are a valid way to write a number,
    // so "1e1" is stored as 10.
    const struct {
        const char* key;
        const char* typed;
        bool taken;
    } cases[] = {
        {"playlistFadeDuration", "nan", false},
        {"playlistFadeDuration", "inf", false},
        {"playlistFadeDuration", "1e9", false},
        {"playlistFadeDuration", "-5", false},
        {"playlistFadeDuration", "6000", true},
        {"duckInDuration", "0", true},
        {"presetFadeLimitFromEnd", "-inf", false},
        {"autoInLevel", "nan", false},
        {"autoOutLevel", "3", false},
        {"autoOutLevel", "-99", true},
        {"autoInLevel", "-100", false},
        {"preListeningFromBeginning", "3601", false},
        {"preListeningFromBeginning", "12.5", true},
        {"duckOutDuration", "1e1", true},
    };
    for (const auto& c : cases) {
        auto* field = preferences.control<QLineEdit>(c.key);
        // Read again for each case, because an accepted one changes the value that a later refusal
        // of the same key has to keep.
        const double before = store().doubleForKey(c.key);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        // An accepted text is compared as a number and shown in its shortest form, so "1e1" turns
        // into "10" in the field. A refused one brings back the number from before.
        const double expected = c.taken ? QString(c.typed).toDouble() : before;
        EXPECT_DOUBLE_EQ(store().doubleForKey(c.key), expected) << c.key << " " << c.typed;
        EXPECT_EQ(field->text(), QString::number(expected)) << c.key << " " << c.typed;
    }

    auto* fade = preferences.control<QLineEdit>("presetFadeDuration");
    // The second way an edit can end: no Return, just a closing window. The field must fall back
    // to its stored 5 and not pass infinity on to the file.
    fade->setText("inf");
    preferences.window()->close();
    EXPECT_EQ(fade->text(), "5");
    const QVariantMap file = platform::PropertyList::readFile(store().preferencesFilePath()).toMap();
    // Looks at what reached the disk for each number field. A key that is not in the file counts
    // as 0.0 and passes.
    for (const QString& key : PreferencesModel::numberFieldKeys())
        EXPECT_TRUE(std::isfinite(file.value(key, 0.0).toDouble())) << key.toStdString();
    EXPECT_DOUBLE_EQ(store().doubleForKey("presetFadeDuration"), 5);
}

// A number field edited through the Edit menu opened with the mouse: opening a menu leaves the field's text
// and selection as they are, so Cut, Copy, Paste and Delete act on them; the value is stored once the
// editing is over.
TEST_F(PreferenceWindowTest, TheEditMenuEditsANumberFieldAsItIs) {
    // Without a display of its own the test ends here and counts as passed, since it moves the
    // real pointer.
    if (!runsOnOwnDisplay())
        return;
    // Installed before the preferences window is shown, because the window has to have its own
    // menu bar by the time the pointer goes looking for it.
    ApplicationMenu menu(*mDelegate);
    menu.installOnWindows();
    PreferenceWindowController& preferences = showPreferences();
    preferences.toolbarItem(2)->trigger();
    QWidget* window = preferences.window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    MenuUnderPointer bar(window);
    ASSERT_NE(bar.bar, nullptr);
    auto* field = preferences.control<QLineEdit>("playlistFadeDuration");
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    QTest::keyClicks(field, "125");
    // Start 1 and length 2 select the "25" of "125". Cutting leaves "1" with the cursor behind it,
    // so pasting at that place restores "125".
    field->setSelection(1, 2);
    QClipboard* clipboard = QGuiApplication::clipboard();

    EXPECT_TRUE(bar.choose("Edit", menu.action("cut")));
    EXPECT_EQ(field->text(), "1");
    EXPECT_EQ(clipboard->text(), "25");
    EXPECT_TRUE(bar.choose("Edit", menu.action("paste")));
    EXPECT_EQ(field->text(), "125");
    field->selectAll();
    EXPECT_TRUE(bar.choose("Edit", menu.action("copy")));
    EXPECT_EQ(clipboard->text(), "125");
    field->setSelection(0, 1);
    EXPECT_TRUE(bar.choose("Edit", menu.action("delete")));
    EXPECT_EQ(field->text(), "25");

    // Emptied by the keys, the field stays empty while a menu is open.
    field->selectAll();
    // Cut by keyboard, which also puts "25" on the clipboard for the paste that follows.
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    ASSERT_EQ(field->text(), "");
    QMenu* edit = bar.open("Edit");
    ASSERT_NE(edit, nullptr);
    // Opening a menu takes the focus for a moment. If that counted as the end of the edit, the
    // empty text would be refused and the stored number would reappear in the field.
    EXPECT_EQ(field->text(), "");
    // Closed again by hand, because choose opens the menu itself.
    edit->hide();
    EXPECT_TRUE(bar.choose("Edit", menu.action("paste")));
    EXPECT_EQ(field->text(), "25");
    // The edit ends here for the first time, and only now is the number expected in the store.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(store().doubleForKey("playlistFadeDuration"), 25);
}

// The window opens fitted to its pane, not larger, with every menu of its own bar in view on every pane,
// and opens again at the size it closed at, as far as its screen allows.
TEST_F(PreferenceWindowTest, OpensFittedToItsPaneWithEveryMenuOfItsBarInView) {
    // The bar takes up room in the window, so it has to be installed before the size is decided.
    ApplicationMenu menu(*mDelegate);
    menu.installOnWindows();
    PreferenceWindowController& preferences = showPreferences();
    QWidget* window = preferences.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_LE(window->height(), window->sizeHint().height()) << "no empty space below the pane";
    EXPECT_LE(window->width(), std::max(window->sizeHint().width(), window->minimumWidth()));
    // A pane that fits on the screen is shown whole under the bar, and does not scroll.
    const auto scrolls = [&](int tag) {
        auto* scroll = qobject_cast<QScrollArea*>(preferences.paneView(tag));
        return !scroll || scroll->verticalScrollBar()->maximum() > 0;
    };
    EXPECT_FALSE(scrolls(preferences.currentPaneTag())) << "the pane it opens on";
    auto* bar = window->findChild<QMenuBar*>("applicationMenuBar");
    ASSERT_NE(bar, nullptr);
    for (const PreferencesModel::Pane& pane : PreferencesModel::panes()) {
        preferences.toolbarItem(pane.tag)->trigger();
        QCoreApplication::processEvents();
        for (QAction* item : bar->actions())
            EXPECT_TRUE(bar->rect().contains(bar->actionGeometry(item))) << item->text().toStdString();
        // Qt gives this name to the button that collects the menus for which a bar has no room;
        // seeing it means that a menu is hidden behind it.
        auto* extension = bar->findChild<QToolButton*>("qt_menubar_ext_button");
        EXPECT_FALSE(extension && extension->isVisible()) << pane.identifier.toStdString();
        EXPECT_FALSE(scrolls(pane.tag)) << pane.identifier.toStdString();
    }
    // Taken on the last pane of the loop, the one the window has to come back to.
    const QSize closedAt = window->size();
    window->close();
    preferences.showWindow();
    // As it closed, or smaller where that did not fit on the screen.
    EXPECT_EQ(window->width(), closedAt.width());
    EXPECT_LE(window->height(), closedAt.height());
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->geometry()));
}

// Each pane, whichever came before it, shows at its own fitted size: no empty space below it, no wider than
// it and its bar need, wholly on the screen; back on a pane, the window is as it was there.
TEST_F(PreferenceWindowTest, EachPaneShowsAtItsOwnFittedSizeOnTheScreen) {
    PreferenceWindowController& preferences = showPreferences();
    QWidget* window = preferences.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    QList<int> order;
    for (const PreferencesModel::Pane& pane : PreferencesModel::panes())
        order << pane.tag;
    // Copied before the list is reversed in place, so both directions are available.
    const QList<int> forth = order;
    std::reverse(order.begin(), order.end());
    QMap<int, QSize> shown;
    // Going forth, back and forth again reaches the inner panes from either neighbour. A size that
    // depends on the pane shown before would differ from the one noted on the last visit.
    for (const QList<int>& tags : {forth, order, forth}) {
        for (int tag : tags) {
            SCOPED_TRACE(tag);
            preferences.toolbarItem(tag)->trigger();
            QCoreApplication::processEvents();
            // The hint is raised to the minimum size and then cut to the screen. A hint of 700 x
            // 900 with a minimum of 800 x 300 on a screen of 1280 x 800 gives 800 x 800. The
            // height has to match exactly, while the width may be smaller.
            const QSize fitted =
                window->sizeHint().expandedTo(window->minimumSize()).boundedTo(screen.size());
            EXPECT_EQ(window->height(), fitted.height());
            EXPECT_LE(window->width(), fitted.width());
            EXPECT_TRUE(screen.contains(window->geometry())) << "every control can be reached";
            if (shown.contains(tag))
                EXPECT_EQ(window->size(), shown.value(tag)) << "as it was on this pane before";
            shown.insert(tag, window->size());
        }
    }
}

// At twice the scale a pane can be taller than the screen: the window stays on the screen and the pane
// scrolls, so its lowest control (Defaults on Fades) can be brought into view. Run again at that scale.
TEST_F(PreferenceWindowTest, APaneTallerThanTheScreenScrolls) {
    // Qt reads the scale factor when the application starts, so this process cannot change it for
    // itself. It starts its own program again with the factor set and a filter for this one test;
    // the copy finds the factor set, skips this branch and does the checking.
    if (qEnvironmentVariable("QT_SCALE_FACTOR") != QLatin1String("2")) {
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_SCALE_FACTOR", "2");
        run.setProcessEnvironment(environment);
        // Lets the copy write straight to this run's output, so its failure messages are not lost.
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=PreferenceWindowTest.APaneTallerThanTheScreenScrolls"});
        ASSERT_TRUE(run.waitForFinished(240000));
        // An exit code means something only after a normal exit, so a crash is caught by its own
        // check.
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0) << "the run at twice the scale failed";
        return;
    }
    PreferenceWindowController& preferences = showPreferences();
    QWidget* window = preferences.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    bool scrolled = false;
    for (const PreferencesModel::Pane& pane : PreferencesModel::panes()) {
        SCOPED_TRACE(pane.identifier.toStdString());
        preferences.toolbarItem(pane.tag)->trigger();
        QCoreApplication::processEvents();
        // Measured with the window's frame, since a title bar beyond the edge could not be reached
        // with the pointer.
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << "the window stays on the screen";
        auto* scroll = qobject_cast<QScrollArea*>(preferences.paneView(pane.tag));
        ASSERT_NE(scroll, nullptr);
        QWidget* lowest = nullptr;
        // Finds the control whose bottom edge lies furthest down in the pane's content.
        // isVisibleTo leaves out what is hidden inside the pane but keeps what is merely scrolled
        // out of sight; separate windows are not part of the pane.
        for (QWidget* control : scroll->widget()->findChildren<QWidget*>())
            if (!control->isWindow() && control->isVisibleTo(scroll->widget()) &&
                (!lowest || control->mapTo(scroll->widget(), control->rect().bottomLeft()).y() >
                                lowest->mapTo(scroll->widget(), lowest->rect().bottomLeft()).y()))
                lowest = control;
        ASSERT_NE(lowest, nullptr);
        scrolled = scrolled || scroll->verticalScrollBar()->maximum() > 0;
        scroll->ensureWidgetVisible(lowest, 0, 0);
        QCoreApplication::processEvents();
        // The control's rectangle in the coordinates of the visible part. Being contained there
        // means that the whole control can be seen, not just an edge of it.
        const QRect shown(lowest->mapTo(scroll->viewport(), QPoint(0, 0)), lowest->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
            << lowest->objectName().toStdString() << " can be brought into view";
    }
    // If no pane overflowed, the checks above would have passed without any scrolling, so the run
    // has to contain at least one that did.
    EXPECT_TRUE(scrolled) << "some pane is taller than this screen";
    auto* defaults = preferences.control<QPushButton>("setDefaultValues");
    preferences.toolbarItem(2)->trigger();
    QCoreApplication::processEvents();
    qobject_cast<QScrollArea*>(preferences.paneView(2))->ensureWidgetVisible(defaults);
    QCoreApplication::processEvents();
    // The visible region is clipped by the parents around the control, so an equal size means that
    // nothing of the button is cut off.
    EXPECT_TRUE(defaults->visibleRegion().boundingRect().size() == defaults->size());
}

// At every pane the window is wide enough for the toolbar: no pane's name is cut off or pushed out.
TEST_F(PreferenceWindowTest, EveryPanesNameStaysInView) {
    PreferenceWindowController& preferences = showPreferences();
    auto* toolBar = preferences.window()->findChild<QToolBar*>("toolBar");
    ASSERT_NE(toolBar, nullptr);
    for (int tag = 1; tag <= 6; ++tag) {
        preferences.toolbarItem(tag)->trigger();
        // A width of 1 is raised to the window's minimum, which makes this the narrowest state a
        // user can reach on the pane.
        preferences.window()->resize(1, preferences.window()->height()); // as narrow as it lets itself be
        QCoreApplication::processEvents();
        for (int name = 1; name <= 6; ++name) {
            QWidget* button = toolBar->widgetForAction(preferences.toolbarItem(name));
            ASSERT_NE(button, nullptr);
            // A toolbar hides the buttons it has no room for, so visibility is checked before the
            // position.
            EXPECT_TRUE(button->isVisible()) << tag << " " << name;
            EXPECT_LE(button->geometry().right(), toolBar->contentsRect().right()) << tag << " " << name;
            // A button narrower than its hint would have to cut its text.
            EXPECT_GE(button->width(), button->sizeHint().width()) << tag << " " << name;
        }
    }
}

TEST_F(PreferenceWindowTest, OutputsPaneAddsEditsAndAppliesThroughItsControls) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.changePanes(3);
    auto* table = preferences.control<QTableWidget>("soundClipOutputTableView");
    auto* remove = preferences.control<QToolButton>("removeOutput");
    ASSERT_EQ(table->rowCount(), 1);
    table->selectRow(0);
    // The only output cannot be removed, so the button comes on only when a second one exists.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(table->item(0, 0)->font().bold()) << "the default output";

    preferences.control<QToolButton>("addOutput")->click();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(1, 0)->text(), "New Output");
    EXPECT_EQ(table->currentRow(), 1);
    EXPECT_TRUE(remove->isEnabled());
    // A table creates its line edit only while a cell is being edited, so finding one shows that
    // the new row's name is open. Its whole text is selected, and typing replaces it.
    auto* editor = table->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "the new name is in editing";
    EXPECT_EQ(editor->selectedText(), "New Output");
    // The table of the schedules pane, which is not on display here, has to follow the outputs
    // too.
    EXPECT_EQ(preferences.control<QTableWidget>("schedulesInfosTableView")->rowCount(), 2)
        << "a schedule for the new output";

    // The streaming pane works on the output selected in the outputs pane. That is the one just
    // added, so the settings are looked for in the last output of the registry.
    preferences.changePanes(6);
    auto* password = preferences.control<QLineEdit>("password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    preferences.control<QCheckBox>("serverAddressBox")->click();
    EXPECT_TRUE(password->isEnabled());
    password->setText("s3cret");
    preferences.control<QLineEdit>("serverAddressField")->setText("stream.example");
    preferences.control<QPushButton>("applyStreaming")->click();
    const auto& output = mRegistry->configuredOutputs().back();
    EXPECT_EQ(output->serverAdress(), "stream.example");
    EXPECT_EQ(output->password(), "s3cret");
    QFile file(store().preferencesFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Finding the address proves that Apply wrote the file, so the missing password is not just a
    // file that was never updated.
    EXPECT_TRUE(written.contains("stream.example"));
    EXPECT_FALSE(written.contains("s3cret"));
}

// The Port field takes whole numbers from 1 to 65535 typed in the one form of every number field; any other
// text gives way to the port kept, on Return and on Apply alike, under a locale with a decimal comma too.
TEST_F(PreferenceWindowTest, ThePortFieldKeepsItsPortForWhatNoPortCanBe) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.changePanes(6);
    const auto output = mRegistry->configuredOutputs().front();
    preferences.control<QCheckBox>("serverAddressBox")->click();
    auto* port = preferences.control<QLineEdit>("portNumber");
    ASSERT_TRUE(port->isEnabled());
    // 0 can mark a refusal because it is no valid port itself. The limits 1 and 65535 are
    // accepted, 0 and 65536 are not; spaces around the number are ignored, and "1e3" is 1000.
    const struct {
        const char* typed;
        quint64 stored; // 0: the port kept
    } cases[] = {{"8000", 8000},   {"99999", 0},     {"8,000", 0},  {"5,5", 0},   {"65536", 0},
                 {"0", 0},         {"-0", 0},        {"8000.5", 0}, {"nan", 0},   {"1e400", 0},
                 {" 8001 ", 8001}, {"65535", 65535}, {"1", 1},      {"1e3", 1000}};
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        // Under the German locale a comma is the decimal sign, so "8,000" could be read as 8
        // there. It has to be refused under both locales.
        QLocale::setDefault(locale);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " in " + locale.name().toStdString());
            // The port to keep is the last one applied: after "8000" the refused "99999" leaves
            // 8000, and after " 8001 " the next refusal would leave 8001.
            const quint64 kept = output->streamPort();
            port->setFocus();
            port->selectAll();
            QTest::keyClicks(port, c.typed);
            QTest::keyClick(port, Qt::Key_Return);
            const quint64 expected = c.stored ? c.stored : kept;
            EXPECT_EQ(port->text(), QString::number(expected)) << "the field shows what Apply stores";
            // Typed again and applied without Return.
            port->selectAll();
            QTest::keyClicks(port, c.typed);
            preferences.control<QPushButton>("applyStreaming")->click();
            EXPECT_EQ(output->streamPort(), expected);
            EXPECT_EQ(port->text(), QString::number(expected));
        }
    }
    // The default locale belongs to the whole process. The loops contain no ASSERT, so a failed
    // check cannot skip this line and leave German set for later tests.
    QLocale::setDefault(QLocale::c());
}

// A device plugged in while the operator types in the streaming pane refreshes what the device list shows,
// not the fields: what is typed in each stays as typed, and Apply takes all of it.
TEST_F(PreferenceWindowTest, ADeviceListChangeLeavesWhatIsTypedInTheStreamingFields) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.changePanes(6);
    preferences.control<QCheckBox>("serverAddressBox")->click();
    // Fields get keyboard focus only in an active window.
    QApplication::setActiveWindow(preferences.window());
    int changes = 0;
    // Counts the changes, so the test can wait until the new device has really been announced
    // before it looks at the fields.
    const platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        AudioDevicesController::AudioDevicesChangedNotification, nullptr,
        [&](const platform::Notification&) { ++changes; });
    // The mount point's field is the Icecast servers' only.
    const QList<std::pair<const char*, QString>> typed = {{"serverAddressField", "stream.example"},
                                                          {"portNumber", "8123"},
                                                          {"password", "typed pw"},
                                                          {"stationNameField", "Typed FM"},
                                                          {"stationDescriptionField", "Typed all night"},
                                                          {"stationGenreField", "Typed"},
                                                          {"stationURLField", "http://typed.example"}};
    // Each round types into one more field and then adds a device. The field being edited is
    // checked together with all fields typed before it, none of which was ended with Return or
    // applied.
    for (qsizetype i = 0; i < typed.size(); ++i) {
        auto* field = preferences.control<QLineEdit>(typed[i].first);
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); })) << typed[i].first;
        field->selectAll();
        QTest::keyClicks(field, typed[i].second);
        // A device plugged in, in the middle of the typing.
        const int before = changes;
        // The index makes the ID and the name unique in each round, so that the backend sees a new
        // device every time.
        VirtualDevices::backend().addDevice({QStringLiteral("Virtual:Plugged%1").arg(i),
                                             QStringLiteral("Plugged %1").arg(i), 0, 2, 48000, 256, false});
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes > before; })) << "the device list changed";
        for (qsizetype j = 0; j <= i; ++j)
            EXPECT_EQ(preferences.control<QLineEdit>(typed[j].first)->text(), typed[j].second)
                << typed[j].first << " while typing in " << typed[i].first;
    }
    preferences.control<QPushButton>("applyStreaming")->click();
    const auto output = mRegistry->configuredOutputs().front();
    EXPECT_EQ(output->serverAdress(), "stream.example");
    EXPECT_EQ(output->streamPort(), 8123u);
    EXPECT_EQ(output->password(), "typed pw");
    EXPECT_EQ(output->stationName(), "Typed FM");
    EXPECT_EQ(output->stationDescription(), "Typed all night");
    EXPECT_EQ(output->stationGenre(), "Typed");
    EXPECT_EQ(output->stationURL(), "http://typed.example");
}

// While Apply serves the main loop until the output's players stop, the outputs and streaming panes take
// no clicks: a second Apply or another row would rebuild an output in the middle of its rebuild.
// The output's device fails but stays listed (its microphone goes on): its row in the outputs pane and its
// strip in the output monitor say it is not running, and stop saying so once it has started again, here at
// once because the device list changed.
TEST_F(PreferenceWindowTest, AFailedOutputShowsNotRunningInItsRowAndItsMonitorStrip) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.changePanes(3);
    auto* table = preferences.control<QTableWidget>("soundClipOutputTableView");
    const auto output = mRegistry->configuredOutputs().front();
    ASSERT_TRUE(output->isRunning());
    // The later check that a microphone alone does not keep the output running needs a microphone
    // to be there.
    ASSERT_NE(output->microphoneInputDevice(), nullptr);
    // Made directly on the output, without the monitoring window around it, and brought up to date
    // once by hand.
    OutputMonitoringView strip(output);
    strip.updateInterface();
    // Reads both places and demands that they agree: tool tip and icon in the row, a visible state
    // field in the strip. It returns the row's answer, so one call checks the match and the state.
    const auto shownNotRunning = [&] {
        const QTableWidgetItem* row = table->item(0, 0);
        const bool rowSays = !row->toolTip().isEmpty() && !row->icon().isNull();
        EXPECT_EQ(rowSays, !strip.runningStateField()->isHidden());
        return rowSays;
    };
    EXPECT_FALSE(shownNotRunning());

    // Only arms the fault. It takes effect when the device is next asked for sound, which the loop
    // below brings about.
    platform::AudioFaultInjector::failNext("DeviceIO:Output", -5);
    QElapsedTimer waited;
    waited.start();
    // The virtual device moves only when pumped, 256 frames at a time, and the news of the failure
    // needs the event loop to reach the output. Both are done in turn until it stops running or
    // the time is up.
    while (output->isRunning() && waited.elapsed() < 3000) {
        VirtualDevices::backend().pump("Virtual:Desk", 256);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(output->outputDeviceHasFailed());
    EXPECT_FALSE(output->isRunning()) << "the microphone alone does not make it run";
    EXPECT_TRUE(shownNotRunning());
    EXPECT_EQ(table->item(0, 0)->text(), output->name()) << "the name stays as it is";
    EXPECT_EQ(strip.outputNameField()->text(), output->name());

    // Posted by hand, although no device came or went, to have the output try its device again at
    // once.
    platform::NotificationCenter::defaultCenter().post(
        AudioDevicesController::AudioDevicesChangedNotification);
    // Started again at once, it counts as running once it has played a second.
    waited.restart();
    // One second at 48000 frames is 187.5 blocks of 256, so it takes 188 pumps to play that much.
    // The limit is wider here than for the failure.
    while (!output->isRunning() && waited.elapsed() < 5000) {
        VirtualDevices::backend().pump("Virtual:Desk", 256);
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(output->isRunning());
    EXPECT_FALSE(shownNotRunning());
}

TEST_F(PreferenceWindowTest, OutputsPanesAreDisabledWhileApplyWaitsForTheOutputToStop) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.changePanes(3);
    const auto output = mRegistry->configuredOutputs().front();
    const QString tone = mHome.filePath("tone.wav");
    // Five seconds of a constant level, far longer than the 50 ms until the player is stopped, so
    // the file cannot run out before Apply has asked its question.
    ASSERT_TRUE(audiofixtures::writeWav(tone, 48000, 2, 48000 * 5, [](int, int64_t) { return 0.1f; }));
    ASSERT_EQ(output->openAudioFileAtURL(tone, 0), 0);
    ASSERT_EQ(output->startPlaybackForPlayerAtIndex(0, 0.0), 0);
    ASSERT_TRUE(output->isPlaying());

    // Answers the question about the live output in place of a user; without an answer Apply would
    // not go on to the waiting that is tested here.
    platform::ScriptedAlerts alerts({"Stop Playback"});
    // Both start as true, so the test fails as well if the timer never fires while Apply is
    // waiting.
    bool outputsEnabled = true, streamingEnabled = true;
    // The player ends a moment later, as a fade would end it.
    QTimer::singleShot(50, [&] {
        outputsEnabled = preferences.paneView(3)->isEnabled();
        streamingEnabled = preferences.paneView(6)->isEnabled();
        output->stopPlaybackForPlayerAtIndex(0);
    });
    // Returns only after the output has been stopped and rebuilt, so the lines that follow see the
    // state after Apply.
    preferences.control<QPushButton>("applyButton")->click();
    ASSERT_EQ(alerts.asked().size(), 1);
    EXPECT_FALSE(output->isPlaying());
    EXPECT_FALSE(outputsEnabled);
    EXPECT_FALSE(streamingEnabled);
    EXPECT_TRUE(preferences.paneView(3)->isEnabled());
    EXPECT_TRUE(preferences.paneView(6)->isEnabled());
}

TEST_F(PreferenceWindowTest, EffectsSheetEditsTheLiveCompressor) {
    PreferenceWindowController& preferences = showPreferences();
    preferences.changePanes(3);
    ASSERT_EQ(preferences.outputs()->selectedRow(), 0) << "the first output is selected at opening";
    auto* effects = preferences.control<QPushButton>("effectsButton");
    ASSERT_TRUE(effects->isEnabled());
    effects->click();
    auto* panel = preferences.window()->findChild<QDialog*>("effectsPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());

    platform::CompressorUnit* compressor = mRegistry->configuredOutputs().front()->compressorAudioUnit();
    ASSERT_NE(compressor, nullptr);
    const platform::AudioParameterInfo info = compressor->parameterList().front();
    // The sliders are named after the parameter's ID, so one is found without knowing its place in
    // the panel.
    auto* slider = panel->findChild<QSlider*>(QString("parameter%1").arg(info.parameterID));
    ASSERT_NE(slider, nullptr);
    // The end of the slider has to be the end of the parameter's range, and the unit has to follow
    // at once, before anything in the sheet is applied.
    slider->setValue(slider->maximum());
    float value = 0;
    compressor->getParameter(info.parameterID, platform::AudioUnitScope::Global, 0, value);
    EXPECT_FLOAT_EQ(value, info.maxValue);

    // Moving a slider alone leaves the pane clean; closing the sheet with its Apply button is what
    // marks the edits as pending.
    EXPECT_FALSE(preferences.outputs()->isDirty());
    panel->findChild<QPushButton*>("applyEffects")->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(preferences.outputs()->isDirty());

    // Without the compressor the button is off.
    preferences.control<QCheckBox>("enableEffectsCheckBox")->click();
    EXPECT_FALSE(effects->isEnabled());
    EXPECT_FALSE(mRegistry->configuredOutputs().front()->isCompressorAudioUnitEnabled());
}

TEST_F(PreferenceWindowTest, TheMenuOpensThePreferencesAndEveryMainWindowGetsIt) {
    ApplicationMenu menu(*mDelegate);
    ASSERT_NE(menu.action("preferences"), nullptr);
    EXPECT_EQ(menu.action("quit"), nullptr) << "no application object here";
    menu.action("preferences")->trigger();
    EXPECT_TRUE(mDelegate->preferenceWindowController()->window()->isVisible());

    // Windows shown after this call get a bar of their own, which the window created next
    // demonstrates.
    menu.installOnWindows();
    QWidget window;
    // The bar is attached to the window's layout and read back from there, so the bare window
    // needs a layout first.
    new QVBoxLayout(&window);
    window.show();
    auto* bar = qobject_cast<QMenuBar*>(window.layout()->menuBar());
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction* item : bar->actions())
        titles << item->text();
    EXPECT_EQ(titles,
              QStringList({"Velmoria Ombrel", "File", "Edit", "View", "Playlist", "Schedules", "Window"}))
        << "the Help menu comes with the application object";
    // A dialog shown under the same conditions, layout included, stays without a bar.
    QDialog dialog;
    new QVBoxLayout(&dialog);
    dialog.show();
    EXPECT_EQ(dialog.layout()->menuBar(), nullptr);
}

TEST_F(PreferenceWindowTest, MusicFoldersWindowEditsTheListAndFollowsThePreferences) {
    mDelegate->showMusicFoldersWindowController();
    MusicFoldersViewController* folders = mDelegate->musicFoldersViewController();
    // Stands in for the folder dialog, so the click on the add button returns with a path at once.
    folders->setFolderChooser([](QWidget*) { return QStringLiteral("/music/jingles"); });
    ASSERT_TRUE(folders->view()->isVisible());
    folders->addButton()->click();
    EXPECT_EQ(folders->tableView()->item(0, 0)->text(), "/music/jingles");
    EXPECT_EQ(store().arrayForKey("musicFoldersInfos").size(), 1);
    EXPECT_TRUE(folders->removeButton()->isEnabled());

    // Any change of the preferences reloads the table.
    mDelegate->musicFolders().setPathAt(0, "/music/beds");
    store().setBool(true, "loop");
    EXPECT_EQ(folders->tableView()->item(0, 0)->text(), "/music/beds");

    folders->removeButton()->click();
    EXPECT_EQ(folders->tableView()->rowCount(), 0);
    EXPECT_FALSE(folders->removeButton()->isEnabled());
    // The emptied list is stored as an empty array and its key is not dropped, so it can be told
    // apart from a list that was never set.
    EXPECT_TRUE(store().containsKey("musicFoldersInfos"));
    EXPECT_TRUE(store().arrayForKey("musicFoldersInfos").isEmpty());
}

// A path being typed into a folder's cell stays as typed while the preferences change elsewhere (the table
// follows them), and is the folder's once its edit ends.
TEST_F(PreferenceWindowTest, MusicFoldersKeepAPathBeingTypedThroughAPreferencesChange) {
    mDelegate->showMusicFoldersWindowController();
    MusicFoldersViewController* folders = mDelegate->musicFoldersViewController();
    folders->setFolderChooser([](QWidget*) { return QStringLiteral("/music/jingles"); });
    folders->addButton()->click();
    QTableWidget* table = folders->tableView();
    QApplication::setActiveWindow(table->window());
    table->setCurrentCell(0, 0);
    table->editItem(table->item(0, 0));
    // While a cell is being edited its editor holds the focus, so the focused widget is the line
    // edit to type into.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "the cell is in editing";
    editor->selectAll();
    QTest::keyClicks(editor, "/music/typed");
    // The same unrelated change that reloads the table in the test above. This time it meets an
    // open editor and must neither close it nor reset its text.
    store().setBool(true, "loop");
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the edit is open";
    EXPECT_EQ(editor->text(), "/music/typed");
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the editor's text once the key has been handled.
    QCoreApplication::processEvents();
    EXPECT_EQ(mDelegate->musicFolders().pathAt(0), "/music/typed");
    EXPECT_EQ(table->item(0, 0)->text(), "/music/typed");
}

// The schedule goes where its Output ID cell says: tab and engine follow, and a second schedule on one
// output is refused, since tabs and engines are found by output.
TEST_F(SchedulesPaneTest, EditingTheOutputIDMovesTheActivatedScheduleWithItsTab) {
    // Made before the window opens, so the pane gives this output a schedule and a move to it has
    // to be refused later.
    const QString studio = mRegistry->uniqueIDOfNewOutputControllerWithName("Studio");
    PreferenceWindowController& preferences = showPreferences();
    preferences.changePanes(5);
    auto* table = preferences.control<QTableWidget>("schedulesInfosTableView");
    ASSERT_NE(table, nullptr);
    const int active = int(SchedulesPaneModel::columns().indexOf("activated"));
    const int outputID = int(SchedulesPaneModel::columns().indexOf("configuredOutputUniqueID"));
    // Finds a schedule's row by the output ID in its cell and gives -1 if there is none. After the
    // ID has been edited, the old one finds nothing.
    const auto row = [&](const QString& id) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->item(r, outputID)->text() == id)
                return r;
        return -1;
    };
    // An output made after the pane had given every output its schedule: the one free to move to.
    const QString foyer = mRegistry->uniqueIDOfNewOutputControllerWithName("Foyer");
    const QString desk = mDelegate->configuredOutputUniqueIDs().first();
    ASSERT_GE(row(desk), 0);
    ASSERT_GE(row(studio), 0);
    table->setCurrentCell(row(desk), active);
    // Checking the cell activates the schedule, and the schedule window answers with a tab named
    // after the output.
    table->item(row(desk), active)->setCheckState(Qt::Checked);
    QCoreApplication::processEvents();
    ScheduleWindowController* schedules = mDelegate->scheduleWindowController();
    ASSERT_NE(schedules, nullptr);
    EXPECT_EQ(schedules->tabIdentifiers(), QStringList({desk}));

    // Kept as a number, because the lookup by the old ID stops working as soon as the cell is
    // changed.
    const int edited = row(desk);
    table->item(edited, outputID)->setText(foyer);
    QCoreApplication::processEvents();
    // The list must hold the new ID alone: the tab has moved, and none is left behind for the old
    // output.
    EXPECT_EQ(schedules->tabIdentifiers(), QStringList({foyer}));
    ASSERT_NE(schedules->scheduleViewController(foyer), nullptr);
    EXPECT_EQ(schedules->scheduleViewController(foyer)->engine().configuredOutputUniqueID(), foyer);
    EXPECT_EQ(store().arrayForKey("schedulesInfos").value(edited).toMap().value("configuredOutputUniqueID"),
              foyer);
    // The name column is derived from the ID, so it changes without being edited itself.
    EXPECT_EQ(table->item(edited, int(SchedulesPaneModel::columns().indexOf("configuredOutputName")))->text(),
              "Foyer");

    // An output that has a schedule, and an ID that no output has: both refused, the cell as it was.
    for (const QString& refused : {studio, QStringLiteral("OUT-NOWHERE")}) {
        SCOPED_TRACE(refused.toStdString());
        // Created anew in each round, so the count of alerts covers this refusal only.
        platform::ScriptedAlerts alerts({"OK"});
        table->item(edited, outputID)->setText(refused);
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].messageText, "Warning!");
        EXPECT_EQ(table->item(edited, outputID)->text(), foyer) << "the refused edit is undone in the cell";
        EXPECT_EQ(schedules->tabIdentifiers(), QStringList({foyer}));
        EXPECT_EQ(
            store().arrayForKey("schedulesInfos").value(edited).toMap().value("configuredOutputUniqueID"),
            foyer);
    }

    // Deactivating from the edited row has to find the tab under its new ID; none may be left
    // over.
    table->item(edited, active)->setCheckState(Qt::Unchecked);
    QCoreApplication::processEvents();
    EXPECT_TRUE(schedules->tabIdentifiers().isEmpty());
}

// Quitting while a field still holds typed text (no Enter): the field's last editing runs before the
// controller goes, never after, and what was typed is kept.
TEST_F(PreferenceWindowTest, QuittingWithTypedTextInAFieldKeepsItAndEndsCleanly) {
    PreferenceWindowController& preferences = showPreferences();
    auto* field = preferences.control<QLineEdit>("preListeningFromBeginning");
    QApplication::setActiveWindow(preferences.window());
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    field->selectAll();
    QTest::keyClicks(field, "12");
    // Called while the field still has the focus and no Return was pressed. The value is then read
    // from disk, which shows that it was written before the controller went away.
    mDelegate->applicationWillTerminate();
    EXPECT_EQ(platform::PropertyList::readFile(store().preferencesFilePath())
                  .toMap()
                  .value("preListeningFromBeginning")
                  .toDouble(),
              12);
}

// What is typed with real keys into a table's cell or a number field and not ended with Return is taken by
// the quit, by a shutdown (SIGTERM) and by a switch to another pane, which hides the editor.
namespace {

// The order has to match the list of names in typedEditorCaseName, which uses the value as an
// index.
enum class Ending { Quit, Shutdown, PaneSwitchThenQuit };

// One place to type into and the way to find out what was kept. Column and widget are not stored
// here; the test works them out from the pane and the typed text.
struct TypedEditor {
    const char* name;
    int pane;
    QString typed;
    // What the quit has kept, from the preferences file or the first output.
    std::function<QString(const QVariantMap& stored, const QString& outputName)> kept;
};

// Reads from the first schedule only, the row the test edits. A missing list or key comes out as
// an empty string, which matches none of the typed texts.
QString scheduleValue(const QVariantMap& stored, const char* key) {
    return stored.value("schedulesInfos").toList().value(0).toMap().value(key).toString();
}

const TypedEditor kTypedEditors[] = {
    {"DateAndTimeFormatCell", 5, "dd/MM HH:mm",
     [](const QVariantMap& stored, const QString&) { return scheduleValue(stored, "dateTimeFormat"); }},
    {"ScheduleFileCell", 5, "/shows/evening",
     [](const QVariantMap& stored, const QString&) { return scheduleValue(stored, "scheduleFile"); }},
    // The outputs are written by the pane's Apply; the name is the output's once the cell is taken.
    {"OutputNameCell", 3, "Studio B",
     [](const QVariantMap&, const QString& outputName) { return outputName; }},
    {"NumberField", 2, "37",
     [](const QVariantMap& stored, const QString&) {
         return stored.value("playlistFadeDuration").toString();
     }},
};

struct TypedEditorTest : PreferenceWindowTest,
                         ::testing::WithParamInterface<std::tuple<TypedEditor, Ending>> {};

// GoogleTest accepts only letters, digits and underscores in these names, so the parts are joined
// directly, as in "NumberFieldQuit".
std::string typedEditorCaseName(const std::tuple<TypedEditor, Ending>& param) {
    const char* const endings[] = {"Quit", "Shutdown", "PaneSwitchThenQuit"};
    return std::string(std::get<0>(param).name) + endings[int(std::get<1>(param))];
}

// Sends real key events through the display server, unlike QTest, which hands them to a widget
// directly. A tool that cannot be started, takes over 30 seconds or reports an error gives false.
bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start("xdotool", arguments);
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

} // namespace

TEST_P(TypedEditorTest, IsTakenByTheQuitAndByAPaneSwitch) {
    if (!runsOnOwnDisplay())
        return;
    const auto& [editor, ending] = GetParam();
    PreferenceWindowController& preferences = showPreferences();
    QWidget* window = preferences.window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    preferences.changePanes(editor.pane);
    QCoreApplication::processEvents();
    QWidget* target = nullptr;
    // Pane 2 holds a plain field that one click focuses. The other panes hold tables, where a
    // double click has to open an editor first.
    if (editor.pane == 2) {
        target = preferences.control<QLineEdit>("playlistFadeDuration");
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->isVisible(); }));
        ASSERT_TRUE(clickAt(target->mapToGlobal(target->rect().center())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == target; }));
    } else {
        auto* table = preferences.control<QTableWidget>(editor.pane == 5 ? "schedulesInfosTableView"
                                                                         : "soundClipOutputTableView");
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return table->isVisible(); }));
        // Both cases of pane 5 share a table and are told apart by the typed text: one that starts
        // with a slash goes into the file column. A further case for this pane would need a choice
        // of its own here.
        const int column = editor.pane == 5
                               ? int(SchedulesPaneModel::columns().indexOf(
                                     editor.typed.startsWith('/') ? "scheduleFile" : "dateTimeFormat"))
                               : 0;
        ASSERT_GE(table->rowCount(), 1);
        const QRect cell = table->visualItemRect(table->item(0, column));
        ASSERT_TRUE(
            pointerAt(table->viewport()->mapToGlobal(cell.center()), {"click", "--repeat", "2", "1"}));
        // Waits for a line edit inside the table with the focus; keys sent earlier would go to the
        // table and not into the cell.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                   table->viewport()->isAncestorOf(QApplication::focusWidget());
        })) << "the cell's editor is open";
        target = QApplication::focusWidget();
    }
    ASSERT_TRUE(xdotool({"key", "ctrl+a", "type", editor.typed}));
    // The keys arrive through the event loop some time after the tool has finished, so the quit
    // must wait until the whole text is in the editor.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<QLineEdit*>(target)->text() == editor.typed; }));

    if (ending == Ending::PaneSwitchThenQuit) {
        // Clicks the button itself rather than triggering its action, so that focus and editor
        // lose out in the same way as under a user's click.
        QWidget* general = preferences.window()->findChild<QToolBar*>("toolBar")->widgetForAction(
            preferences.toolbarItem(1));
        ASSERT_TRUE(clickAt(general->mapToGlobal(general->rect().center())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preferences.currentPaneTag() == 1; }));
    }
    ASSERT_FALSE(mRegistry->configuredOutputs().empty());
    // A copy of the shared pointer, which keeps the output alive so that its name can still be
    // read after the application has terminated.
    const auto output = mRegistry->configuredOutputs()[0];
    platform::ApplicationLifecycle lifecycle;
    lifecycle.setDelegate(mDelegate.get());
    // Replaces the real exit, which would end the test program together with the application.
    lifecycle.setExitFunction([](int) {});
    if (ending == Ending::Shutdown)
        lifecycle.terminateForShutdown();
    else
        lifecycle.terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lifecycle.hasTerminated(); }));
    const QVariantMap stored = platform::PropertyList::readFile(store().preferencesFilePath()).toMap();
    // Quit, shutdown and pane switch have to give the same result: the text as typed, taken from
    // the file or, for the output's name, from the output.
    EXPECT_EQ(editor.kept(stored, output->name()).toStdString(), editor.typed.toStdString());
}

// Four editors with three endings each make twelve tests, so a failure names both the editor and
// the way it was left.
INSTANTIATE_TEST_SUITE_P(Editors, TypedEditorTest,
                         ::testing::Combine(::testing::ValuesIn(kTypedEditors),
                                            ::testing::Values(Ending::Quit, Ending::Shutdown,
                                                              Ending::PaneSwitchThenQuit)),
                         [](const auto& info) { return typedEditorCaseName(info.param); });
