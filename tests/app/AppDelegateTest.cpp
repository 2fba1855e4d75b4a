#include "VirtualDevices.h"
#include "common/TestHome.h"

#include "app/AppDelegate.h"
#include "app/ApplicationMenu.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "audio/AUOutputController.h"
#include "audio/AudioDevicesController.h"
#include "clips/SoundClip.h"
#include "common/AudioFixtures.h"
#include "common/PlainOutput.h"
#include "core/AsRunLog.h"
#include "core/UserDefaults.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/PropertyList.h"
#include "platform/ScriptedAlerts.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistWindowController.h"
#include "schedule/CPlaylistDatabase.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleViewController.h"
#include "schedule/ScheduleWindowController.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty. Splitting that on newlines still gives one element,
// so a missing log shows up as a wrong line count.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString dataFolder() {
    return QDir::home().filePath("Velmoria Ombrel Data");
}
// The name is worked out from the current date at each call, so the lines a test looks for must
// have been logged on the same day.
QString asRunFile() {
    return QDir(dataFolder()).filePath("Logs/" + AsRunLog::fileNameForDate(QDate::currentDate()));
}

// Comparing the whole list checks order, and also that no step was missed, repeated or added.
struct Trace {
    QStringList steps;
    void operator()(const QString& step) { steps << step; }
};

// A real schedule window controller underneath: each override records its step first and then
// calls the base, so the schedules really change state and any step recorded by the base call
// comes after.
struct RecordingSchedules : ScheduleWindowController {
    // Not owned, and written to even in the destructor, so the Trace must outlive this window.
    Trace* trace;
    explicit RecordingSchedules(Trace* t) : trace(t) {}
    // Its reading threads measure playlists in the cache, so it must go first.
    ~RecordingSchedules() override {
        (*trace)(CPlaylistDatabase::shared() ? "schedule window gone (cache kept)" : "schedule window gone");
    }
    void enableScheduleWithConfiguredOutputUniqueID(const QString& id) override {
        (*trace)("schedule enable " + id);
        ScheduleWindowController::enableScheduleWithConfiguredOutputUniqueID(id);
    }
    void disableAllSchedules() override {
        (*trace)("disable all");
        ScheduleWindowController::disableAllSchedules();
    }
    void enableButtonPushedForAllSchedule() override {
        (*trace)("enable all");
        ScheduleWindowController::enableButtonPushedForAllSchedule();
    }
};

// Creates nothing but the schedule window. Where a step depends on something that must already
// exist, the recorded text says whether it did, so a wrong order changes the string as well as its
// position in the list.
struct FakeComponents : AppDelegateComponents {
    Trace* trace;
    explicit FakeComponents(Trace* t) : trace(t) {}
    void createAudioDevicesController() override { (*trace)("devices"); }
    void createMusicFoldersViewController() override {
        (*trace)(CPlaylistDatabase::shared() ? "music folders (cache ready)" : "music folders");
    }
    void createPrelistenController() override { (*trace)("prelisten controller"); }
    void initializeMIDIBindingsFromPreferences() override { (*trace)("MIDI bindings"); }
    void createLearnMIDIViewController() override { (*trace)("learn popover"); }
    void bindStreamDeck(AppDelegate&) override {
        (*trace)(VelmoriaOmbrelDocumentController::shared() ? "stream deck (documents ready)"
                                                            : "stream deck");
    }
    // The longer text needs both the data folder and today's as-run file. With logging off there
    // is no such file, and the plain "clip database" is recorded.
    void openClipInfoDatabase(const QString& folder) override {
        (*trace)(QFileInfo(folder).isDir() && QFileInfo::exists(asRunFile())
                     ? "clip database (folders, start line)"
                     : "clip database");
    }
    void resumePlayback() override { (*trace)("resume playback"); }
    void openNewDocumentIfNeeded() override { (*trace)("new document check"); }
    ScheduleWindowController* makeScheduleWindowController() override {
        (*trace)("schedule window");
        return new RecordingSchedules(trace);
    }
    // The "?" matches no expected step, so a quit without an as-run file for today fails the
    // comparison.
    void closeStreamDeck() override { (*trace)(QFileInfo::exists(asRunFile()) ? "stream deck close" : "?"); }
    // The clip database goes here: the documents, whose analysers store into it, are gone by then.
    void releaseComponents() override {
        (*trace)(VelmoriaOmbrelDocumentController::shared() ? "release others"
                                                            : "release others (documents gone)");
    }
};

