/*
 * Plays a list of playlists by the clock. A worker thread parses the schedule file and hands the
 * items to the engine's own thread, where the scheduling state lives. A tick either works out
 * which item belongs on air now, when mScheduledIndex is -1, or looks past the current item for
 * the next one to open ahead of time and start. mCurrentIndex is the item on air and
 * mScheduledIndex the one that should be; closing the old playlist relies on the two differing for
 * a moment. mStatus is 0 when enabled and 1 when disabled, and a finished reading starts the timer
 * only if it is not 1.
 */
#include "ScheduleEngine.h"

#include "CPlaylistDatabase.h"
#include "ScheduleFile.h"
#include "SchedulePlaylistHost.h"

#include "playlist/PlaylistMeasurement.h"

#include "platform/RegularFile.h"

#include <QFileInfo>

#include <cmath>

namespace {
// Only a regular file within the bound is read: a FIFO or a device named as the schedule counts as
// unreadable, and never holds up the main thread.
std::optional<QString> readText(const QString& path) {
    // The result is empty both when the file cannot be read and when its bytes do not decode;
    // callers treat the two alike.
    const auto data = platform::readRegularFile(path, ScheduleFile::MaximumFileBytes);
    return data ? ScheduleFile::decode(*data) : std::nullopt;
}

const QString SuccessfullyOpened =
    QStringLiteral("CScheduler:schedulerTimer: Successfully opened playlist %1");
const QString SuccessfullyStarted =
    QStringLiteral("CScheduler:schedulerTimer: Successfully started playlist %1");
const QString CouldNotOpen = QStringLiteral("CScheduler:schedulerTimer: Could not open the playlist %1");
const QString CouldNotStart = QStringLiteral("CScheduler:schedulerTimer: Could not start the playlist %1");
const QString VerifyMessage = QStringLiteral("Please verify the schedule file and try again.");
} // namespace

// An empty clock falls back to the system time in UTC. An empty duration provider stays empty and
// is replaced at each reading. mMeasurement is made here already because stopReadingSchedule and
// endReading call it without a null check, even before the first reading.
ScheduleEngine::ScheduleEngine(SchedulePlaylistHost& host, Delegate& delegate,
                               QString configuredOutputUniqueID, Clock clock, DurationProvider durations,
                               QObject* parent)
    : QObject(parent), mHost(host), mDelegate(delegate),
      mConfiguredOutputUniqueID(std::move(configuredOutputUniqueID)),
      mClock(clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); }),
      mDurations(std::move(durations)), mMeasurement(std::make_shared<PlaylistMeasurement>()) {}

// Waits for the reading thread for ReaderEndWait at most, so a slow disk cannot hold up the exit.
// A thread that is still busy is detached; it can outlive the engine because it works on its own
// copies and shared pointers, and endReading has already cleared its way back to the engine.
ScheduleEngine::~ScheduleEngine() {
    endReading();
    if (!mReadThread.joinable())
        return;
    bool ended = false;
    {
        // The wait releases the mutex while it sleeps, so the thread can still get through post
        // and finish. mReader is set whenever mReadThread is joinable, as startReadingSchedule
        // makes both.
        std::unique_lock lock(mReader->mutex);
        ended = mReader->ended.wait_for(lock, ReaderEndWait, [this] { return mReader->finished; });
    }
    if (ended)
        mReadThread.join();
    else
        mReadThread.detach();
}

// Only raises the stop flag. The thread still posts its result, so finishedReadingSchedule runs
// and clears mIsReadingSchedule.
void ScheduleEngine::stopReadingSchedule() {
    mMeasurement->stop();
}

// For the end of the engine, not for a mere cancel. Once Reader::engine is null, posted work is
// dropped, so finishedReadingSchedule does not run for a reading in progress and
// mIsReadingSchedule stays set.
void ScheduleEngine::endReading() {
    mMeasurement->stop();
    if (!mReader)
        return;
    std::lock_guard lock(mReader->mutex);
    mReader->engine = nullptr;
}

