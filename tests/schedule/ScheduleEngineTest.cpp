/*
 * Drives ScheduleEngine through whole playouts and compares what it asks of a playlist host, what
 * it logs and the state it ends in with literal expected values. The fixture tests run on
 * simulated time: schedule text is parsed into items, an engine receives them, and a loop ticks
 * the running engines and then moves the host's clock, which the engines read as well. The host's
 * start and finish callbacks go back to every engine of the test, so several schedules can share
 * one host. Durations have to be filled in before the text is parsed, since they also decide which
 * paths exist. The reading tests at the end work with real files, a reading thread and the Qt
 * event loop instead.
 */
#include "FakeSchedulePlaylistHost.h"

#include "common/GoneClipsPlaylist.h"
#include "common/ResidentMemory.h"
#include "common/TestHome.h"
#include "core/AsRunLog.h"
#include "core/UserDefaults.h"
#include "schedule/CPlaylistDatabase.h"
#include "schedule/LocalDateTimeParser.h"
#include "schedule/ScheduleFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The date is fixed to the day of the fixture's base time. Both strings go in with one arg call,
// which leaves %3 for the loop number: timed("10:00:40", "/p/A") gives the date, 10:00:40, /p/A
// and 0, separated by tabs.
QString timed(const char* time, const char* path, int loop = 0) {
    return QStringLiteral("2025-03-07\t%1\t%2\t%3\n").arg(time, path).arg(loop);
}
// Date and time columns stay empty, which makes the line play after the one before it instead of
// at a time of its own.
QString followOn(const char* path, int loop = 0) {
    return QStringLiteral("\t\t%1\t%2\n").arg(path).arg(loop);
}

// Members are destroyed in reverse order, so the engine goes before the delegate it was built
// with. Keep the delegate first.
struct Schedule {
    RecordingScheduleDelegate delegate;
    std::unique_ptr<ScheduleEngine> engine;
};

// Times in these tests are seconds after base, 10:00:00 UTC, so "@570.2" in a recorded call means
// 10:09:30.2. The schedules are declared after the host and the parser and are therefore destroyed
// before them, while the host that the engines' callbacks look into still exists.
struct ScheduleEngineTest : ::testing::Test {
    FakeSchedulePlaylistHost host;
    LocalDateTimeParser parser{QStringLiteral("UTC")};
    // Held by pointer so that a Schedule keeps its address when the vector grows: references
    // returned for a first schedule stay valid after a second one is added.
    std::vector<std::unique_ptr<Schedule>> schedules;
    const qint64 base = QDateTime(QDate(2025, 3, 7), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();

    // The resynchronisation test also calls this by hand, because replacing the host there drops
    // its callbacks, its clock and the origin from which recorded times count.
    void SetUp() override {
        host.originMs = host.nowMs = base;
        host.onStarted = [this] {
            for (auto& s : schedules)
                s->engine->cuedItemHasStarted();
        };
        // An engine also hears of the end of playlists that another engine started, so it has to
        // tell by the path whether the end concerns its own current item.
        host.onFinished = [this](const QString& path) {
            for (auto& s : schedules)
                s->engine->playlistDocumentHasFinished(path);
        };
    }

    // The map is looked up at the time of the call. A path that is not listed measures 0.0, with
    // no clips counted as missing.
    ScheduleEngine::DurationProvider durations() {
        return [this](const QString& path, int* missing) {
            *missing = 0;
            return host.durations.count(path) ? host.durations.at(path) : 0.0;
        };
    }

    // A zone passed in replaces the fixture's UTC parser for this text only. The skipped-hour test
    // reads Berlin times that way while the engine's clock stays in UTC.
    std::vector<ScheduleItem> items(const QString& text, const LocalDateTimeParser* zone = nullptr) {
        ScheduleItem::LineContext context;
        context.exists = [this](const QString& path) { return host.durations.count(path) > 0; };
        context.duration = durations();
        context.parser = zone ? zone : &parser;
        return ScheduleFile::readItems(text, context, ScheduleItem::DefaultDateTimeFormat).items;
    }

    // Loads the items but does not start the engine, so that a test can choose the moment itself.
    // The clock lambda reads host.nowMs at each call, which lets one assignment move the time for
    // all engines at once.
    Schedule& schedule(const QString& text, const QString& output = QStringLiteral("default")) {
        auto s = std::make_unique<Schedule>();
        s->engine = std::make_unique<ScheduleEngine>(
            host, s->delegate, output, [this] { return QDateTime::fromMSecsSinceEpoch(host.nowMs, Qt::UTC); },
            durations());
        s->engine->setScheduleItems(items(text));
        schedules.push_back(std::move(s));
        return *schedules.back();
    }

    // Jumps without ticking, for a schedule that is first looked at when part of it is already
    // over.
    void at(double seconds) { host.nowMs = base + qint64(seconds * 1000.0); }
    // Ticks every running schedule every 0.2 s from now until the time given (excluded).
    void runUntil(double seconds) { runUntilInstant(base + qint64(seconds * 1000.0)); }
    // Engines tick at the current instant before the clock moves, so runUntil(41) from 0 has its
    // last tick at 40.8 and leaves the clock at 41.0. Within a tick they are served in the order
    // of their creation, which fixes the order of calls in the expected lists. A stopped engine
    // gets no more ticks but stays in the list and still receives the host's callbacks.
    void runUntilInstant(qint64 end) {
        while (host.nowMs < end) {
            for (auto& s : schedules)
                if (s->engine->isSchedulerRunning())
                    s->engine->schedulerTimer();
            host.advanceTo(host.nowMs + ScheduleEngine::TickMilliseconds);
        }
    }
    // The spaces keep "A" from matching inside a longer name. Calls carry the last part of the
    // path, so "Show" finds those of /p1/Show and of /p2/Show.
    QStringList callsOf(const QString& name) const { return host.calls.filter(" " + name + " "); }
};

} // namespace

