#include "common/TestHome.h"

#include "app/MusicFolders.h"
#include "app/PreferencesModel.h"
#include "app/SchedulesPaneModel.h"
#include "core/UserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "schedule/ScheduleInfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct PreferencesModelTest : ::testing::Test {
    TestHome home;
    UserDefaults store{home.filePath("prefs.plist")};
    PreferencesModel model{&store};

    void SetUp() override { store.registerDefaults(UserDefaults::registeredDefaults()); }
    QVariantMap file() const { return platform::PropertyList::readFile(store.preferencesFilePath()).toMap(); }
};

} // namespace

TEST_F(PreferencesModelTest, PaneAtOpenAndPaneChanges) {
    const struct {
        qint64 stored;
        int shown;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}, {6, 6}, {7, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PreferencesModel::paneTagAtOpen(c.stored), c.shown) << c.stored;
    EXPECT_EQ(PreferencesModel::identifierOfPane(6), "Shoutcast");
    EXPECT_EQ(PreferencesModel::identifierOfPane(4), "Gantrix");

    EXPECT_FALSE(model.changePane(9));
    EXPECT_FALSE(store.containsKey(PreferencesModel::SelectedPaneKey));
    EXPECT_TRUE(file().contains("chain")) << "every pane change writes the store";
    EXPECT_TRUE(model.changePane(5));
    EXPECT_EQ(file().value(PreferencesModel::SelectedPaneKey).toInt(), 5);
}

TEST_F(PreferencesModelTest, ChainOffTakesAutoChainWithIt) {
    EXPECT_FALSE(model.chainChanged(false));
    EXPECT_FALSE(file().value("chain").toBool());
    EXPECT_FALSE(file().value("autoChain").toBool());
    // On again: auto-chain may be used but stays off.
    EXPECT_TRUE(model.chainChanged(true));
    EXPECT_TRUE(store.boolForKey("chain"));
    EXPECT_FALSE(store.boolForKey("autoChain"));
}

TEST_F(PreferencesModelTest, LevelsDuckingAndDefaults) {
    // The levels go out as amplitude ratios before the edited one is stored.
    QVariantMap posted;
    double storedWhenPosted = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        PreferencesModel::AutoInOutLevelDidChangeNotification, nullptr, [&](const platform::Notification& n) {
            posted = n.object.toMap();
            storedWhenPosted = store.doubleForKey("autoInLevel");
        });
    model.autoLevelChanged("autoInLevel", -6.0, -14.4249);
    EXPECT_NEAR(posted.value("AutoInLevel").toDouble(), 0.501, 0.001);
    EXPECT_NEAR(posted.value("AutoOutLevel").toDouble(), 0.19, 0.001);
    EXPECT_DOUBLE_EQ(storedWhenPosted, -20.0);
    EXPECT_DOUBLE_EQ(file().value("autoInLevel").toDouble(), -6.0);

    // The slider stands for 1 - level, stored in single precision.
    EXPECT_FLOAT_EQ(model.duckingSliderValue(), 0.5f);
    EXPECT_NEAR(model.duckingLevelChanged(0.75f), -12.04, 0.01);
    EXPECT_EQ(store.objectForKey("duckingLevel").typeId(), QMetaType::Float);
    EXPECT_FLOAT_EQ(store.floatForKey("duckingLevel"), 0.25f);

    // Fields in their range are stored as typed, without writing the file; others leave the stored value.
    model.savePreferences({{"playlistFadeDuration", 12.5},
                           {"presetFadeLimitFromEnd", -3},
                           {"duckInDuration", std::nan("")},
                           {"chain", 0}});
    EXPECT_DOUBLE_EQ(store.doubleForKey("playlistFadeDuration"), 12.5);
    EXPECT_DOUBLE_EQ(store.doubleForKey("presetFadeLimitFromEnd"), 5);
    EXPECT_DOUBLE_EQ(store.doubleForKey("duckInDuration"), 10);
    EXPECT_TRUE(store.boolForKey("chain")) << "only number fields are saved";
    EXPECT_DOUBLE_EQ(file().value("playlistFadeDuration").toDouble(), 30.0);

    store.setBool(true, "loop");
    store.setString("Never", "presetFadeOutMode");
    model.setDefaultValues();
    const QVariantMap written = file();
    for (const char* key : {"playlistFadeDuration", "playlistStopFadeDuration", "playlistFadeLimitFromEnd"})
        EXPECT_DOUBLE_EQ(written.value(key).toDouble(), 30.0) << key;
    for (const char* key : {"presetFadeDuration", "presetStopFadeDuration", "presetFadeLimitFromEnd"})
        EXPECT_DOUBLE_EQ(written.value(key).toDouble(), 5.0) << key;
    EXPECT_EQ(written.value("presetFadeOutMode").toString(), "Auto");
    EXPECT_DOUBLE_EQ(written.value("autoInLevel").toDouble(), -20.0);
    EXPECT_DOUBLE_EQ(written.value("autoOutLevel").toDouble(), -14.4249);
    EXPECT_DOUBLE_EQ(written.value("duckingLevel").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(written.value("duckInDuration").toDouble(), 10.0);
    EXPECT_TRUE(written.value("loop").toBool()) << "other preferences stay";
}

