// The process-wide technical log: console lines, an optional delegate, one file a day (repeats folded,
// old files removed) and user notifications for critical messages. Log from any thread; file writes run
// on the log's own serial queue, clean-up on a background thread.
#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/NotificationCenter.h"

class QTRLogControllerDelegate;
namespace platform {
class SerialQueue;
class StandardUserDefaults;
} // namespace platform

class QTRLogController {
public:
    struct Options {
        QString logPrefix;                // first part of every file name: the application name and a blank
        QString technicalLogFolderPath;   // empty: no files are written
        qint64 technicalLogLevel = 2;     // highest level written to the file
        std::function<QDateTime()> clock; // default: the current local time
        std::function<QDateTime(const QFileInfo&)> creationDate; // default: birth time, else mtime
    };
    // Posts one desktop notification; must return without waiting for the notification service.
    using NotificationPoster = std::function<void(const QString& identifier, const QString& title,
                                                  const QString& body, const QString& categoryIdentifier)>;

    static inline const QString CriticalErrorTitle = QStringLiteral("Critical Error");
    static inline const QString WarningNotificationCategory = QStringLiteral("WarningNotification");
    static inline const QString TechnicalLogFolderPathKey = QStringLiteral("technicalLogFolderPath");
    static inline const QString TechnicalLogLevelKey = QStringLiteral("technicalLogLevel");
    static constexpr qint64 MaximumPendingMessages = 20;
    static constexpr qint64 MaximumFileAgeSeconds = 2592000;

    // Made on first use from the standard user defaults and kept until the process ends.
    static QTRLogController& sharedLogController();
    // "Quintar/<application name>" in the user's state folder.
    static QString defaultTechnicalLogFolderPath(const QString& applicationName);

    explicit QTRLogController(Options options);
    ~QTRLogController();
    QTRLogController(const QTRLogController&) = delete;
    QTRLogController& operator=(const QTRLogController&) = delete;

    void logMessage(const QString& message, qint64 level, bool show);
    void logMessage(const QString& message, qint64 level, const QString& userNotificationTitle,
                    const QString& userNotificationCategory, bool show);
    void logMessageWithLevel(qint64 level, bool show, const char* messageFormat, ...)
        __attribute__((format(printf, 4, 5)));
    void logMessage(const QString& message, const QString& documentName, qint64 level, bool show);
    void logWithInfoDict(const QVariantMap& infoDict);

    // Not owned; the owner detaches it (nullptr) before destroying it.
    void setLogDelegate(QTRLogControllerDelegate* delegate);

    void writeStringToTechnicalLog(const QString& message, bool isProblem, qint64 logLevel, bool show);
    void logSimpleMessage(const QString& message, const QString& fileName);
    void cleanupOldTechnicalLogFiles();

    void displayNotification(const QString& title, const QString& message,
                             const QString& categoryIdentifier = QString());
    // The desktop-notification service: whether it may show notifications (it answers; bounded by the
    // caller) and how to post one. Runs the authorisation check at once.
    void setUserNotificationHandler(std::function<bool()> isAuthorized, NotificationPoster poster);
    void checkForNotificationAuthorization();
    bool canDisplayNotifications() const { return mCanDisplayNotifications; }

    // The stored preferences at launch, before any change is observed: no console line.
    void setInitialPreferences(const QString& technicalLogFolderPath, qint64 technicalLogLevel);
    // Takes the folder and level from the store (the level's default registered there), then follows
    // their changes until this log goes away.
    void observeStandardUserDefaults(platform::StandardUserDefaults& defaults);
    // Preference changes of the technical-log folder and level.
    void setTechnicalLogFolderPath(const QString& path);
    void setTechnicalLogLevel(qint64 level);
    QString technicalLogFolderPath() const;
    qint64 technicalLogLevel() const { return mTechnicalLogLevel; }
    QString logPrefix() const { return mLogPrefix; }

    // Waits until every queued file write and clean-up has run.
    void waitForPendingWrites();

    static QVariantMap infoDict(const QString& message, qint64 level, bool show,
                                const QString& userNotificationTitle = QString(),
                                const QString& userNotificationCategory = QString());

private:
    void writeOnQueue(const QDateTime& date, const QString& message, bool isProblem, qint64 logLevel,
                      bool show);
    bool appendToFile(const QString& path, const QByteArray& bytes);
    void reportWriteError(bool show);
    QString lineStamp(const QDateTime& date) const;
    QDateTime now() const;

    const QString mLogPrefix;
    const std::function<QDateTime()> mClock;
    const std::function<QDateTime(const QFileInfo&)> mCreationDate;

    std::recursive_mutex mDelegateMutex; // a delegate may log from its display call
    QTRLogControllerDelegate* mDelegate = nullptr;

    std::mutex mPendingMutex;
    std::optional<QVariantList> mMessageArray = QVariantList();

    mutable std::mutex mFolderMutex;
    QString mTechnicalLogFolderPath;
    std::atomic<qint64> mTechnicalLogLevel;
    std::atomic<bool> mLogIfLogFailedToBeWritten{true};

    std::mutex mNotificationMutex;
    std::function<bool()> mNotificationAuthorization;
    NotificationPoster mNotificationPoster;
    std::atomic<bool> mCanDisplayNotifications{false};

    // Touched only on the technical-log queue.
    QString mLastTechnicalLogFilePath;
    QString mLastTechnicalLogMessage;
    quint64 mTechnicalLogMessageRepeatCount = 0;

    std::vector<platform::ObserverToken> mPreferenceObservers;
    QThreadPool mCleanupPool;
    std::unique_ptr<platform::SerialQueue> mTechnicalLogQueue;
    std::unique_ptr<platform::SerialQueue> mSimpleLogWriterQueue;
};