struct FakeOutputs : ConfiguredOutputs {
    Trace* trace;
    explicit FakeOutputs(Trace* t) : trace(t) {}
    void initializeOutputsFromPreferences() override { (*trace)("outputs"); }
    // Records whether the preferences were already closed when the outputs were let go.
    void releaseOutputs() override {
        (*trace)(UserDefaults::sharedUserDefaults().isClosed() ? "release outputs (preferences written)"
                                                               : "release outputs");
    }
    // Knows OUT-1 alone. Another ID gives nullopt, which lets a test describe a schedule whose
    // output no longer exists.
    std::optional<QString> nameOfOutputWithUniqueID(const QString& id) const override {
        return id == "OUT-1" ? std::optional<QString>("Main") : std::nullopt;
    }
};

// Members are destroyed in reverse order and after those of a derived fixture, so the trace is
// still there when a delegate held by a test or by QuitTest goes away.
struct AppDelegateTest : ::testing::Test {
    TestHome home;
    Trace trace;

    // A failed ASSERT leaves this helper but not the calling test, which is marked as failed and
    // carries on.
    void writePreferences(const QVariantMap& values) {
        ASSERT_TRUE(platform::PropertyList::writeFile(UserDefaults::defaultPreferencesFilePath(), values));
    }
    // Both fakes get the same Trace, so component and output steps are interleaved in the order
    // they really happen.
    std::unique_ptr<AppDelegate> makeDelegate() {
        return std::make_unique<AppDelegate>(std::make_unique<FakeComponents>(&trace),
                                             std::make_unique<FakeOutputs>(&trace));
    }
    static void launch(AppDelegate& delegate) {
        delegate.awakeFromNib();
        delegate.applicationWillFinishLaunching();
        delegate.applicationDidFinishLaunching();
        // Handles events already posted, so that work the launch left to the event loop is done
        // before the test looks.
        QCoreApplication::processEvents();
    }
};

} // namespace