// Positive before the start and negative after it: at 10:00:00 an item due at 10:00:05 gives 5.0,
// and at 10:02:00 it gives -115.0. An item without a start date gives 0.0, which looks like due
// now, so callers check hasStartDateTime first.
double ScheduleEngine::secondsUntilStart(const ScheduleItem& item) const {
    const auto start = item.startDate();
    return start ? double(mClock().msecsTo(*start)) / 1000.0 : 0.0;
}

void ScheduleEngine::log(const QString& line, bool isProblem) {
    mDelegate.writeStringToLog(line, isProblem);
}

void ScheduleEngine::logAndConsole(const QString& line, bool isProblem) {
    mDelegate.writeStringToLog(line, isProblem);
    mDelegate.writeToConsole(line);
}

void ScheduleEngine::setStatusText(const QString& text) {
    mStatusText = text;
    mDelegate.stateDidChange();
}

void ScheduleEngine::showEnabledState() {
    mShowsEnabledState = true;
    setStatusText(QStringLiteral("Enabled"));
}

void ScheduleEngine::showDisabledState() {
    mShowsEnabledState = false;
    setStatusText(QStringLiteral("Disabled"));
}

// Reading

void ScheduleEngine::readSchedule() {
    log(QStringLiteral("Re-read schedule"), false);
    startReadingSchedule(mDelegate.scheduleFile());
}

// A second request during a reading is dropped. The file is read here once just to learn whether
// it can be, so that an unreadable one disables the schedule at once and the callers can see it in
// mStatus; the thread then reads it again for its content.
void ScheduleEngine::startReadingSchedule(const QString& path) {
    mNothingToPlay = false;
    if (mIsReadingSchedule)
        return;
    if (!readText(path)) {
        mDelegate.setReadError(true);
        stopScheduler();
        mStatus = 1;
        mDelegate.setEnabledAndSave(false);
        return;
    }
    mDelegate.setReadError(false);
    mMeasurement = std::make_shared<PlaylistMeasurement>();
    mIsReadingSchedule = true;
    // No tick may run while the list is about to be replaced. finishedReadingSchedule starts the
    // timer again through startScheduler, which would return early if the timer were still marked
    // as running.
    stopSchedulerTimer();
    mDelegate.readingDidStart();
    // This hardly waits: mIsReadingSchedule is cleared by work the old thread posts as its last
    // step before finish, so its parsing is over by now. Assigning to a joinable std::thread would
    // end the program.
    if (mReadThread.joinable())
        mReadThread.join();
    mReader = std::make_shared<Reader>();
    mReader->engine = this;

    ScheduleItem::LineContext context;
    context.scheduleFolder = QFileInfo(path).absolutePath();
    context.exists = [](const QString& playlist) { return QFileInfo::exists(playlist); };
    // The cache measures under this reading's measurement, which the engine stops when it goes.
    context.duration =
        mDurations
            ? mDurations
            : DurationProvider([measurement = mMeasurement](const QString& playlist, int* missing) {
                  // A stopped reading touches nothing shared: the program may be ending around it.
                  if (measurement->isStopped())
                      return 0.0;
                  // The application makes the cache at launch, before any schedule.
                  const std::shared_ptr<CPlaylistDatabase> database = CPlaylistDatabase::shared();
                  return database ? database->playlistDuration(playlist, missing, measurement.get()) : 0.0;
              });
    // Asked here because the delegate belongs to this thread; the worker gets a copy.
    const QString format = mDelegate.dateTimeFormat();
    // The lambda captures no pointer to the engine. Its one way back is the Reader, which the
    // engine can cut off at any time.
    mReadThread = std::thread([path, context, format, measurement = mMeasurement, reader = mReader] {
        const auto text = readText(path);
        // The file passed the first check but may have gone since. An empty list is still handed
        // over, so that the reading ends properly and mIsReadingSchedule is cleared.
        if (!text) {
            reader->post([path](ScheduleEngine& engine) {
                engine.log(QStringLiteral("ZIRV: schedule text at URL: %1 cannot be read!").arg(path), true);
                engine.finishedReadingSchedule({});
            });
            reader->finish();
            return;
        }
        auto result = ScheduleFile::readItems(*text, context, format, measurement->stopFlag(),
                                              [&reader](double ratio) { reader->reportProgress(ratio); });
        // The work travels as a std::function, which must be copyable. With the list behind a
        // shared pointer, copies of the work share one list, and it can still be moved out at the
        // end.
        auto items = std::make_shared<std::vector<ScheduleItem>>(std::move(result.items));
        const int faultLine = result.orderFaultLine;
        // While the alert is open mIsReadingSchedule is still true, so a request to read again is
        // ignored until the list has been handed over.
        reader->post([items, faultLine](ScheduleEngine& engine) {
            // The alert is shown here rather than from the thread, so that nothing ever waits across
            // threads; the list is handed over once it is dismissed, as before.
            if (faultLine > 0)
                engine.mDelegate.showWarningAlert(
                    QStringLiteral("Error reading the schedule file"),
                    QStringLiteral("The schedule file you are trying to read presents at least one date "
                                   "and/or time inconsistency at line %1. Therefore it has not been loaded. "
                                   "Please verify the Schedule file and try again.")
                        .arg(faultLine));
            engine.finishedReadingSchedule(std::move(*items));
        });
        reader->finish();
    });
}

