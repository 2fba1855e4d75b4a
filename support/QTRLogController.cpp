/*
 * Routes log messages to a delegate for display and to dated text files in a chosen folder. A
 * message is packed into a map for logWithInfoDict, which hands it to the delegate and queues a
 * technical log line or, while no delegate is set, keeps it for replay and prints it on the
 * console. Files are written on two serial queues, and the state that folds repeated messages is
 * touched only on the technical one. Delegate, folder and notification handler have a mutex each,
 * since callers and queues share them.
 */
#include "support/QTRLogController.h"

#include "support/QTRLogControllerDelegate.h"

#include "platform/Journal.h"
#include "platform/RegularFile.h"
#include "platform/SerialQueue.h"
#include "platform/StandardPaths.h"
#include "platform/StandardUserDefaults.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUuid>

#include <algorithm>
#include <cstdarg>
#include <unistd.h>

namespace {

// Date part of both kinds of log file name. A new day gives a new path, and that is what makes
// writeOnQueue begin another file.
const QString DayPattern = QStringLiteral("yyyy-MM-dd");

// The system console here is the journal: level 0 (critical) is its critical priority, each level
// below is one priority lower, down to debug.
void printOnConsole(const QString& line, qint64 level) {
    // With the journal's usual 2 for critical and 7 for debug, level 0 gives 2, level 3 gives 5,
    // and level 9 would give 11 but is held at 7. Negative levels stay at critical.
    platform::SystemLog::write(
        line, int(std::clamp<qint64>(level + platform::Journal::Critical, platform::Journal::Critical,
                                     platform::Journal::Debug)));
}

} // namespace

// Clock and creation date can be replaced through the options. Without a replacement, a file's age
// counts from its birth time or, where the file system records none, from its last change.
QTRLogController::QTRLogController(Options options)
    : mLogPrefix(options.logPrefix),
      mClock(options.clock ? options.clock : [] { return QDateTime::currentDateTime(); }),
      mCreationDate(options.creationDate ? options.creationDate
                                         : [](const QFileInfo& info) {
                                               const QDateTime birth = info.birthTime();
                                               return birth.isValid() ? birth : info.lastModified();
                                           }),
      mTechnicalLogFolderPath(options.technicalLogFolderPath), mTechnicalLogLevel(options.technicalLogLevel),
      mTechnicalLogQueue(std::make_unique<platform::SerialQueue>("com.quintarmedia.technicalLog")),
      mSimpleLogWriterQueue(std::make_unique<platform::SerialQueue>("com.quintarmedia.simpleLogWriterQueue")) {
    // One thread, so two cleanups never scan the folder at the same time.
    mCleanupPool.setMaxThreadCount(1);
}

// Queued blocks and cleanups hold a bare this, so they must have run before the members go.
QTRLogController::~QTRLogController() {
    waitForPendingWrites();
}

QVariantMap QTRLogController::infoDict(const QString& message, qint64 level, bool show,
                                       const QString& userNotificationTitle,
                                       const QString& userNotificationCategory) {
    QVariantMap info{{"message", message}, {"origin", 7},           {"level", level},
                     {"show", show},       {"notifyRemotes", true}, {"source_unique_id", QString("")}};
    // A null title leaves the key out, and logWithInfoDict then uses CriticalErrorTitle; an empty
    // title that is not null is kept as given.
    if (!userNotificationTitle.isNull())
        info.insert("userNotificationTitle", userNotificationTitle);
    if (!userNotificationCategory.isNull())
        info.insert("userNotificationCategory", userNotificationCategory);
    return info;
}

void QTRLogController::logMessage(const QString& message, qint64 level, bool show) {
    logMessage(message, level, QString(), QString(), show);
}

void QTRLogController::logMessage(const QString& message, qint64 level, const QString& userNotificationTitle,
                                  const QString& userNotificationCategory, bool show) {
    // Only a null message is dropped; an empty one is logged.
    if (message.isNull())
        return;
    logWithInfoDict(infoDict(message, level, show, userNotificationTitle, userNotificationCategory));
}

// Formats as printf does, so the arguments must match the format exactly; the compiler may not
// check them here.
void QTRLogController::logMessageWithLevel(qint64 level, bool show, const char* messageFormat, ...) {
    if (!messageFormat)
        return;
    va_list arguments;
    va_start(arguments, messageFormat);
    const QString message = QString::vasprintf(messageFormat, arguments);
    va_end(arguments);
    logMessage(message, level, show);
}

