// The scheduler of one configured output: reads its schedule file on a thread of its own, and on every tick
// works out which item should be playing, resynchronises to it with an offset, opens the next playlist up
// to 30 s ahead and starts timed and follow-on items on time. Main thread only, except the reading thread,
// which touches only the file, new items and the duration cache, and reports back through queued calls (its
// progress as a latest value, one call waiting at most).
#pragma once

#include "ScheduleItem.h"
#include "ScheduleReadProgress.h"

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class PlaylistMeasurement;
class SchedulePlaylistHost;

class ScheduleEngine : public QObject {
    Q_OBJECT
public:
    // What the engine asks of its view, its settings and the application. Defaults do nothing.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void writeStringToLog(const QString& /*line*/, bool /*isProblem*/) {}
        virtual void writeToConsole(const QString& /*line*/) {}
        virtual void showInformationalAlert(const QString& /*title*/, const QString& /*message*/) {}
        virtual void showWarningAlert(const QString& /*title*/, const QString& /*message*/) {}
        // The settings' "enabled", saved with every schedule's settings.
        virtual void setEnabledAndSave(bool /*enabled*/) {}
        virtual QString scheduleFile() const { return {}; }
        virtual QString dateTimeFormat() const { return ScheduleItem::DefaultDateTimeFormat; }
        // The preference "playlistFadeDuration", tenths of a second.
        virtual double playlistFadeDuration() const { return 30.0; }
        // The label, LED and enable button and menu item follow statusText() and status().
        virtual void stateDidChange() {}
        // Clear the selection, show the row in the middle (none for -1) and redraw.
        virtual void updateTable(int /*row*/) {}
        virtual void redrawTable() {}
        virtual void raiseWindow() {}
        virtual void timerDidChange(bool /*running*/) {}
        // The file could not be read (error image, tab mark, tooltip) or can be again.
        virtual void setReadError(bool /*unreadable*/) {}
        virtual void readingDidStart() {}
        virtual void readProgressDidChange(double /*ratio*/) {}
        virtual void readingDidFinish() {}
    };

    using Clock = std::function<QDateTime()>;
    using DurationProvider = ScheduleItem::DurationProvider;

    static constexpr double LookAheadSeconds = 30.0;
    static constexpr int TickMilliseconds = 200;
    // The tooltip of the error image and of the schedule's tab.
    static inline const QString UnreadableFileMessage = QStringLiteral(
        "The Schedule file cannot be read, therefore it has not been loaded. Please verify the "
        "Schedule file and try again.");

    ScheduleEngine(SchedulePlaylistHost& host, Delegate& delegate, QString configuredOutputUniqueID,
                   Clock clock = {}, DurationProvider durations = {}, QObject* parent = nullptr);
    ~ScheduleEngine() override;

    QString configuredOutputUniqueID() const { return mConfiguredOutputUniqueID; }

    // Reading.
    void readSchedule();
    void startReadingSchedule(const QString& path);
    // The reading ends at its next line or clip and hands over what it kept.
    void stopReadingSchedule();
    // At quit: the reading ends as above and reports nothing any more; once this returns, nothing of it
    // reaches the as-run log.
    void endReading();
    void finishedReadingSchedule(std::vector<ScheduleItem> items);
    bool isReadingSchedule() const { return mIsReadingSchedule; }

    // Enabling and disabling.
    void enableDisableButtonPushed();
    void enableSchedule();
    void disableSchedule();
    void startSchedulerAction();
    void startScheduler();
    void stopScheduler();
    void startSchedulerTimer();
    void stopSchedulerTimer();
    bool isSchedulerRunning() const { return mTimerRunning; }
    int status() const { return mStatus; }
    bool isFinished() const { return mIsFinished; }
    // "Schedule disabled", "Enabled", "Disabled" or "Finished".
    QString statusText() const { return mStatusText; }
    // The enable button, its menu item and the LED: "Disable" and green while true.
    bool showsEnabledState() const { return mShowsEnabledState; }

    // The timer's tick and the two playlist events.
    void schedulerTimer();
    void cuedItemHasStarted();
    // Only the current item's own document counts.
    void playlistDocumentHasFinished(const QString& playlistPath);

    // Engine operations.
    enum FindResult { ShouldPlay = 0, NothingToResynchronise = 1, NothingToPlay = 2, AlreadyFinished = 3 };
    int findIndexOfItemWeShouldBePlaying(double* offset);
    void playWithOffset(double offset);
    void findAndStartNextTimedEvent();
    void findAndStartNextEvent();
    double currentPlayingDocumentRemainingTime();
    void closePlayingItemIfNeeded();
    void resetAllDocumentsButOne(int index);
    void setAllPlaylistsNotUsedByTheScheduler();
    void positionDocumentAsCurrent(int index);
    void positionDocumentAsNext(int index);

    // State.
    std::vector<ScheduleItem>& scheduleItems() { return mItems; }
    const std::vector<ScheduleItem>& scheduleItems() const { return mItems; }
    void setScheduleItems(std::vector<ScheduleItem> items) { mItems = std::move(items); }
    int currentPlayingScheduleItemIndex() const { return mCurrentIndex; }
    int scheduledItemIndexThatShouldPlay() const { return mScheduledIndex; }
    int previousIndex() const { return mPreviousIndex; }
    bool cuedItemHasStartedFlag() const { return mCuedItemHasStarted; }
    void setCurrentPlayingScheduleItemIndex(int index) { mCurrentIndex = index; }
    void setScheduledItemIndexThatShouldPlay(int index) { mScheduledIndex = index; }
    bool nothingToPlayWhenReadingSchedule() const { return mNothingToPlay; }

    // Table queries.
    bool isPlaying(int row) const { return row >= 0 && (row == mCurrentIndex || row == mPreviousIndex); }
    bool isWrongLine(int row) const;
    bool isDocumentUsed(const QString& playlistPath) const;
    void doubleClick(int row);