void ScheduleEngine::Reader::post(std::function<void(ScheduleEngine&)> work) {
    std::lock_guard lock(mutex);
    // Posting only queues: the engine, kept alive by the lock until it has left, runs the work later on
    // its own thread, unless it has let the reading go by then (a quit), or never once it is gone.
    if (engine)
        QMetaObject::invokeMethod(
            engine,
            [reader = shared_from_this(), work = std::move(work)] {
                // The pointer is fetched under the lock but the work runs without it. Work can
                // last as long as an alert stays open, and finish and endReading need the same
                // mutex. The engine cannot vanish in between, since this runs on its own thread.
                ScheduleEngine* target = nullptr;
                {
                    std::lock_guard lock(reader->mutex);
                    target = reader->engine;
                }
                if (target)
                    work(*target);
            },
            Qt::QueuedConnection);
}

// The ratio is taken when the engine gets to the work, not when it is posted, so a busy main
// thread shows the progress of that moment. A post is made only when progress.report asks for one.
void ScheduleEngine::Reader::reportProgress(double ratio) {
    if (progress.report(ratio))
        post([reader = shared_from_this()](ScheduleEngine& engine) {
            engine.mDelegate.readProgressDidChange(reader->progress.take());
        });
}

void ScheduleEngine::Reader::finish() {
    {
        // The flag is set under the mutex the destructor waits with; otherwise the destructor
        // could test it just before the change and then miss the wake-up.
        std::lock_guard lock(mutex);
        finished = true;
    }
    ended.notify_all();
}

// Runs on the engine's thread for a good, a faulty and an unreadable file alike. An empty list
// still starts the scheduler, and the first tick then finds nothing to resynchronize with and
// disables the schedule.
void ScheduleEngine::finishedReadingSchedule(std::vector<ScheduleItem> items) {
    mItems = std::move(items);
    for (const ScheduleItem& item : mItems)
        if (!item.startMovedTo().isEmpty())
            log(QStringLiteral("CScheduler: the start at line %1 names a local time that does not exist "
                               "(daylight saving begins); it plays at %2.")
                    .arg(item.lineNumber())
                    .arg(item.startMovedTo()),
                true);
    emit itemsDidChange();
    mDelegate.redrawTable();
    mIsReadingSchedule = false;
    mDelegate.readingDidFinish();
    mDelegate.raiseWindow();
    // The schedule may have been disabled during the reading; the new list is then shown but not
    // played.
    if (mStatus != 1)
        startScheduler();
}

// Enabling and disabling

void ScheduleEngine::startSchedulerAction() {
    // Set before the reading, because finishedReadingSchedule starts the timer only when the
    // status is not 1. An unreadable file sets it back to 1 before this method returns.
    mStatus = 0;
    showEnabledState();
    if (mItems.empty())
        startReadingSchedule(mDelegate.scheduleFile());
    else
        startScheduler();
}

// With the indices at -1 the first tick works out from the clock what should be on air, rather
// than carrying on from an earlier run.
void ScheduleEngine::startScheduler() {
    if (mTimerRunning)
        return;
    mCurrentIndex = mScheduledIndex = mPreviousIndex = -1;
    mStatus = 0;
    cuedItemHasStarted();
    resetAllDocumentsButOne(-1);
    mDelegate.raiseWindow();
    startSchedulerTimer();
    // timerDidChange calls out to the delegate, which could have stopped the timer again by now.
    if (!mTimerRunning)
        showDisabledState();
}