void QTRLogController::logMessage(const QString& message, const QString& documentName, qint64 level,
                                  bool show) {
    if (message.isNull())
        return;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the message itself is
    // left alone.
    if (documentName.isNull())
        logMessage(message, level, show);
    else
        logMessage(QStringLiteral("%1 (Document: %2)").arg(message, documentName), level, show);
}

void QTRLogController::logWithInfoDict(const QVariantMap& info) {
    const bool show = info.value("show").toBool();
    const qint64 level = info.value("level").toLongLong();
    const QString message = info.value("message").toString();
    // Held during the delegate calls: setLogDelegate on another thread waits until they return, so
    // a delegate that has been replaced is no longer in use by this method.
    std::unique_lock lock(mDelegateMutex);
    if (mDelegate) {
        // The plain display call is the fallback for a delegate that answers false to the full
        // map.
        if (show && !mDelegate->displayLogWithInfoDict(info))
            mDelegate->displayLogMessage(message, level);
        // Levels 0 and 1 count as problems and get the "!" mark in the file. The delegate mutex
        // may be held here because the write is only queued.
        writeStringToTechnicalLog(message, level < 2, level, show);
        lock.unlock();
    } else {
        lock.unlock();
        {
            std::lock_guard pending(mPendingMutex);
            if (mMessageArray) {
                // When the list is full the oldest entry makes room, so the latest messages
                // survive until a delegate comes.
                if (mMessageArray->size() >= MaximumPendingMessages)
                    mMessageArray->removeFirst();
                mMessageArray->append(QVariantMap{{"message", message}, {"level", level}, {"show", show}});
            }
        }
        printOnConsole(message, level);
    }
    // Applies with or without a delegate, and after the delegate mutex is released, so the poster
    // runs without it.
    if (level == 0 && show) {
        const QString title = info.contains("userNotificationTitle")
                                  ? info.value("userNotificationTitle").toString()
                                  : CriticalErrorTitle;
        displayNotification(title, message, info.value("userNotificationCategory").toString());
    }
}

void QTRLogController::setLogDelegate(QTRLogControllerDelegate* delegate) {
    {
        std::lock_guard lock(mDelegateMutex);
        mDelegate = delegate;
    }
    // Clearing the delegate leaves the pending list as it is; if none was ever set, messages go on
    // collecting.
    if (!delegate)
        return;
    QVariantList entries;
    {
        std::lock_guard pending(mPendingMutex);
        if (!mMessageArray)
            return;
        // Copied so that the replay runs without the mutexes: logMessage takes the delegate mutex
        // again. Replayed lines carry the time of the replay in the technical log.
        entries = *mMessageArray;
        // Dropped for good: later messages are never queued again, even without a delegate.
        mMessageArray.reset();
    }
    for (const QVariant& entry : entries) {
        const QVariantMap map = entry.toMap();
        logMessage(map.value("message").toString(), map.value("level").toLongLong(),
                   map.value("show").toBool());
    }
}

QDateTime QTRLogController::now() const {
    return mClock();
}

QString QTRLogController::lineStamp(const QDateTime& date) const {
    return QLocale().toString(date, QStringLiteral("yyyy-MM-dd\tHH:mm:ss\tdddd"));
}

void QTRLogController::writeStringToTechnicalLog(const QString& message, bool isProblem, qint64 logLevel,
                                                 bool show) {
    // Taken on the caller's thread, so the line shows when the message was logged and not when the
    // queue got to it.
    const QDateTime date = now();
    mTechnicalLogQueue->async([this, date, message, isProblem, logLevel, show] {
        writeOnQueue(date, message, isProblem, logLevel, show);
    });
}

