// One valid line of a schedule file and the operations by which it opens, starts and closes its playlist.
// Made on a schedule-reading thread, used only on the main thread afterwards.
#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class LocalDateTimeParser;
class SchedulePlaylistHost;

class ScheduleItem {
public:
    static inline const QString DefaultDateTimeFormat = QStringLiteral("%d/%m  %H:%M:%S (%a)");
    static constexpr double MinimumDuration = 30.0;

    using DurationProvider = std::function<double(const QString& playlistPath, int* missingClips)>;

    // What reading a line needs besides its text.
    struct LineContext {
        QString scheduleFolder; // relative playlist paths resolve here
        std::function<bool(const QString& path)> exists;
        DurationProvider duration;
        const LocalDateTimeParser* parser = nullptr;
    };

    enum class StartResult { Started, NotOpened, NoOnlineClip };

    ScheduleItem() = default;

    // None when the line is not valid. A timed entry whose date and time do not parse keeps
    // hasStartDateTime with no start date, so that the order check rejects the file.
    static std::optional<ScheduleItem> fromLine(const QString& line, const LineContext& context);
    // The TAB-separated fields' leading integer rule of the loop field.
    static int leadingInteger(const QString& text);

    QString playlistURLString() const { return mPlaylistPath; }
    // The file name without its extension.
    QString playlistNameString() const;
    std::optional<QDateTime> startDate() const { return mStartDate; }
    // The local time the start moved to when the written one does not exist (the clocks skip it at the
    // start of daylight saving); empty otherwise.
    QString startMovedTo() const { return mStartMovedTo; }
    QString startTimeString() const { return {}; }
    bool hasStartDateTime() const { return mHasStartDateTime; }
    bool shouldLoop() const { return mShouldLoop; }
    bool isValid() const { return mIsValid; }
    int lineNumber() const { return mLineNumber; }
    void setLineNumber(int line) { mLineNumber = line; }
    QString scheduleDateTimeFormat() const { return mDateTimeFormat; }
    void setScheduleDateTimeFormat(const QString& format) { mDateTimeFormat = format; }

    bool alreadyOpened() const { return mAlreadyOpened; }
    void setAlreadyOpened(bool opened) { mAlreadyOpened = opened; }
    bool alreadyStarted() const { return mAlreadyStarted; }
    bool shouldBeSkipped() const { return mShouldBeSkipped; }
    void setShouldBeSkipped(bool skipped) { mShouldBeSkipped = skipped; }
    double savedAbsoluteStartTime() const { return mSavedAbsoluteStartTime; }

    // The cached duration; asked of the duration cache again while it is 0.
    double duration();
    int missingClips() const { return mMissingClips; }

    // Whether the item holds the window of its playlist (the playlist may have closed since).
    bool hasWindowController(const SchedulePlaylistHost& host) const;
    // Takes the window of the open document, as the engine does when it finds the playlist playing.
    void holdWindowController() { mHoldsWindowController = true; }

    // Storing true marks the document as used by the scheduler.
    void setAlreadyStarted(SchedulePlaylistHost& host, bool started);
    void setShouldLoop(SchedulePlaylistHost& host, bool loop);
    void setIsUsedByTheScheduler(SchedulePlaylistHost& host, bool used);

    // Whether the playlist window is there with a clip to play; a playlist with no online clip is closed.
    bool openScheduledPlaylistWithConfiguredOutputUniqueID(SchedulePlaylistHost& host,
                                                           const QString& outputUniqueID);
    StartResult startScheduledPlaylist(SchedulePlaylistHost& host);
    bool startScheduledPlaylistAtPosition(SchedulePlaylistHost& host, double position, bool entireClipOnly);
    void closeScheduledPlaylist(SchedulePlaylistHost& host, bool closeDocument);
    void positionDocumentWindowWithFrame(SchedulePlaylistHost& host, const QRect& frame);
    // Opens the playlist for the operator: loop and chain on the document only, left unedited.
    void doubleClick(SchedulePlaylistHost& host);

private:
    QString mPlaylistPath;
    std::optional<QDateTime> mStartDate;
    QString mStartMovedTo;
    QString mDateTimeFormat = DefaultDateTimeFormat;
    bool mShouldLoop = false;
    bool mHasStartDateTime = false;
    bool mAlreadyOpened = false;
    bool mAlreadyStarted = false;
    bool mShouldBeSkipped = false;
    bool mIsValid = false;
    bool mHoldsWindowController = false;
    double mDuration = 0.0;
    double mSavedAbsoluteStartTime = 0.0;
    int mMissingClips = 0;
    int mLineNumber = 0;
    DurationProvider mDurationProvider;
};