// Leaves mStatus alone: callers that disable the schedule set it to 1 afterwards. Without that, a
// reading that finishes later would start the scheduler again.
void ScheduleEngine::stopScheduler() {
    setAllPlaylistsNotUsedByTheScheduler();
    if (mTimerRunning)
        stopSchedulerTimer();
    mCurrentIndex = mScheduledIndex = mPreviousIndex = -1;
    mDelegate.updateTable(-1);
    showDisabledState();
}

void ScheduleEngine::startSchedulerTimer() {
    if (mTimerRunning)
        return;
    mTimerRunning = true;
    mDelegate.timerDidChange(true);
}

// The indices are reset even when the timer is already stopped, so the next run begins with a
// resynchronization.
void ScheduleEngine::stopSchedulerTimer() {
    mCurrentIndex = mScheduledIndex = -1;
    if (!mTimerRunning)
        return;
    mTimerRunning = false;
    mDelegate.timerDidChange(false);
}

void ScheduleEngine::enableDisableButtonPushed() {
    // Kept before acting, since both branches change mStatus.
    const bool wasDisabled = mStatus == 1;
    if (wasDisabled) {
        startSchedulerAction();
    } else {
        stopScheduler();
        mStatus = 1;
    }
    // What the schedule ended in: an unreadable file leaves it off.
    mDelegate.setEnabledAndSave(wasDisabled && mStatus == 0);
}

void ScheduleEngine::enableSchedule() {
    if (mStatus != 1)
        return;
    startSchedulerAction();
    mDelegate.setEnabledAndSave(mStatus == 0);
}

void ScheduleEngine::disableSchedule() {
    if (mStatus != 0)
        return;
    stopScheduler();
    mStatus = 1;
    mDelegate.setEnabledAndSave(false);
}

// The tick

void ScheduleEngine::schedulerTimer() {
    if (mScheduledIndex == -1) {
        cuedItemHasStarted();
        double offset = 0.0;
        switch (findIndexOfItemWeShouldBePlaying(&offset)) {
        case ShouldPlay: {
            mIsFinished = false;
            setStatusText(QStringLiteral("Enabled"));
            const int k = mScheduledIndex;
            ScheduleItem& item = mItems[size_t(k)];
            const QString path = item.playlistURLString();
            // Only item k's own playlist is taken over as it plays: on this schedule's output, or on another
            // one when no schedule drives it (this schedule was moved to another output while it played):
            // what is on air is never started again.
            const bool adopt = !mNothingToPlay && mHost.isOpen(path) && mHost.isPlaying(path) &&
                               (mHost.configuredOutputUniqueID(path) == mConfiguredOutputUniqueID ||
                                !mHost.isUsedByTheScheduler(path));
            // Sets by hand what opening and starting would have set, so later ticks treat the item
            // as theirs. After a wait for a start time mNothingToPlay is set, and the item is then
            // started at its offset even if its playlist already plays; the next reading clears
            // the flag.
            if (adopt) {
                item.holdWindowController();
                item.setAlreadyOpened(true);
                item.setAlreadyStarted(mHost, true);
                mCurrentIndex = k;
                mDelegate.updateTable(k);
                positionDocumentAsCurrent(k);
                resetAllDocumentsButOne(k);
                mCuedItemHasStarted = true;
            } else {
                playWithOffset(offset);
            }
            break;
        }
        case NothingToResynchronise:
            log(QStringLiteral("CScheduler:schedulerTimer: could not resynchronize."), true);
            // Stopped before the alert: the timer would fire again under the modal alert.
            stopScheduler();
            mStatus = 1;
            mDelegate.setEnabledAndSave(false);
            mDelegate.showInformationalAlert(QStringLiteral("Could not resynchronize."), VerifyMessage);
            break;
        case NothingToPlay:
            mNothingToPlay = true;
            break;
        // mStatus stays 0, so a finished schedule still counts as enabled and the next push of the
        // button disables it. The timer is stopped before the alert for the same reason as above.
        case AlreadyFinished:
            stopSchedulerTimer();
            mIsFinished = true;
            setStatusText(QStringLiteral("Finished"));
            log(QStringLiteral("CScheduler: scheduleAlreadyFinished"), true);
            mDelegate.showInformationalAlert(QStringLiteral("Schedule has finished."), VerifyMessage);
            break;
        }
        return;
    }
    if (mCuedItemHasStarted) {
        if (mPreviousIndex != -1) {
            mPreviousIndex = -1;
            mDelegate.redrawTable();
        }
        // Timed items go first. If one starts here, mCurrentIndex has moved on, and the second
        // call then looks at what follows the new item.
        findAndStartNextTimedEvent();
        findAndStartNextEvent();
    }
}