namespace {

struct SchedulesPaneModelTest : ::testing::Test {
    TestHome home;
    QList<std::shared_ptr<ScheduleInfo>> schedules;
    QList<SchedulesPaneModel::Output> outputs;
    QStringList events;
    SchedulesPaneModel model{schedules, [this] {
                                 SchedulesPaneModel::Hooks hooks;
                                 hooks.configuredOutputs = [this] { return outputs; };
                                 hooks.addTab = [this](const QString& id) { events << "tab " + id; };
                                 hooks.removeTab = [this](const QString& id) { events << "untab " + id; };
                                 hooks.enableTab = [this](const QString& id) { events << "enable " + id; };
                                 hooks.informationalAlert = [this](const QString& title,
                                                                   const QString& text) {
                                     events << title + " " + text;
                                 };
                                 return hooks;
                             }()};

    QVariantList stored() const {
        UserDefaults::sharedUserDefaults().synchronize();
        return UserDefaults::sharedUserDefaults().arrayForKey("schedulesInfos");
    }
};

} // namespace

TEST_F(SchedulesPaneModelTest, OneScheduleEachOutputAndAtMostEightActivated) {
    UserDefaults::installShared();
    for (int i = 1; i <= 9; ++i)
        outputs.append(SchedulesPaneModel::Output{QString("OUT-%1").arg(i), QString("Output %1").arg(i)});
    schedules << std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID("OUT-3"));
    schedules << std::make_shared<ScheduleInfo>(ScheduleInfo::withConfiguredOutputUniqueID("GONE"));
    model.addSchedulesInfosIfNeeded();
    ASSERT_EQ(model.numberOfRows(), 10) << "schedules of removed outputs stay";
    EXPECT_EQ(model.valueAt(2, "configuredOutputUniqueID").toString(), "OUT-1");
    EXPECT_EQ(model.valueAt(2, "configuredOutputName").toString(), "Output 1");
    EXPECT_EQ(stored().size(), 10);

    for (int row = 0; row < 8; ++row)
        EXPECT_TRUE(model.activateDeactivateScheduleInfo(row, true));
    EXPECT_FALSE(model.activateDeactivateScheduleInfo(8, true));
    EXPECT_EQ(events.last(), "Warning! 8 max");
    EXPECT_FALSE(model.valueAt(8, "activated").toBool());
    // An activated one activated again is no ninth.
    EXPECT_TRUE(model.activateDeactivateScheduleInfo(7, true));
    model.setValueAt(0, "activated", false);
    model.setValueAt(8, "activated", true);
    EXPECT_TRUE(model.valueAt(8, "activated").toBool());
    EXPECT_EQ(events.mid(events.size() - 2), QStringList({"untab OUT-3", "tab OUT-8"}));
    EXPECT_TRUE(stored().value(8).toMap().value("activated").toBool());

    model.setValueAt(1, "scheduleFile", "/shows/monday.txt");
    model.setValueAt(1, "configuredOutputName", "ignored");
    EXPECT_EQ(stored().value(1).toMap().value("scheduleFile").toString(), "/shows/monday.txt");

    model.removeScheduleInfoWithConfiguredOutputUniqueID("GONE");
    EXPECT_EQ(model.numberOfRows(), 9);
    EXPECT_EQ(events.last(), "untab GONE");
    outputs.append(SchedulesPaneModel::Output{"OUT-10", "Output 10"});
    model.addScheduleInfoWithConfiguredOutputUniqueID("OUT-10");
    EXPECT_EQ(model.valueAt(9, "configuredOutputName").toString(), "Output 10");
}