signals:
    void itemsDidChange();

private:
    bool validIndex(int index) const { return index >= 0 && index < int(mItems.size()); }
    double secondsUntilStart(const ScheduleItem& item) const;
    void log(const QString& line, bool isProblem);
    void logAndConsole(const QString& line, bool isProblem);
    void showDisabledState();
    void showEnabledState();
    void setStatusText(const QString& text);
    void preOpen(int index);
    void startItem(int index);
    void didStartItem(int index);
    bool openItem(int index);

    SchedulePlaylistHost& mHost;
    Delegate& mDelegate;
    const QString mConfiguredOutputUniqueID;
    Clock mClock;
    DurationProvider mDurations;

    std::vector<ScheduleItem> mItems;
    bool mTimerRunning = false;
    bool mCuedItemHasStarted = false;
    bool mIsReadingSchedule = false;
    bool mIsFinished = false;
    int mStatus = 1;
    int mCurrentIndex = -1;
    int mScheduledIndex = -1;
    int mPreviousIndex = -1;
    bool mNothingToPlay = false;
    // When the current item could not be opened or started: the instant its slot ends.
    std::optional<QDateTime> mFailedCurrentItemEnd;
    QString mStatusText = QStringLiteral("Schedule disabled");
    bool mShowsEnabledState = false;

    // What the reading thread reports to: the engine, until it goes.
    struct Reader : std::enable_shared_from_this<Reader> {
        std::mutex mutex;
        ScheduleEngine* engine = nullptr;
        bool finished = false;
        std::condition_variable ended;
        ScheduleReadProgress progress;
        void post(std::function<void(ScheduleEngine&)> work);
        // After each line: the latest ratio, with at most one delivery waiting in the main thread's queue.
        void reportProgress(double ratio);
        void finish();
    };
    // The destructor waits this long for the reading thread to see the stop; past it (a file system that
    // stopped answering) the thread ends on its own, with nothing left to log or report.
    static constexpr std::chrono::seconds ReaderEndWait{3};
    std::shared_ptr<PlaylistMeasurement> mMeasurement;
    std::shared_ptr<Reader> mReader;
    std::thread mReadThread;
};