void ScheduleEngine::preOpen(int index) {
    ScheduleItem& item = mItems[size_t(index)];
    if (secondsUntilStart(item) < LookAheadSeconds && !item.alreadyOpened() && !item.shouldBeSkipped())
        item.openScheduledPlaylistWithConfiguredOutputUniqueID(mHost, mConfiguredOutputUniqueID);
}

// Needs timed items in ascending order, because the scan stops at the first one in the future. It
// takes the last timed item already due and walks on through the untimed ones after it, using up
// their durations. On ShouldPlay it sets mScheduledIndex and the offset in seconds; the other
// results leave both untouched.
int ScheduleEngine::findIndexOfItemWeShouldBePlaying(double* offset) {
    if (mItems.empty())
        return NothingToResynchronise;
    int last = -1;
    int first = -1;
    bool anyTimed = false;
    for (int i = 0; i < int(mItems.size()); ++i) {
        if (!mItems[size_t(i)].hasStartDateTime())
            continue;
        anyTimed = true;
        if (secondsUntilStart(mItems[size_t(i)]) <= 0.0) {
            last = i;
        } else {
            first = i;
            break;
        }
    }
    if (!anyTimed)
        return NothingToResynchronise;
    // Nothing is due yet. The item before the first start is marked once for the table, and the
    // first playlist is opened when its start comes within LookAheadSeconds.
    if (last == -1) {
        if (mPreviousIndex == -1) {
            mPreviousIndex = first - 1;
            mDelegate.redrawTable();
        }
        preOpen(first);
        return NothingToPlay;
    }
    int k = last;
    double o = -secondsUntilStart(mItems[size_t(k)]);
    // Example: a timed item of 600 s began 720 s ago and an untimed one of 300 s follows. 720 is
    // more than 600, so 120 is left for the second item, which should be playing at 120 s. A
    // looping item ends the walk, since nothing untimed can follow it.
    while (o > mItems[size_t(k)].duration()) {
        if (mItems[size_t(k)].shouldLoop())
            break;
        if (k == int(mItems.size()) - 1)
            return AlreadyFinished;
        // The gap before a timed item is silence: its start time decides, not the end of the item
        // before.
        if (mItems[size_t(k) + 1].hasStartDateTime()) {
            if (mPreviousIndex == -1) {
                mPreviousIndex = k;
                mDelegate.redrawTable();
            }
            preOpen(k + 1);
            return NothingToPlay;
        }
        o -= mItems[size_t(k)].duration();
        ++k;
    }
    const double duration = mItems[size_t(k)].duration();
    // Brings the offset into one round of the loop: 1500 s into a 600 s loop gives 300. An exact
    // multiple such as 1200 gives 600 rather than 0, just as an offset of 600 is left as it is.
    // The test for a positive duration keeps fmod from dividing by zero.
    if (mItems[size_t(k)].shouldLoop() && duration > 0.0 && o > duration) {
        o = std::fmod(o, duration);
        if (o == 0.0)
            o = duration;
    }
    mScheduledIndex = k;
    if (offset)
        *offset = o;
    mDelegate.writeToConsole(QStringLiteral("shouldPlay: %1").arg(k));
    return ShouldPlay;
}

bool ScheduleEngine::openItem(int index) {
    return mItems[size_t(index)].openScheduledPlaylistWithConfiguredOutputUniqueID(mHost,
                                                                                   mConfiguredOutputUniqueID);
}