// Runs only on the technical log queue, which is why the last path, last message and repeat count
// need no lock.
void QTRLogController::writeOnQueue(const QDateTime& date, const QString& message, bool isProblem,
                                    qint64 logLevel, bool show) {
    // With level 2 set, levels 0 to 2 are written and 3 is dropped. Dropped messages return before
    // the repeat check, so they do not interrupt a run of repeats.
    if (logLevel > mTechnicalLogLevel)
        return;
    const QString folder = technicalLogFolderPath();
    if (folder.isEmpty())
        return;
    const QString stamp = lineStamp(date);
    const QString line =
        (isProblem ? QStringLiteral("!") : QString()) + '\t' + stamp + "\t\t" + message + "\r\n";
    const QString path = QDir(folder).filePath(mLogPrefix + QLocale().toString(date, DayPattern) + ".log");
    const auto repeatLine = [&](quint64 count) {
        return QStringLiteral("\t%1\t\t--- last message repeated %2 time%3 ---\r\n")
            .arg(stamp)
            .arg(count)
            .arg(count >= 2 ? "s" : "");
    };

    QString text;
    if (path == mLastTechnicalLogFilePath) {
        // Only the text is compared, not the level. The null test matters because Qt treats a null
        // string as equal to an empty one. Example: X, X, X, Y opening a new file writes X twice,
        // since the first is not remembered, counts one repeat, then writes "repeated 1 time"
        // ahead of Y.
        if (!mLastTechnicalLogMessage.isNull() && message == mLastTechnicalLogMessage) {
            ++mTechnicalLogMessageRepeatCount;
            return;
        }
        if (mTechnicalLogMessageRepeatCount > 0) {
            text += repeatLine(mTechnicalLogMessageRepeatCount);
            mTechnicalLogMessageRepeatCount = 0;
        }
        mLastTechnicalLogMessage = message;
    } else {
        // The path changed through a new day or folder: the open count belongs to the old file and
        // is written there before the path is replaced.
        if (mTechnicalLogMessageRepeatCount > 0) {
            if (!appendToFile(mLastTechnicalLogFilePath,
                              repeatLine(mTechnicalLogMessageRepeatCount).toUtf8()))
                reportWriteError(show);
            mTechnicalLogMessageRepeatCount = 0;
        }
        // The first message of a file is never taken as a repeat.
        mLastTechnicalLogMessage = QString();
        std::optional<QString> initial;
        {
            std::lock_guard lock(mDelegateMutex);
            if (mDelegate)
                initial = mDelegate->initialLogMessage();
        }
        if (initial && !initial->isEmpty())
            text += '\t' + stamp + "\t\t" + *initial + "\r\n";
        mLastTechnicalLogFilePath = path;
        // Runs off the queue, so a slow folder scan does not hold up writing. It starts on the
        // first write and at each change of path.
        mCleanupPool.start([this] { cleanupOldTechnicalLogFiles(); });
    }
    // Repeat note or initial message and the new line go out in one append.
    text += line;
    if (!appendToFile(path, text.toUtf8()))
        reportWriteError(show);
}

bool QTRLogController::appendToFile(const QString& path, const QByteArray& bytes) {
    // Never a FIFO or a device: the log's queue would wait on it for good.
    return platform::appendToRegularFile(path, bytes, 0664);
}

// Reports one failure and then stays silent until setTechnicalLogFolderPath sets the flag again.
// The report goes straight to console and delegate, because logMessage would queue another write
// to the same failing log.
void QTRLogController::reportWriteError(bool show) {
    bool expected = true;
    if (!mLogIfLogFailedToBeWritten.compare_exchange_strong(expected, false))
        return;
    const QString text =
        QStringLiteral("Error: Failed to write technical logs to '%1'").arg(technicalLogFolderPath());
    printOnConsole(text, 0);
    const QVariantMap report{{"message", text},
                             {"origin", 7},
                             {"identifier", QString("")},
                             {"level", 0},
                             {"show", show},
                             {"notifyRemotes", false},
                             {"sourceUniqueID", QString("")}};
    std::lock_guard lock(mDelegateMutex);
    if (mDelegate)
        mDelegate->displayLogWithInfoDict(report);
}

// Differs from the technical log: no level filter, no folding of repeats, and the time is read
// when the block runs. The file name starts with the same prefix, so cleanup covers these files
// too.
void QTRLogController::logSimpleMessage(const QString& message, const QString& fileName) {
    mSimpleLogWriterQueue->async([this, message, fileName] {
        const QString folder = technicalLogFolderPath();
        if (folder.isEmpty())
            return;
        const QDateTime date = now();
        const QLocale locale;
        const QString path =
            QDir(folder).filePath(mLogPrefix + locale.toString(date, DayPattern) + '_' + fileName + ".log");
        const QString line =
            locale.toString(date, QStringLiteral("yyyy-MM-dd\tHH:mm:ss\t")) + '\t' + message + '\n';
        appendToFile(path, line.toUtf8());
    });
}

void QTRLogController::cleanupOldTechnicalLogFiles() {
    const QString folder = technicalLogFolderPath();
    // Every name starts with an empty prefix, so without this test cleanup would take in all old
    // files of the folder.
    if (folder.isEmpty() || mLogPrefix.isEmpty())
        return;
    const QDateTime limit = now().addSecs(-MaximumFileAgeSeconds);
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // The folder is the user's choice: never follow a link or touch anything but a plain file.
        if (entry.isSymLink() || !entry.isFile() || !entry.fileName().startsWith(mLogPrefix))
            continue;
        const QDateTime created = mCreationDate(entry);
        // A file whose date can't be read is kept.
        if (created.isValid() && created < limit)
            QFile::remove(entry.filePath());
    }
}