TEST_F(ScheduleEngineTest, AFirstTimedItemIsOpenedOnceInTheLastThirtySecondsAndStartedOnTime) {
    host.durations = {{"/p/A", 600.0}};
    Schedule& s = schedule(timed("10:00:40", "/p/A"));
    s.engine->startSchedulerAction();
    EXPECT_EQ(s.engine->statusText(), "Enabled");
    runUntil(41);
    // At 10.0 exactly 30 s remain and the item is not opened yet; the next tick, 10.2, has 29.8 s
    // left. The start at 40 falls on a tick itself, the 200th step of 0.2 s, and so is not late.
    EXPECT_EQ(host.calls, QStringList({"open A @10.2", "startAt A 0.0 @40"}));
    EXPECT_EQ(host.documentsMade, 1);
    EXPECT_EQ(s.delegate.lines,
              QStringList({"*** OFFSET : 0.000000",
                           "CScheduler:schedulerTimer: Successfully started playlist /p/A"}));
    EXPECT_EQ(s.engine->currentPlayingScheduleItemIndex(), 0);
    EXPECT_TRUE(host.docs["/p/A"].used);
    // The current playlist's window goes to the top-left corner of the free screen area, at its own size.
    EXPECT_EQ(host.frames["/p/A"], QRect(0, 25, 600, 800));
}