// Starts the item found by the resynchronization partway through. On success it becomes the
// current item; on failure it still does, but marked as skipped.
void ScheduleEngine::playWithOffset(double offset) {
    logAndConsole(QString::asprintf("*** OFFSET : %f", offset), false);
    const int k = mScheduledIndex;
    if (!validIndex(k))
        return;
    ScheduleItem& item = mItems[size_t(k)];
    QString outcome;
    bool failed = true;
    if (!openItem(k)) {
        outcome = CouldNotOpen;
    } else if (item.startScheduledPlaylistAtPosition(mHost, offset, false)) {
        mCurrentIndex = mScheduledIndex;
        mDelegate.updateTable(mCurrentIndex);
        outcome = SuccessfullyStarted;
        failed = false;
    } else {
        outcome = CouldNotStart;
    }
    logAndConsole(outcome.arg(item.playlistURLString()), failed);
    if (failed) {
        // Passed over from now on; as the current item it lets the look-aheads reach the items after it
        // instead of stalling the schedule on a retry that cannot succeed.
        item.setShouldBeSkipped(true);
        // The moment the item would have ended had it played: with 600 s of duration and an offset
        // of 120 s, 480 s from now. currentPlayingDocumentRemainingTime counts down to it.
        mFailedCurrentItemEnd = mClock().addMSecs(qint64((item.duration() - offset) * 1000.0));
        mCurrentIndex = k;
        mCuedItemHasStarted = true;
        mDelegate.updateTable(k);
    }
}

void ScheduleEngine::didStartItem(int index) {
    logAndConsole(SuccessfullyStarted.arg(mItems[size_t(index)].playlistURLString()), false);
    // The start notification came from inside the start, while this item was not yet the one that should
    // play: only now is the item on air another one, to be closed unless it is the same playlist.
    mScheduledIndex = index;
    closePlayingItemIfNeeded();
    mCurrentIndex = index;
    mCuedItemHasStarted = true;
    mPreviousIndex = -1;
    mDelegate.redrawTable();
    mDelegate.updateTable(index);
    positionDocumentAsCurrent(index);
    // The document before is free again, unless it is the very playlist that now plays.
    if (index >= 1 &&
        mItems[size_t(index) - 1].playlistURLString() != mItems[size_t(index)].playlistURLString())
        mItems[size_t(index) - 1].setIsUsedByTheScheduler(mHost, false);
}

// On failure the indices stay as they are, so the item on air remains the current one and is not
// closed.
void ScheduleEngine::startItem(int index) {
    ScheduleItem& item = mItems[size_t(index)];
    const auto result = item.startScheduledPlaylist(mHost);
    if (result == ScheduleItem::StartResult::Started) {
        didStartItem(index);
        return;
    }
    const QString path = item.playlistURLString();
    if (result == ScheduleItem::StartResult::NoOnlineClip)
        logAndConsole(QStringLiteral("No online clip found in playlist '%1'").arg(path), true);
    logAndConsole(CouldNotStart.arg(path), true);
}

// Handles just the first timed item after the current one that is inside the look-ahead, passing
// over untimed ones on the way. A timed item starts at its time whatever the current one still has
// left, even if that one loops.
void ScheduleEngine::findAndStartNextTimedEvent() {
    for (int i = mCurrentIndex + 1; i < int(mItems.size()); ++i) {
        ScheduleItem& item = mItems[size_t(i)];
        if (!item.hasStartDateTime() || item.shouldBeSkipped() || secondsUntilStart(item) >= LookAheadSeconds)
            continue;
        const QString path = item.playlistURLString();
        if (!item.alreadyOpened()) {
            if (openItem(i)) {
                // A playlist that follows itself shares one window with the item on air, which
                // must not be moved.
                if (validIndex(mCurrentIndex) && mItems[size_t(mCurrentIndex)].playlistURLString() != path)
                    positionDocumentAsNext(i);
                logAndConsole(SuccessfullyOpened.arg(path), false);
            } else {
                mDelegate.writeToConsole(CouldNotOpen.arg(path));
            }
        }
        if (secondsUntilStart(item) > 0.0 || item.alreadyStarted())
            return;
        startItem(i);
        return;
    }
}