void QTRLogController::displayNotification(const QString& title, const QString& message,
                                           const QString& categoryIdentifier) {
    if (!mCanDisplayNotifications)
        return;
    NotificationPoster poster;
    {
        std::lock_guard lock(mNotificationMutex);
        poster = mNotificationPoster;
    }
    // The poster was copied under the lock and is called outside it, so it may itself set a new
    // handler.
    if (!poster)
        return;
    poster(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), title, message,
           categoryIdentifier.isEmpty() ? WarningNotificationCategory : categoryIdentifier);
}

void QTRLogController::setUserNotificationHandler(std::function<bool()> isAuthorized,
                                                  NotificationPoster poster) {
    {
        std::lock_guard lock(mNotificationMutex);
        mNotificationAuthorization = std::move(isAuthorized);
        mNotificationPoster = std::move(poster);
    }
    checkForNotificationAuthorization();
}

void QTRLogController::checkForNotificationAuthorization() {
    std::function<bool()> isAuthorized;
    {
        std::lock_guard lock(mNotificationMutex);
        isAuthorized = mNotificationAuthorization;
    }
    // The answer is stored, not asked for at each notification: a later change of permission
    // counts only after this runs again. Without a handler it is false.
    mCanDisplayNotifications = isAuthorized && isAuthorized();
}

void QTRLogController::setInitialPreferences(const QString& technicalLogFolderPath,
                                             qint64 technicalLogLevel) {
    {
        std::lock_guard lock(mFolderMutex);
        mTechnicalLogFolderPath = technicalLogFolderPath;
    }
    mTechnicalLogLevel = technicalLogLevel;
}

void QTRLogController::observeStandardUserDefaults(platform::StandardUserDefaults& defaults) {
    // Level 2 applies as long as the user has stored none. An empty stored folder keeps the one
    // the controller already has.
    defaults.registerDefaults({{TechnicalLogLevelKey, qint64(2)}});
    QString folder = defaults.stringForKey(TechnicalLogFolderPathKey);
    if (folder.isEmpty())
        folder = technicalLogFolderPath();
    setInitialPreferences(folder, defaults.integerForKey(TechnicalLogLevelKey));
    mPreferenceObservers.clear();
    mPreferenceObservers.push_back(
        defaults.observeKey(TechnicalLogFolderPathKey,
                            [this](const QVariant& value) { setTechnicalLogFolderPath(value.toString()); }));
    mPreferenceObservers.push_back(defaults.observeKey(
        TechnicalLogLevelKey, [this](const QVariant& value) { setTechnicalLogLevel(value.toLongLong()); }));
}

void QTRLogController::setTechnicalLogFolderPath(const QString& path) {
    {
        std::lock_guard lock(mFolderMutex);
        mTechnicalLogFolderPath = path;
    }
    // A new folder deserves its own error report, so the single report is armed again.
    mLogIfLogFailedToBeWritten = true;
    printOnConsole(QStringLiteral("New technical log path %1").arg(path), 3);
}

void QTRLogController::setTechnicalLogLevel(qint64 level) {
    mTechnicalLogLevel = level;
    printOnConsole(QStringLiteral("New Technical Log level %1").arg(level), 3);
}

QString QTRLogController::technicalLogFolderPath() const {
    std::lock_guard lock(mFolderMutex);
    return mTechnicalLogFolderPath;
}

// An empty block on a serial queue returns once the earlier blocks are done. The pool comes last
// because technical log blocks start cleanups. Don't call this from a delegate's display method:
// the delegate mutex is held there, and a queued write may be waiting for it.
void QTRLogController::waitForPendingWrites() {
    mTechnicalLogQueue->sync([] {});
    mSimpleLogWriterQueue->sync([] {});
    mCleanupPool.waitForDone();
}

QString QTRLogController::defaultTechnicalLogFolderPath(const QString& applicationName) {
    return QDir(platform::StandardPaths::stateHome()).filePath(QStringLiteral("Quintar/") + applicationName);
}

QTRLogController& QTRLogController::sharedLogController() {
    // Never freed: late loggers during shutdown still find it.
    static QTRLogController* shared = [] {
        // The application name must be set before the first call, since prefix and default folder
        // are built from it once. The space ends the prefix: cleanup for "App " leaves the files
        // of "AppTool " alone.
        const QString name = QCoreApplication::applicationName();
        Options options;
        options.logPrefix = name + ' ';
        options.technicalLogFolderPath = defaultTechnicalLogFolderPath(name);
        auto* controller = new QTRLogController(options);
        controller->observeStandardUserDefaults(platform::StandardUserDefaults::standardUserDefaults());
        return controller;
    }();
    return *shared;
}