// The expected offsets: 600 s have passed of Long's 900; 1500 - 1200 = 300 s lie inside B; and the
// looping A, 1200 s long, is in its third pass at 2700, with 2700 - 2 * 1200 = 300. With no lead
// time left, the playlist is opened and started at the same instant.
TEST_F(ScheduleEngineTest, ResynchronisesIntoThePlaylistThatShouldBePlaying) {
    struct Case {
        const char* name;
        QString text;
        double readAt;
        QStringList calls;
        const char* offsetLine;
    } cases[] = {
        {"begun 10 min ago",
         timed("10:00:00", "/p/Long"),
         600,
         {"open Long @600", "startAt Long 600.0 @600"},
         "*** OFFSET : 600.000000"},
        {"into the follow-on",
         timed("10:00:00", "/p/A") + followOn("/p/B"),
         1500,
         {"open B @1500", "startAt B 300.0 @1500"},
         "*** OFFSET : 300.000000"},
        {"looping timed item",
         timed("10:00:00", "/p/A", 1) + followOn("/p/B"),
         2700,
         {"open A @2700", "startAt A 300.0 @2700"},
         "*** OFFSET : 300.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. Assigning in place keeps the host's address for the engines of the
        // previous case, which live until schedules is cleared. SetUp has to come after the
        // assignment to put the callbacks back, and at() after SetUp, which sets the clock to base
        // again.
        host = FakeSchedulePlaylistHost{};
        SetUp();
        schedules.clear();
        host.durations = {{"/p/Long", 900.0}, {"/p/A", 1200.0}, {"/p/B", 1800.0}};
        at(c.readAt);
        Schedule& s = schedule(c.text);
        s.engine->startSchedulerAction();
        // A minute on: the looping playlist takes all the time, so its follow-on does not even open.
        runUntil(c.readAt + 60);
        EXPECT_EQ(host.calls, c.calls);
        // value(0) gives an empty string when nothing was logged, so such a case fails on the
        // comparison instead of reading outside the list.
        EXPECT_EQ(s.delegate.lines.value(0), c.offsetLine);
    }
}

// A and B last 1200 + 600 = 1800 s, so the chain is over at 10:30. The engine starts at 10:40 and
// has nothing to play until C at 11:00.
TEST_F(ScheduleEngineTest, AChainEndingBeforeTheNextTimedItemWaitsForIt) {
    host.durations = {{"/p/A", 1200.0}, {"/p/B", 600.0}, {"/p/C", 600.0}};
    at(2400);
    Schedule& s = schedule(timed("10:00:00", "/p/A") + followOn("/p/B") + timed("11:00:00", "/p/C"));
    s.engine->startSchedulerAction();
    // Exactly one tick, at 2400.0, which is enough to resynchronise.
    runUntil(2400.2);
    // B, the last item before the gap, counts as the previous and playing one although the host
    // was not asked to open it: the calls checked below begin with C. The index goes back to -1
    // once C has started.
    EXPECT_EQ(s.engine->previousIndex(), 1);
    EXPECT_TRUE(s.engine->isPlaying(1));
    EXPECT_TRUE(s.engine->nothingToPlayWhenReadingSchedule());
    runUntil(3601);
    EXPECT_EQ(host.calls, QStringList({"open C @3570.2", "startAt C 0.0 @3600"}));
    EXPECT_EQ(s.engine->currentPlayingScheduleItemIndex(), 2);
    EXPECT_EQ(s.engine->previousIndex(), -1);
}

// Two schedules with nothing to start, ending differently. The first ended at 1200 and is started
// at 1800, so it is finished and its status stays 0. The second has no line with a time from which
// a position could be worked out, so its status becomes 1 and the disabled setting is saved
// through the delegate.
TEST_F(ScheduleEngineTest, ASchedulePastItsEndFinishesAndOneWithoutTimedItemsIsDisabled) {
    host.durations = {{"/p/A", 1200.0}, {"/p/B", 600.0}};
    at(1800);
    Schedule& finished = schedule(timed("10:00:00", "/p/A"));
    Schedule& untimed = schedule(followOn("/p/A") + followOn("/p/B"));
    finished.engine->startSchedulerAction();
    untimed.engine->startSchedulerAction();
    runUntil(1801);

    EXPECT_EQ(finished.delegate.lines, QStringList({"!CScheduler: scheduleAlreadyFinished"}));
    EXPECT_EQ(finished.delegate.alerts, QStringList({"Schedule has finished."}));
    EXPECT_EQ(finished.engine->statusText(), "Finished");
    EXPECT_EQ(finished.engine->status(), 0);
    EXPECT_TRUE(finished.engine->isFinished());
    EXPECT_FALSE(finished.engine->isSchedulerRunning());

    EXPECT_EQ(untimed.delegate.lines, QStringList({"!CScheduler:schedulerTimer: could not resynchronize."}));
    EXPECT_EQ(untimed.delegate.alerts, QStringList({"Could not resynchronize."}));
    EXPECT_EQ(untimed.engine->status(), 1);
    EXPECT_EQ(untimed.delegate.savedEnabled, QList<bool>({false}));
    EXPECT_EQ(untimed.engine->statusText(), "Disabled");
    EXPECT_TRUE(host.calls.isEmpty());
}

// A would end at 60, so B opens at 30.2 with 29.8 s left and starts at 57, three seconds before
// that end. B's own 60 s count from there and end at 117, not 120; with no item after it, it plays
// to its end.
TEST_F(ScheduleEngineTest, AFollowOnOpensUnderThirtySecondsStartsAtTheFadeAndTheLastOneFinishes) {
    host.durations = {{"/p/A", 60.0}, {"/p/B", 60.0}};
    Schedule& s = schedule(timed("10:00:00", "/p/A") + followOn("/p/B"));
    s.engine->startSchedulerAction();
    runUntil(120);
    // A is closed as B starts, though it has not reached its end.
    EXPECT_EQ(host.calls, QStringList({"open A @0", "startAt A 0.0 @0", "open B @30.2", "startClip B @57",
                                       "requestClose A @57", "requestClose B @117"}));
    EXPECT_EQ(
        s.delegate.lines,
        QStringList({"*** OFFSET : 0.000000", "CScheduler:schedulerTimer: Successfully started playlist /p/A",
                     "$$$ Successfully opened playlist /p/B (For scheduled Item at Index: 1)",
                     "CScheduler:schedulerTimer: Successfully started playlist /p/B",
                     "Finish playing last scheduled playlist."}));
    EXPECT_EQ(s.engine->statusText(), "Finished");
    EXPECT_FALSE(s.engine->isSchedulerRunning());
    // The window of the next playlist waits to the right of the current one.
    EXPECT_EQ(host.frames["/p/B"], QRect(0, 25, 600, 800));
}

// The first item fails at 300, halfway through its slot of 600 s. The second schedule, on its own
// output, shows that neither the failure nor the later start of B disturbs a neighbour.
TEST_F(ScheduleEngineTest, APlaylistThatCannotOpenIsSkippedAndTheScheduleGoesOnWithTheNextItems) {
    host.durations = {{"/p/A", 600.0}, {"/p/B", 600.0}, {"/p/C", 900.0}};
    host.unopenable = {"/p/A"};
    at(300);
    Schedule& s = schedule(timed("10:00:00", "/p/A") + followOn("/p/B"), "out1");
    Schedule& other = schedule(timed("10:00:00", "/p/C"), "out2");
    s.engine->startSchedulerAction();
    other.engine->startSchedulerAction();
    runUntil(601);
    // B keeps its place in the schedule: opened 30 s and started 3 s before A's slot ends.
    EXPECT_EQ(host.calls, QStringList({"open! A @300", "open C @300", "startAt C 300.0 @300", "open B @570.2",
                                       "startClip B @597"}));
    // About 1500 ticks pass between 300 and 601, yet the failure is logged once and "open! A" is
    // recorded once: the skipped item is not tried again on the following ticks.
    EXPECT_EQ(s.delegate.lines.filter("Could not open").size(), 1);
    EXPECT_TRUE(s.delegate.lines.contains("!CScheduler:schedulerTimer: Could not open the playlist /p/A"));
    EXPECT_TRUE(s.engine->scheduleItems()[0].shouldBeSkipped());
    EXPECT_EQ(s.engine->currentPlayingScheduleItemIndex(), 1);
    EXPECT_EQ(host.docs["/p/B"].output, "out1");
    EXPECT_EQ(other.engine->currentPlayingScheduleItemIndex(), 0);
    EXPECT_TRUE(host.isPlaying("/p/C"));
}

TEST_F(ScheduleEngineTest, OnlyTheSchedulesOwnPlayingPlaylistIsTakenOver) {
    host.durations = {{"/p/X", 900.0}, {"/p/Y", 900.0}, {"/p/Z", 600.0}};
    // Kept in a variable because the same text is parsed a second time further down.
    const QString textOne = timed("10:00:00", "/p/X") + followOn("/p/Z");
    Schedule& one = schedule(textOne, "out1");
    Schedule& two = schedule(timed("10:00:00", "/p/Y"), "out2");
    one.engine->startSchedulerAction();
    runUntil(300);
    // Another output's schedule starts its own playlist rather than taking over the one playing.
    two.engine->startSchedulerAction();
    runUntil(300.2);
    EXPECT_EQ(callsOf("Y"), QStringList({"open Y @300", "startAt Y 300.0 @300"}));
    EXPECT_EQ(two.engine->currentPlayingScheduleItemIndex(), 0);

    // Read again while its playlist plays, schedule one takes it over with its window, so the follow-on
    // starts at the end of it.
    one.engine->stopSchedulerTimer();
    // These items are parsed afresh, so the marks of the earlier start are not in them. That X is
    // still opened and started just once in the calls below shows that the engine took over the
    // running playlist. Its end stays at 900, which puts Z's opening at 870.2 and its start at
    // 897.
    one.engine->setScheduleItems(items(textOne));
    one.engine->startScheduler();
    runUntil(900);
    EXPECT_EQ(callsOf("X"), QStringList({"open X @0", "startAt X 0.0 @0", "requestClose X @897"}));
    EXPECT_EQ(callsOf("Z"), QStringList({"open Z @870.2", "startClip Z @897"}));
}

// A schedule moved to another output while its playlist plays: the schedule on the new output takes the
// playlist over where it plays, without starting it again, and plays what follows on its own output.
TEST_F(ScheduleEngineTest, AScheduleMovedToAnotherOutputTakesOverItsPlaylistOnAir) {
    host.durations = {{"/p/X", 900.0}, {"/p/Z", 600.0}};
    const QString text = timed("10:00:00", "/p/X") + followOn("/p/Z");
    Schedule& before = schedule(text, "out1");
    before.engine->startSchedulerAction();
    runUntil(300);
    // From here on runUntil ticks just the second engine, so what is asked of the host on later
    // ticks comes from there.
    before.engine->stopScheduler();
    Schedule& moved = schedule(text, "out2");
    moved.engine->startSchedulerAction();
    runUntil(600);
    EXPECT_EQ(host.docs["/p/X"].output, "out1");
    EXPECT_TRUE(host.docs["/p/X"].used);
    runUntil(900);
    EXPECT_EQ(callsOf("X"), QStringList({"open X @0", "startAt X 0.0 @0", "requestClose X @897"}));
    EXPECT_EQ(callsOf("Z"), QStringList({"open Z @870.2", "startClip Z @897"}));
    EXPECT_EQ(host.docs["/p/Z"].output, "out2");
    EXPECT_EQ(moved.engine->currentPlayingScheduleItemIndex(), 1);
}

// A start in the hour that the clocks skip at the start of daylight saving (Berlin, 02:30 on 30 March):
// the schedule loads, says so in the as-run log, and plays the line when that hour is over, at 03:00.
TEST_F(ScheduleEngineTest, AStartInTheSkippedHourPlaysWhenTheHourIsOver) {
    const LocalDateTimeParser berlin(QStringLiteral("Europe/Berlin"));
    // Night starts at 00:30 UTC and would last until 02:30 UTC, so it is still playing when Gap is
    // due and has to give way to it.
    host.durations = {{"/p/Night", 7200.0}, {"/p/Gap", 600.0}, {"/p/Morning", 600.0}};
    // Berlin's clocks go from 02:00 to 03:00 at 01:00 UTC that day. So 01:30 is 00:30 UTC, 02:30
    // matches no instant, and 04:00 is 02:00 UTC.
    const auto utc = [](int hour, int minute) {
        return QDateTime(QDate(2025, 3, 30), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
    };
    host.originMs = host.nowMs = utc(0, 29); // 01:29 winter time
    Schedule& s = schedule(QString(), "out1");
    // The items go in through finishedReadingSchedule rather than setScheduleItems, and the as-run
    // line about the moved start is expected right after that call, before the scheduler is
    // started.
    s.engine->finishedReadingSchedule(items("2025-03-30\t01:30:00\t/p/Night\t0\n"
                                            "2025-03-30\t02:30:00\t/p/Gap\t0\n"
                                            "2025-03-30\t04:00:00\t/p/Morning\t0\n",
                                            &berlin));
    ASSERT_EQ(s.engine->scheduleItems().size(), 3u);
    EXPECT_TRUE(s.delegate.lines.contains("!CScheduler: the start at line 2 names a local time that does not "
                                          "exist (daylight saving begins); it plays at 2025-03-30 03:00:00."))
        << s.delegate.lines.join("\n").toStdString();
    s.engine->startSchedulerAction();
    EXPECT_EQ(s.engine->statusText(), "Enabled");
    runUntilInstant(utc(1, 0) - 1000); // 02:59:59 on the clocks that skip to 03:00
    // The filter matches startAt and startClip alike but not the opening, which is rightly there
    // already: less than 30 s remain.
    EXPECT_TRUE(callsOf("Gap").filter("start").isEmpty()) << host.calls.join(", ").toStdString();
    runUntilInstant(utc(1, 1));
    EXPECT_EQ(callsOf("Gap").filter("start").size(), 1) << host.calls.join(", ").toStdString();
    EXPECT_EQ(s.engine->currentPlayingScheduleItemIndex(), 1);
}

// B ends at 60 and the host reports that to both engines. An engine that took any finished path
// for its own would stop here with half of A still to play.
TEST_F(ScheduleEngineTest, OnlyTheCurrentItemsOwnPlaylistEndFinishesTheSchedule) {
    host.durations = {{"/p/A", 120.0}, {"/p/B", 60.0}};
    Schedule& one = schedule(timed("10:00:00", "/p/A"), "out1");
    Schedule& two = schedule(timed("10:00:00", "/p/B"), "out2");
    one.engine->startSchedulerAction();
    two.engine->startSchedulerAction();
    runUntil(61);
    EXPECT_FALSE(two.engine->isSchedulerRunning());
    EXPECT_TRUE(two.delegate.lines.contains("Finish playing last scheduled playlist."));
    EXPECT_TRUE(one.engine->isSchedulerRunning());
    EXPECT_TRUE(host.isPlaying("/p/A"));
    EXPECT_TRUE(host.docs["/p/A"].used);
    EXPECT_TRUE(callsOf("A").filter("requestClose").isEmpty());
    runUntil(121);
    EXPECT_FALSE(one.engine->isSchedulerRunning());
    // As the last item, A plays its full 120 s; the three-second lead applies when a follow-on is
    // waiting.
    EXPECT_EQ(callsOf("A").filter("requestClose"), QStringList({"requestClose A @120"}));
}

// A ends at 60 while the next item is due at 300, so the playlist has to be released without the
// schedule counting as finished. The other schedule's playlist ends at the same time, and that one
// does finish.
TEST_F(ScheduleEngineTest, TheFirstItemIsReleasedWhenItFinishesLikeAnyOther) {
    host.durations = {{"/p/A", 60.0}, {"/p/B", 60.0}};
    Schedule& s = schedule(timed("10:00:00", "/p/A") + timed("10:05:00", "/p/B"), "out1");
    Schedule& other = schedule(timed("10:00:00", "/p/B"), "out2");
    s.engine->startSchedulerAction();
    runUntil(1);
    EXPECT_TRUE(host.docs["/p/A"].used);
    EXPECT_TRUE(s.engine->scheduleItems()[0].alreadyStarted());
    runUntil(61);
    EXPECT_FALSE(host.docs["/p/A"].used);
    EXPECT_TRUE(s.engine->isSchedulerRunning());
    EXPECT_FALSE(other.engine->isSchedulerRunning());
}

// The two files share a name and differ in their folder, so whether to close the old one has to be
// decided by the full path. The second file starts at 597 and would end at 1197, which makes the
// third line due at 1194.
TEST_F(ScheduleEngineTest, ThePlayingItemIsClosedWhenTheNextOneIsAnotherFileOfTheSameName) {
    host.durations = {{"/p1/Show", 600.0}, {"/p2/Show", 600.0}};
    Schedule& s = schedule(timed("10:00:00", "/p1/Show") + followOn("/p2/Show") + followOn("/p2/Show"));
    s.engine->startSchedulerAction();
    runUntil(598);
    EXPECT_EQ(callsOf("Show").filter("requestClose"), QStringList({"requestClose Show @597"}));
    EXPECT_FALSE(host.isOpen("/p1/Show"));
    EXPECT_TRUE(host.isPlaying("/p2/Show"));
    EXPECT_EQ(s.engine->currentPlayingScheduleItemIndex(), 1);
    // The same file goes on playing: started again, never closed in between.
    runUntil(1195);
    EXPECT_EQ(callsOf("Show").filter("startClip"),
              QStringList({"startClip Show @597", "startClip Show @1194"}));
    // This count covers both files of the name, so it is still the close of the first one at 597.
    EXPECT_EQ(callsOf("Show").filter("requestClose").size(), 1);
    EXPECT_TRUE(host.isPlaying("/p2/Show"));
    EXPECT_EQ(s.engine->currentPlayingScheduleItemIndex(), 2);
}

// B is due 10 s after the start, already inside the 30 s, so it opens on the tick after A has
// started. It starts at its own time, 10, and not three seconds before, and A is closed with 590 s
// left.
TEST_F(ScheduleEngineTest, ATimedItemClosesTheOtherPlaylistStillPlaying) {
    host.durations = {{"/p/A", 600.0}, {"/p/B", 600.0}};
    Schedule& s = schedule(timed("10:00:00", "/p/A") + timed("10:00:10", "/p/B"));
    s.engine->startSchedulerAction();
    runUntil(11);
    EXPECT_EQ(host.calls, QStringList({"open A @0", "startAt A 0.0 @0", "open B @0.2", "startClip B @10",
                                       "requestClose A @10"}));
    EXPECT_EQ(s.engine->currentPlayingScheduleItemIndex(), 1);
    EXPECT_TRUE(s.engine->scheduleItems()[1].alreadyStarted());
}

// B is due at 90, so it opens at 60.2, and with no clip to play it is closed on the same tick. The
// run goes on to 100, past the due time, to show that no start follows.
TEST_F(ScheduleEngineTest, APlaylistWithEveryClipOfflineIsClosedAndPassedOver) {
    host.durations = {{"/p/A", 60.0}, {"/p/B", 60.0}};
    host.allOffline = {"/p/B"};
    Schedule& s = schedule(timed("10:00:00", "/p/A") + timed("10:01:30", "/p/B"));
    s.engine->startSchedulerAction();
    runUntil(100);
    EXPECT_EQ(callsOf("B"), QStringList({"open B @60.2", "requestClose B @60.2"}));
    EXPECT_TRUE(s.engine->scheduleItems()[1].shouldBeSkipped());
    EXPECT_TRUE(s.delegate.lines.filter("/p/B").isEmpty());
}

TEST(ScheduleEngineReading, AFileIsReadOnAThreadRefusedOnAnOrderFaultAndDisabledWhenUnreadable) {
    TestHome home;
    FakeSchedulePlaylistHost host;
    // Empty files are enough: the durations come from the function given to the engine, which
    // answers 600 s for each.
    for (const char* name : {"A.ombrelplaylist", "B.ombrelplaylist"}) {
        QFile playlist(home.filePath(name));
        ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    }
    // The QFile is closed when the lambda returns, so the data is written out before an engine
    // opens the path.
    const auto write = [&](const char* name, const QByteArray& data) {
        QFile file(home.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return file.fileName();
    };
    const QString good =
        write("good.txt", "2030-03-07\t10:00:00\tA.ombrelplaylist\t0\n\t\tB.ombrelplaylist\t1\n");
    const QString faulty =
        write("faulty.txt",
              "2030-03-07\t10:00:00\tA.ombrelplaylist\t0\n\n2030-03-07\t10:00:00\tB.ombrelplaylist\t0");
    // The byte 0xFF cannot occur in UTF-8 text. Although the fields before it are well formed, no
    // item is loaded.
    const QString unreadable = write("unreadable.txt", "2030-03-07\t10:00:00\tA.ombrelplaylist\t0\xff\n");

    struct Case {
        QString file;
        size_t items;
        int status;
        QString alert;
    } cases[] = {
        {good, 2, 0, {}},
        {faulty, 0, 0,
         "Error reading the schedule file: The schedule file you are trying to read presents at least one "
         "date and/or time inconsistency at line 3. Therefore it has not been loaded. Please verify the "
         "Schedule file and try again."},
        {unreadable, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        RecordingScheduleDelegate delegate;
        delegate.file = c.file;
        ScheduleEngine engine(host, delegate, "default", {}, [](const QString&, int*) { return 600.0; });
        engine.startSchedulerAction();
        // The main thread's events have to be processed while the file is read on another thread.
        // The deadline of 10 s turns a reading that hangs into failed checks instead of a test
        // that does not end.
        const QDeadlineTimer deadline(10000);
        while (engine.isReadingSchedule() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(engine.scheduleItems().size(), c.items);
        EXPECT_EQ(engine.status(), c.status);
        EXPECT_EQ(delegate.alerts, c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        // A schedule refused for its order leaves the scheduler running with no items and status
        // 0; the unreadable one switches it off.
        EXPECT_EQ(engine.isSchedulerRunning(), c.status == 0);
        // The check on the count also keeps index 1 inside the list. The relative name has become
        // a full path in the test's home, the folder that holds the schedule file.
        if (c.items > 0) {
            EXPECT_EQ(engine.scheduleItems()[1].playlistURLString(), home.filePath("B.ombrelplaylist"));
            EXPECT_TRUE(engine.scheduleItems()[1].shouldLoop());
        }
        if (c.status == 1)
            EXPECT_EQ(delegate.savedEnabled, QList<bool>({false}));
    }
}

// A reading thread stuck measuring a playlist (on a share that stops answering) is abandoned when its
// engine goes, as at quit: nothing waits for it past a bound, and what it finds later reaches no one.
TEST(ScheduleEngineReading, AnEngineGoesWithoutWaitingForAStuckMeasurement) {
    TestHome home;
    FakeSchedulePlaylistHost host;
    QFile playlist(home.filePath("A.ombrelplaylist"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    QFile schedule(home.filePath("schedule.txt"));
    ASSERT_TRUE(schedule.open(QIODevice::WriteOnly));
    schedule.write("2030-03-07\t10:00:00\tA.ombrelplaylist\t0\n\t\tA.ombrelplaylist\t0\n");
    schedule.close();
    // The answer has to be declared before the future, whose initialiser uses it. Both flags are
    // atomic because the reading thread sets them and the main thread polls them.
    struct Measurement {
        std::promise<void> answer;
        std::shared_future<void> answered = answer.get_future().share();
        std::atomic<bool> started{false}, ended{false};
    };
    // Shared with the measuring function by value: the abandoned thread may still use it after the
    // engine is gone, and even after this test has returned on a failed assertion.
    const auto measurement = std::make_shared<Measurement>();
    struct Delegate : RecordingScheduleDelegate {
        int reports = 0;
        void readProgressDidChange(double) override { ++reports; }
        void readingDidFinish() override { ++reports; }
    } delegate;
    delegate.file = schedule.fileName();
    auto engine = std::make_unique<ScheduleEngine>(host, delegate, "default", ScheduleEngine::Clock(),
                                                   [measurement](const QString&, int*) {
                                                       // From here the reading thread is known to be inside
                                                       // the measurement, and it stays there until the
                                                       // promise is answered.
                                                       measurement->started = true;
                                                       measurement->answered.wait();
                                                       measurement->ended = true;
                                                       return 600.0;
                                                   });
    engine->startSchedulerAction();
    const QDeadlineTimer started(10000);
    while (!measurement->started && !started.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(measurement->started);

    // Should the engine wait after all, the watchdog lets the measurement end, and the test fails.
    std::promise<void> engineGone;
    // Add no ASSERT between here and the join: it returns from the function, and destroying a
    // std::thread that is still joinable ends the whole program.
    std::thread watchdog([measurement, gone = engineGone.get_future()] {
        if (gone.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            measurement->answer.set_value();
    });
    // Delivers the reports already queued, so that they count as made before the engine went.
    QCoreApplication::processEvents();
    const int reportsBefore = delegate.reports;
    engine.reset();
    // The measurement ends only when its promise is answered, and up to here the watchdog alone
    // can do that. The flag being set therefore means that the engine held on until the 20 s were
    // over.
    const bool waited = measurement->ended;
    engineGone.set_value();
    watchdog.join();
    EXPECT_FALSE(waited) << "the engine waited for the measurement";
    // A promise takes one value and a second set_value throws, so it is answered here only if the
    // watchdog has not done it.
    if (!waited)
        measurement->answer.set_value();
    const QDeadlineTimer ended(10000);
    while (!measurement->ended && !ended.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The flag is set just before the measurement returns. The pause gives the thread time to post
    // whatever it would report, and the next call would deliver it.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.reports, reportsBefore) << "the abandoned reading reports to no one";
}

// The measurement of a schedule's playlist ends with its engine, as at quit: a follow-on line names a
// playlist of 100,000 clips whose files are gone, and the engine goes while the file is read and while its
// clips are looked at. Nothing of the measurement is logged after the engine has gone (the stop line the
// program writes then is the day's last), it holds the duration cache no longer, and the cache keeps no
// duration of part of the playlist.
TEST(ScheduleEngineReading, TheMeasurementEndsWithItsEngine) {
    TestHome home;
    const QString logs = home.filePath("Logs");
    ASSERT_TRUE(QDir().mkpath(logs));
    // Logging is switched on and pointed into the test's home, so that the lines can be read back
    // from there.
    UserDefaults& defaults = UserDefaults::installShared();
    defaults.setBool(true, "generateLogFile");
    defaults.setString(logs, "As Run Logs Folder Path");
    const QString playlist = home.filePath("Gone.ombrelplaylist");
    ASSERT_TRUE(goneclips::writePlaylist(playlist, 100000));
    const QString schedule = home.filePath("schedule.txt");
    {
        QFile file(schedule);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("\t\t%1\t0\n").arg(playlist).toUtf8());
    }
    // Puts together every file in the folder, so the name given to the day's log does not matter.
    const auto logText = [&] {
        QString text;
        for (const QString& name : QDir(logs).entryList(QDir::Files)) {
            QFile file(QDir(logs).filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    };
    FakeSchedulePlaylistHost host;
    // The first round destroys the engine right after the reading was started. The second waits
    // until the log names a missing clip, so the measurement is certainly under way.
    for (const bool whileItsClipsAreLookedAt : {false, true}) {
        SCOPED_TRACE(whileItsClipsAreLookedAt ? "while its clips are looked at" : "while the file is read");
        // Lines left from the first round would satisfy the second round's wait at once.
        for (const QString& name : QDir(logs).entryList(QDir::Files))
            QFile::remove(QDir(logs).filePath(name));
        // Each round has a cache of its own, held by this variable and by the shared slot. Both
        // let go of it further down, so an owner that remains after that can only be the
        // measurement.
        auto database = std::make_shared<CPlaylistDatabase>(home.filePath("Playlist Database.xml"));
        CPlaylistDatabase::setShared(database);
        RecordingScheduleDelegate delegate;
        delegate.file = schedule;
        auto engine = std::make_unique<ScheduleEngine>(host, delegate, "default");
        engine->startReadingSchedule(schedule);
        if (whileItsClipsAreLookedAt) {
            const QDeadlineTimer deadline(60000);
            while (!logText().contains("is missing in playlist") && !deadline.hasExpired())
                QThread::msleep(5);
            ASSERT_TRUE(logText().contains("is missing in playlist"));
        }
        QElapsedTimer going;
        going.start();
        engine.reset();
        const qint64 goneAfter = going.elapsed();
        // Written directly after the engine has gone, so that a line from a measurement still at
        // work would land behind it.
        AsRunLog::shared().writeStringToLog("STOPPED", false);
        EXPECT_FALSE(database->knownPlaylists().contains(playlist)) << "part of the playlist was kept";
        const std::weak_ptr<CPlaylistDatabase> cache = database;
        CPlaylistDatabase::setShared(nullptr);
        database.reset();
        EXPECT_TRUE(cache.expired()) << "the measurement outlived its engine";
        EXPECT_LT(goneAfter, 3000) << "the engine waited its whole bound";
        const QStringList lines = logText().split("\r\n", Qt::SkipEmptyParts);
        const auto stopLine = std::find_if(
            lines.begin(), lines.end(), [](const QString& line) { return line.endsWith("\t\tSTOPPED\t"); });
        // With the stop line last, the distance to the end is 1 and the difference 0; each line
        // after it adds one.
        ASSERT_NE(stopLine, lines.end());
        EXPECT_EQ(lines.end() - stopLine - 1, 0) << "lines written after the stop line";
    }
}

// A schedule of nothing but empty lines, megabytes of them, is read while the program stays with its
// operator: the main thread never stalls behind the reading's progress, a key pressed every 200 ms (an event
// from another thread, as the display's input is) is handled at once, memory stays near the file's size,
// the progress shown still reaches the last line, and an engine that goes in the middle of a reading leaves
// nothing behind that keeps the main thread busy.
TEST(ScheduleEngineReading, AFileOfEmptyLinesNeitherStallsTheMainThreadNorHoldsUpAPress) {
    TestHome home;
    FakeSchedulePlaylistHost host;
#ifdef __SANITIZE_ADDRESS__
    // That build reads some twenty times slower.
    constexpr qint64 DefaultMegabytes = 1;
#else
    constexpr qint64 DefaultMegabytes = 4;
#endif
    // The variable allows larger trials without a rebuild. Shifting by 20 turns megabytes into
    // bytes, and since a line is a single byte, 4 MB make 4,194,304 lines.
    const qint64 megabytes = qEnvironmentVariableIsSet("OMBREL_EMPTY_SCHEDULE_MB")
                                 ? qEnvironmentVariableIntValue("OMBREL_EMPTY_SCHEDULE_MB")
                                 : DefaultMegabytes;
    const QString schedule = home.filePath("schedule.txt");
    {
        QFile file(schedule);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(megabytes << 20, '\n')), megabytes << 20);
    }
    // The schedule is read twice and the second reading is cut off, so only the first end is kept:
    // a later one must not replace the ratio checked below.
    struct Delegate : RecordingScheduleDelegate {
        int reports = 0;
        double last = 0;
        // At the end of the first reading.
        std::optional<double> shownAtTheEnd;
        void readProgressDidChange(double ratio) override {
            ++reports;
            last = ratio;
        }
        void readingDidFinish() override {
            if (!shownAtTheEnd)
                shownAtTheEnd = last;
        }
    };
    // The main thread's longest wait between two ticks of a 10 ms timer.
    QElapsedTimer sinceTick;
    // restart() returns the time since the previous tick and begins anew. A free main thread gives
    // about 10 ms, and a stretch without event handling shows up in full.
    qint64 longestStall = 0;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    // Presses come from another thread every 200 ms, each timed from when it was made to when it is handled.
    QObject presses;
    std::atomic<bool> pressing{true};
    qint64 latestPress = 0;
    int pressed = 0;
    QElapsedTimer clock;
    clock.start();
    // As with any std::thread, no ASSERT may return from the test before the join below. The clock
    // is started before the thread exists, and after that both sides just read it.
    std::thread keyboard([&] {
        while (pressing) {
            QThread::msleep(200);
            const qint64 made = clock.elapsed();
            QMetaObject::invokeMethod(
                &presses,
                [&, made] {
                    latestPress = std::max(latestPress, clock.elapsed() - made);
                    ++pressed;
                },
                Qt::QueuedConnection);
        }
    });
    // Taken before the engine exists, so that the peak counts what the reading adds and not what
    // the test program already held.
    const qint64 residentBefore = residentBytes();
    resetPeakResidentBytes();
    Delegate delegate;
    delegate.file = schedule;
    auto engine = std::make_unique<ScheduleEngine>(host, delegate, "default", ScheduleEngine::Clock(),
                                                   [](const QString&, int*) { return 600.0; });
    // Has to run before the timer does, since the first tick already measures against it.
    sinceTick.start();
    watchdog.start(10);
    engine->startReadingSchedule(schedule);
    // One deadline of 120 s covers both readings.
    const QDeadlineTimer deadline(120000);
    while (engine->isReadingSchedule() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    // The bound checked below is six times the file plus 64 MB, so 6 * 4 + 64 = 88 MB for a file
    // of 4 MB.
    const qint64 peak = peakResidentBytes() - residentBefore;
    const qint64 readIn = clock.elapsed();
    const int reports = delegate.reports;

    // Read again, and the engine goes halfway, as at a quit.
    engine->startReadingSchedule(schedule);
    // The reset runs from the event loop, in the middle of the time the first reading took, and
    // the loop below ends when it finds the pointer empty.
    QTimer::singleShot(readIn / 2, [&] { engine.reset(); });
    while (engine && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QElapsedTimer drained;
    drained.start();
    // Whatever the engine left queued for the main thread is handled in this call, so its length
    // shows the size of the backlog.
    QCoreApplication::processEvents();
    const qint64 drainedIn = drained.elapsed();
    watchdog.stop();
    // The thread looks at the flag once per press, so the join can take some 200 ms. After it no
    // press can be added, and the last processEvents handles one still queued, which then counts
    // in the figures.
    pressing = false;
    keyboard.join();
    QCoreApplication::processEvents();

    // Printed ahead of the checks, so the measured values are there for a failing run too.
    std::printf("%lld MB of empty lines: read in %.1f s, %d progress reports, the main thread's longest "
                "stall %lld ms, the latest of %d presses %lld ms late, peak %lld MB above the start, the "
                "queue left at the engine's end drained in %lld ms\n",
                megabytes, readIn / 1000.0, reports, longestStall, pressed, latestPress, peak >> 20,
                drainedIn);
    // An ASSERT, because the next line dereferences the optional, which stays empty if the first
    // reading did not finish.
    ASSERT_TRUE(delegate.shownAtTheEnd);
    EXPECT_GE(*delegate.shownAtTheEnd, 0.99) << "the progress shown stopped short";
    EXPECT_LT(longestStall, 500);
    EXPECT_LT(latestPress, 500);
    // With no press at all the latest delay would be 0 and its check would pass without having
    // measured anything.
    EXPECT_GT(pressed, 0);
#ifndef __SANITIZE_ADDRESS__
    // The bytes read, their text, and the text the main thread checks first. The address sanitizer's
    // allocator keeps what was freed and holds shadow memory besides: there the fuzz target's oracle,
    // which counts what is allocated, stands for this.
    EXPECT_LT(peak, 6 * (megabytes << 20) + (64 << 20));
#endif
    EXPECT_LT(drainedIn, 100);
}