// Starts the untimed item that follows on from the current one. It stops at the first timed item,
// which waits for its own time, and does nothing while the current item loops, as that has no end
// to follow.
void ScheduleEngine::findAndStartNextEvent() {
    if (!validIndex(mCurrentIndex))
        return;
    const ScheduleItem& current = mItems[size_t(mCurrentIndex)];
    if (current.shouldLoop() || !current.isValid())
        return;
    const QString currentPath = current.playlistURLString();
    for (int i = mCurrentIndex + 1; i < int(mItems.size()); ++i) {
        ScheduleItem& item = mItems[size_t(i)];
        if (item.hasStartDateTime())
            return;
        if (item.shouldBeSkipped())
            continue;
        const double remaining = currentPlayingDocumentRemainingTime();
        if (remaining >= LookAheadSeconds)
            return;
        const QString path = item.playlistURLString();
        if (!item.alreadyOpened()) {
            if (openItem(i)) {
                if (path != currentPath)
                    positionDocumentAsNext(i);
                logAndConsole(
                    QStringLiteral("$$$ Successfully opened playlist %1 (For scheduled Item at Index: %2)")
                        .arg(path)
                        .arg(i),
                    false);
                // Opening and starting happen on different ticks; a failed opening goes on to the
                // next item instead.
                return;
            }
            logAndConsole(QStringLiteral("$$$ Could not open the playlist %1").arg(path), true);
            continue;
        }
        // The next item starts early enough to overlap the fade. The fade setting is divided by 10
        // to give seconds: with 20 the start waits until 2.0 s or less remain.
        if (remaining > mDelegate.playlistFadeDuration() / 10.0 || item.alreadyStarted())
            return;
        startItem(i);
        return;
    }
}

// Seconds left of the current item, used to time the untimed item after it. Without a current item
// or its window the end is unknown, so a fixed 100.0 is given rather than 0, which would bring on
// the next item at once.
double ScheduleEngine::currentPlayingDocumentRemainingTime() {
    if (!validIndex(mCurrentIndex))
        return 100.0;
    const ScheduleItem& current = mItems[size_t(mCurrentIndex)];
    // A current item that failed to open or start keeps its slot: what follows it starts on time.
    if (current.shouldBeSkipped())
        return mFailedCurrentItemEnd
                   ? std::max(0.0, double(mClock().msecsTo(*mFailedCurrentItemEnd)) / 1000.0)
                   : 0.0;
    if (!current.hasWindowController(mHost))
        return 100.0;
    // A 0 from a playlist that still plays does not mean its end, so a nonzero value holds back
    // the next start.
    const double remaining = mHost.remainingTime(current.playlistURLString());
    if (remaining == 0.0 && mHost.isPlaying(current.playlistURLString()))
        return 31.0;
    return remaining;
}

// The playlist events

void ScheduleEngine::cuedItemHasStarted() {
    if (!mTimerRunning)
        return;
    mCuedItemHasStarted = true;
    closePlayingItemIfNeeded();
    mCurrentIndex = mScheduledIndex;
    if (validIndex(mCurrentIndex))
        mItems[size_t(mCurrentIndex)].setAlreadyStarted(mHost, true);
    mDelegate.updateTable(mCurrentIndex);
    positionDocumentAsCurrent(mCurrentIndex);
}

// Only the end of the current item's own playlist counts. It is released for other use, and if it
// was the last item the whole schedule ends: timer stopped, flags cleared, opened documents
// closed. For earlier items the ticks bring on the next one.
void ScheduleEngine::playlistDocumentHasFinished(const QString& playlistPath) {
    if (!mTimerRunning || !validIndex(mCurrentIndex))
        return;
    ScheduleItem& current = mItems[size_t(mCurrentIndex)];
    if (current.playlistURLString() != playlistPath || !current.hasWindowController(mHost))
        return;
    current.setIsUsedByTheScheduler(mHost, false);
    if (mCurrentIndex != int(mItems.size()) - 1)
        return;
    log(QStringLiteral("Finish playing last scheduled playlist."), false);
    mCurrentIndex = mScheduledIndex = -1;
    mDelegate.updateTable(-1);
    stopSchedulerTimer();
    mIsFinished = true;
    setStatusText(QStringLiteral("Finished"));
    setAllPlaylistsNotUsedByTheScheduler();
    mItems.back().closeScheduledPlaylist(mHost, true);
    resetAllDocumentsButOne(-1);
}