// Two schedules are stored as activated but only OUT-1 as enabled, so a single "schedule enable"
// step is expected. OUT-2 is also unknown to the fake outputs, which is why its stored name comes
// out empty.
TEST_F(AppDelegateTest, LaunchAndQuitRunInTheirOrder) {
    writePreferences(
        {{"generateLogFile", true},
         {"startUpAction", "Resume Playback"},
         {"schedulesInfos",
          QVariantList{
              QVariantMap{{"configuredOutputUniqueID", "OUT-1"}, {"activated", true}, {"enabled", true}},
              QVariantMap{{"configuredOutputUniqueID", "OUT-2"}, {"activated", true}, {"enabled", false}}}}});
    auto delegate = makeDelegate();
    // The static accessor finds the delegate as soon as it is constructed, before any launch step.
    EXPECT_EQ(AppDelegate::safeApplicationDelegate(), delegate.get());
    launch(*delegate);
    EXPECT_EQ(trace.steps, QStringList({"devices", "music folders (cache ready)", "prelisten controller",
                                        "MIDI bindings", "learn popover", "stream deck (documents ready)",
                                        "clip database (folders, start line)", "outputs", "schedule window",
                                        "schedule enable OUT-1", "resume playback", "new document check"}));
    for (const char* folder : {"MusicFolders", "PlaybackPositions", "Database", "Logs"})
        EXPECT_TRUE(QFileInfo(QDir(dataFolder()).filePath(folder)).isDir()) << folder;
    ASSERT_EQ(delegate->schedulesInfos().size(), 2);
    EXPECT_EQ(delegate->schedulesInfos()[0]->storedConfiguredOutputName(), "Main");
    EXPECT_EQ(delegate->schedulesInfos()[1]->storedConfiguredOutputName(), "");

    // Drops the launch steps so that the next comparison covers the quit alone.
    trace.steps.clear();
    delegate->applicationWillTerminate();
    // The order carries the rules: preferences are written before outputs are released, the
    // schedule window goes while the playlist cache still exists, and the documents are gone
    // before the other components.
    EXPECT_EQ(trace.steps,
              QStringList({"stream deck close", "release outputs (preferences written)",
                           "schedule window gone (cache kept)", "release others (documents gone)"}));
    // The cache outlives the schedule window but not the quit, and its file is on disk afterwards.
    EXPECT_EQ(CPlaylistDatabase::shared(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(QDir(dataFolder()).filePath("Playlist Database.xml")));

    // The stop line is the day's last.
    const QList<QByteArray> lines = readFile(asRunFile()).split('\n');
    // Two lines that each end in a newline split into three parts, the last one empty:
    // "A\r\nB\r\n" gives "A\r", "B\r" and "". The ASSERT also keeps the indexing below within
    // bounds.
    ASSERT_EQ(lines.size(), 3);
    // Comparing the end alone leaves the text ahead of the two tabs free to vary between runs.
    EXPECT_TRUE(
        lines[0].endsWith("\t\t********** VELMORIA OMBREL STARTED v." OMBREL_VERSION " **********\t\r"));
    EXPECT_TRUE(
        lines[1].endsWith("\t\t********** VELMORIA OMBREL STOPPED v." OMBREL_VERSION " **********\t\r"));
    EXPECT_TRUE(lines[2].isEmpty());

    // Read back from disk, so this checks what the quit wrote and not what is held in memory.
    const QVariantMap saved =
        platform::PropertyList::readFile(UserDefaults::defaultPreferencesFilePath()).toMap();
    EXPECT_EQ(saved.value("generateLogFile"), true);
    EXPECT_TRUE(saved.contains("autoOutLevel")) << "the registered defaults are written too";
}

// No preferences are written beforehand, so the registered defaults decide everything here.
TEST_F(AppDelegateTest, FirstLaunchWritesNoAsRunLineAndStartsNoSchedule) {
    auto delegate = makeDelegate();
    launch(*delegate);
    // contains() matches whole entries, so this looks for exactly "schedule window" and not for
    // longer steps that begin with it.
    EXPECT_FALSE(trace.steps.contains("schedule window"));
    EXPECT_FALSE(trace.steps.contains("resume playback")) << "the default start-up action is a new playlist";
    EXPECT_TRUE(trace.steps.endsWith("new document check"));
    EXPECT_TRUE(QFileInfo(QDir(dataFolder()).filePath("Logs")).isDir());
    EXPECT_TRUE(QDir(QDir(dataFolder()).filePath("Logs")).isEmpty()) << "generateLogFile is off by default";
    delegate->applicationWillTerminate();
    EXPECT_TRUE(QFileInfo::exists(UserDefaults::defaultPreferencesFilePath()));
}

namespace {

// A document whose playing state is a plain flag, so the quit question can be provoked without
// audio.
class PlayingDocument : public platform::Document {
public:
    bool playing = false;
    QByteArray dataOfType(const QString&, QString*) const override { return "x"; }
    bool readFromData(const QByteArray&, const QString&, QString*) override { return true; }
    bool isPlayingForOperator() const override { return playing; }
};

// The delegate is built in a member initializer, which works because the base fixture's trace
// already exists by then. The lifecycle is declared after the delegate whose raw pointer it is
// given, so it is destroyed first.
struct QuitTest : AppDelegateTest {
    std::unique_ptr<AppDelegate> delegate = makeDelegate();
    platform::ApplicationLifecycle lifecycle;
    int exits = 0;
    PlayingDocument* document = nullptr;
    void SetUp() override {
        launch(*delegate);
        lifecycle.setDelegate(delegate.get());
        // Replaces the real exit with a counter, otherwise a successful terminate would end the
        // test process.
        lifecycle.setExitFunction([this](int) { ++exits; });
        // The fixture keeps a bare pointer and never deletes the document. The document controller
        // goes away during a quit, so do not use this pointer after a terminate that succeeded.
        document = new PlayingDocument;
        delegate->documentController()->addDocument(document);
    }
};

} // namespace

// Each block has its own script of answers, so its count of questions starts at zero. The second
// block quits from the state the cancel left behind.
TEST_F(QuitTest, APlayingDocumentIsAskedAboutOnceAndCancelKeepsRunning) {
    document->playing = true;
    {
        platform::ScriptedAlerts alerts({"Cancel"});
        EXPECT_FALSE(lifecycle.terminate());
        ASSERT_EQ(alerts.asked().size(), 1);
        EXPECT_EQ(alerts.asked()[0].messageText, "Warning !");
        EXPECT_EQ(alerts.asked()[0].buttonTitles, QStringList({"Cancel", "Stop Playback"}));
        // A cancel has to take the quitting state back, since the application goes on running.
        EXPECT_FALSE(delegate->documentController()->isQuitting());
        EXPECT_EQ(exits, 0);
    }
    {
        platform::ScriptedAlerts alerts({"Stop Playback"});
        EXPECT_TRUE(lifecycle.terminate());
        EXPECT_EQ(alerts.asked().size(), 1) << "the application controller does not ask again";
        EXPECT_EQ(exits, 1);
    }
}

TEST_F(QuitTest, PlaybackTheOperatorDidNotStartRaisesNoQuestion) {
    // A playlist the scheduler plays, on an output of its own.
    VirtualDevices devices({{"Virtual:QuitNull", "Null Output", 0, 2, 48000, 256, true}});
    AudioDevicesController inventory;
    auto output = makePlainOutput("OUT", inventory, "Virtual:QuitNull");
    ASSERT_NE(output, nullptr);
    // The lambda captures the local output by reference, so the lookup must be cleared before this
    // test returns.
    PlaylistApplicationHost::setOutputLookup(
        [&](const QString& id) { return id == "OUT" ? output : std::shared_ptr<AUOutputController>(); });
    const QString tone = home.filePath("tone.wav");
    // 48000 * 20 is 960000 frames, 20 seconds at 48000 Hz. This matches the durations set on the
    // clip and is long enough for it to be still playing when the quit is requested.
    ASSERT_TRUE(audiofixtures::writeWav(tone, 48000, 1, 48000 * 20, [](int, int64_t) { return 0.1f; }));
    auto clip = std::make_shared<SoundClip>();
    clip->setMediaFilePath(tone);
    clip->setTitle("Tone");
    clip->setValidationStatus(SoundClip::Valid);
    clip->setMediaDurationInSeconds(20);
    clip->setDurationInSeconds(20);
    clip->setVolume(1.0);
    auto* playlist = new PlaylistDocument;
    playlist->insertSoundClip(clip, 0);
    playlist->setConfiguredOutputUniqueID("OUT");
    delegate->documentController()->addDocument(playlist);
    playlist->makeWindowControllers();
    // This flag is what separates the case from playback started by the operator, and it is set
    // before playback starts.
    playlist->setIsUsedByTheScheduler(true);
    ASSERT_TRUE(playlist->startPlaybackAtAbsolutePosition(0, false, true));
    ASSERT_TRUE(playlist->playlistWindowController()->isPlaying()) << "the rule is seen only while it plays";

    // No answers are scripted because no question is expected. The fixture's own document is also
    // open, but its playing flag is still false.
    platform::ScriptedAlerts alerts;
    EXPECT_TRUE(lifecycle.terminate()) << "a scheduled playlist does not count as playing";
    EXPECT_TRUE(alerts.asked().isEmpty());
    EXPECT_EQ(exits, 1);
    output->stop();
    // Removes the lookup, which refers to a local variable about to go out of scope.
    PlaylistApplicationHost::setOutputLookup({});
}

// The document is changed but not yet playing, so the one question in the first attempt can only
// be about saving, and Cancel answers that.
TEST_F(QuitTest, ACancelledUnsavedReviewStillAsksAboutPlaybackNextTime) {
    document->updateChangeCount(platform::Document::ChangeType::Done);
    {
        platform::ScriptedAlerts alerts({"Cancel"});
        EXPECT_FALSE(lifecycle.terminate());
        EXPECT_EQ(alerts.asked().size(), 1) << "the save question";
        EXPECT_FALSE(delegate->documentController()->isQuitting());
    }
    // Playing is switched on only now. If the cancelled attempt had left the controller believing
    // that playback was already dealt with, no question would come and the count below would be 0.
    document->playing = true;
    platform::ScriptedAlerts alerts({"Cancel"});
    // Asked straight of the controller, as the platform's quit without a review would.
    EXPECT_EQ(delegate->applicationShouldTerminate(), platform::ApplicationDelegate::TerminateReply::Cancel);
    EXPECT_EQ(alerts.asked().size(), 1);
}

// The stored schedule is needed because a launch without one creates no schedule window, and the
// menu would have no current tab to act on.
TEST_F(AppDelegateTest, TheSchedulesMenuReachesAllSchedulesAndTheCurrentOne) {
    writePreferences({{"schedulesInfos",
                       QVariantList{QVariantMap{
                           {"configuredOutputUniqueID", "OUT-1"}, {"activated", true}, {"enabled", true}}}}});
    auto delegate = makeDelegate();
    launch(*delegate);
    ApplicationMenu menu(*delegate);
    // Made without a parent, so the unique_ptr owns the bar.
    std::unique_ptr<QMenuBar> bar(menu.makeMenuBar(nullptr));
    QMenu* schedules = nullptr;
    for (QAction* item : bar->actions())
        if (item->text() == "Schedules")
            schedules = item->menu();
    ASSERT_NE(schedules, nullptr);
    QStringList names;
    for (QAction* item : schedules->actions())
        names << item->objectName();
    // The empty name is the entry between the two groups, the items for the current schedule and
    // those for all schedules.
    EXPECT_EQ(names, QStringList({"readSchedule", "enableDisableSchedule", "", "enableAllSchedules",
                                  "disableAllSchedules"}));

    trace.steps.clear();
    menu.action("disableAllSchedules")->trigger();
    menu.action("enableAllSchedules")->trigger();
    EXPECT_EQ(trace.steps, QStringList({"disable all", "enable all"}));

    // The item names and switches the schedule of the current tab.
    ScheduleViewController* current = delegate->scheduleWindowController()->scheduleViewController("OUT-1");
    ASSERT_NE(current, nullptr);
    int switched = 0;
    // Counts triggers of the tab's own item, so a count of 1 shows that the menu bar's item passes
    // its click on once.
    QObject::connect(current->enableDisableMenuItem(), &QAction::triggered, [&] { ++switched; });
    // The menu is never opened on screen, so the signal is sent by hand. The enabled state and
    // text are checked after it, as they would be on opening.
    emit schedules->aboutToShow();
    EXPECT_TRUE(menu.action("enableDisableSchedule")->isEnabled());
    EXPECT_EQ(menu.action("enableDisableSchedule")->text(), current->enableDisableMenuItem()->text());
    menu.action("enableDisableSchedule")->trigger();
    EXPECT_EQ(switched, 1);
    // The schedule window is destroyed during this call, so the pointer to the current tab must
    // not be used afterwards.
    delegate->applicationWillTerminate();
}