// A schedule that runs keeps running on the output it is moved to; one output never gets two schedules, and
// a schedule goes to configured outputs only.
TEST_F(SchedulesPaneModelTest, AMovedScheduleTakesItsTabAndRunningStateAlong) {
    UserDefaults::installShared();
    outputs = {{"OUT-1", "Desk"}, {"OUT-2", "Studio"}};
    model.addSchedulesInfosIfNeeded();
    outputs.append(SchedulesPaneModel::Output{"OUT-3", "Foyer"});
    ASSERT_TRUE(model.activateDeactivateScheduleInfo(0, true));
    schedules[0]->setEnabled(true);
    events.clear();
    model.setValueAt(0, "configuredOutputUniqueID", "OUT-3");
    EXPECT_FALSE(model.setConfiguredOutputUniqueID(1, "OUT-3"));
    EXPECT_EQ(events, QStringList({"untab OUT-1", "tab OUT-3", "enable OUT-3",
                                   "Warning! The output \"Foyer\" has a schedule already."}));
    EXPECT_EQ(model.valueAt(0, "configuredOutputName").toString(), "Foyer");
    EXPECT_EQ(model.valueAt(1, "configuredOutputUniqueID").toString(), "OUT-2");
    // No configured output has the ID: refused as a taken one is, and nothing moves.
    events.clear();
    model.setValueAt(0, "configuredOutputUniqueID", "OUT-9");
    EXPECT_EQ(events, QStringList({"Warning! No configured output has the ID \"OUT-9\"."}));
    EXPECT_EQ(model.valueAt(0, "configuredOutputUniqueID").toString(), "OUT-3");
    EXPECT_EQ(stored().value(0).toMap().value("configuredOutputUniqueID").toString(), "OUT-3");
    // An output not activated moves alone.
    events.clear();
    EXPECT_TRUE(model.setConfiguredOutputUniqueID(1, "OUT-1"));
    EXPECT_TRUE(events.isEmpty());
    model.addScheduleInfoWithConfiguredOutputUniqueID("OUT-1");
    EXPECT_EQ(model.numberOfRows(), 2);
}

TEST(SchedulesPaneFilterTest, ScheduleFilesAreTextFoldersOrFilesWithoutExtension) {
    const struct {
        const char* path;
        bool folder;
        bool enabled;
    } cases[] = {{"/s/week.TXT", false, true}, {"/s/week.rtf", false, true},
                 {"/s/week", false, true},     {"/s/week.csv", false, false},
                 {"/s/Shows.d", true, true},   {"/s/week.txt.gz", false, false}};
    for (const auto& c : cases)
        EXPECT_EQ(SchedulesPaneModel::panelShouldEnablePath(c.path, c.folder), c.enabled) << c.path;
}

TEST(MusicFoldersTest, EntriesComeFromThePreferencesAndRemovalSaves) {
    TestHome home;
    UserDefaults store(home.filePath("prefs.plist"));
    store.setArray({QVariantMap{{"musicFolderPath", "/music/a"}}, QString("junk"), QVariantMap{}},
                   "musicFoldersInfos");
    MusicFolders folders(&store);
    ASSERT_EQ(folders.count(), 2);
    EXPECT_EQ(folders.pathAt(0), "/music/a");
    EXPECT_EQ(folders.pathAt(1), "");
    EXPECT_FALSE(folders.canRemove(-1));
    EXPECT_FALSE(folders.removeEntryAtRow(5));

    EXPECT_EQ(folders.addEntry(), 2);
    folders.setPathAt(2, "/music/c");
    EXPECT_TRUE(folders.removeEntryAtRow(1));
    QVariantList saved = platform::PropertyList::readFile(store.preferencesFilePath())
                             .toMap()
                             .value("musicFoldersInfos")
                             .toList();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.value(1).toMap().value("musicFolderPath").toString(), "/music/c");

    folders.removeEntryAtRow(0);
    folders.removeEntryAtRow(0);
    EXPECT_FALSE(folders.canRemove(0));
    saved = platform::PropertyList::readFile(store.preferencesFilePath())
                .toMap()
                .value("musicFoldersInfos")
                .toList();
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_TRUE(store.containsKey("musicFoldersInfos"));
}