// Documents and windows

void ScheduleEngine::closePlayingItemIfNeeded() {
    // A start within the playlist on air (its next clip, the operator) closes nothing.
    if (!validIndex(mCurrentIndex) || !validIndex(mScheduledIndex) || mCurrentIndex == mScheduledIndex)
        return;
    ScheduleItem& current = mItems[size_t(mCurrentIndex)];
    // By path: two playlists of one name in different folders are different documents.
    current.closeScheduledPlaylist(mHost, current.playlistURLString() !=
                                              mItems[size_t(mScheduledIndex)].playlistURLString());
}

// Passing -1 matches no item and so closes every opened one.
void ScheduleEngine::resetAllDocumentsButOne(int index) {
    for (int i = 0; i < int(mItems.size()); ++i)
        if (i != index && mItems[size_t(i)].alreadyOpened())
            mItems[size_t(i)].closeScheduledPlaylist(mHost, false);
}

void ScheduleEngine::setAllPlaylistsNotUsedByTheScheduler() {
    // Only this schedule's documents: another output's schedule may be playing its own.
    for (const QString& path : mHost.openPlaylistPaths())
        if (isDocumentUsed(path))
            mHost.setIsUsedByTheScheduler(path, false);
}

// A row outside the list does not count as wrong.
bool ScheduleEngine::isWrongLine(int row) const {
    return validIndex(row) && !mItems[size_t(row)].isValid();
}

// An item with this path is not enough; it must also have a window controller.
bool ScheduleEngine::isDocumentUsed(const QString& playlistPath) const {
    for (const ScheduleItem& item : mItems)
        if (item.playlistURLString() == playlistPath && item.hasWindowController(mHost))
            return true;
    return false;
}

void ScheduleEngine::doubleClick(int row) {
    if (validIndex(row))
        mItems[size_t(row)].doubleClick(mHost);
}

namespace {
// The width is also the left edge of the next window when no size is known, which places it right
// beside a current window of default size.
constexpr int DefaultWindowWidth = 555;
constexpr int DefaultWindowHeight = 770;
} // namespace

// A window with a usable size keeps it and moves to the top left of the screen area. Otherwise the
// default size is used, resting on the bottom of the area: with y 25 and height 1055 the top is 25
// + 1055 - 770 = 310. On a screen that is too low the top is held at 0.
void ScheduleEngine::positionDocumentAsCurrent(int index) {
    if (!validIndex(index))
        return;
    ScheduleItem& item = mItems[size_t(index)];
    if (!item.hasWindowController(mHost))
        return;
    const QString path = item.playlistURLString();
    mHost.bringToFront(path);
    const QRect area = mHost.availableScreenArea();
    const QRect own = mHost.windowFrame(path);
    QRect frame;
    if (own.width() < 10)
        frame = QRect(0, std::max(0, area.y() + area.height() - DefaultWindowHeight), DefaultWindowWidth,
                      DefaultWindowHeight);
    else
        frame = QRect(QPoint(std::max(0, area.x()), area.y()), own.size());
    item.positionDocumentWindowWithFrame(mHost, frame);
}

// Puts the window to the right of the current one, with the same size: a current window at x 0 and
// 555 wide gives x 555. Without a current window it goes to the left edge in its own size.
void ScheduleEngine::positionDocumentAsNext(int index) {
    if (!validIndex(index))
        return;
    ScheduleItem& item = mItems[size_t(index)];
    QRect frame;
    if (validIndex(mCurrentIndex) && mItems[size_t(mCurrentIndex)].hasWindowController(mHost)) {
        const QRect current = mHost.windowFrame(mItems[size_t(mCurrentIndex)].playlistURLString());
        frame = QRect(current.x() + current.width(), current.y(), current.width(), current.height());
    } else {
        const QRect own = mHost.windowFrame(item.playlistURLString());
        frame = QRect(0, own.y(), own.width(), own.height());
    }
    if (frame.width() < 10)
        frame = QRect(DefaultWindowWidth, mHost.availableScreenArea().y(), DefaultWindowWidth,
                      DefaultWindowHeight);
    item.positionDocumentWindowWithFrame(mHost, frame);
}
