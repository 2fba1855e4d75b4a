// The maker's application class: registers the maker's standard defaults, records the running version,
// watches for the end of the session, finishes launching (notification categories, the check for a newer
// version), opens the about panel, the help centre and the support assistant, and answers the support
// assistant's questions about the application. Main thread, except displayNotification.
#pragma once

#include "platform/ApplicationLifecycle.h"
#include "support/ProfilerApplicationInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class AboutPanelWindowController;
class FullDiskAccessWindowController;
namespace platform {
class ShutdownWatcher;
class StandardUserDefaults;
class WindowController;
} // namespace platform

class QuintarApplication : public QApplication {
    Q_OBJECT
public:
    // The maker's standard defaults.
    static inline const QString TechnicalLogFolderPathKey = QStringLiteral("technicalLogFolderPath");
    static inline const QString FirstLaunchedKey = QStringLiteral("firstLaunched");
    static inline const QString LastOpenedVersionKey = QStringLiteral("LastOpenedVersion");
    static inline const QString AskedForFullDiskAccessKey = QStringLiteral("askedForFullDiskAccess");
    // The maker's service addresses, settings of the same store.
    static inline const QString ReleaseNotesServiceKey = QStringLiteral("releaseNotesServiceURL");
    static inline const QString HelpCenterKey = QStringLiteral("helpCenterURL");
    static inline const QString DownloadsPageKey = QStringLiteral("downloadsPageURL");

    static inline const QString UpgradeNotificationCategory = QStringLiteral("UpgradeNotification");
    static inline const QString UpgradeNotificationAction = QStringLiteral("UpgradeNotificationAction");
    static inline const QString WarningNotificationCategory = QStringLiteral("WarningNotification");

    QuintarApplication(int& argc, char** argv);
    ~QuintarApplication() override;

    static QuintarApplication* sharedApplication();

    // Launch: the finishing step, then the event loop. Answers the exit status.
    int run(platform::ApplicationDelegate* delegate);
    // The documents named on the command line, as absolute paths (options left out).
    QStringList documentPathsFromArguments() const;
    platform::ApplicationLifecycle& lifecycle() { return mLifecycle; }

    static QString stringFromFourCharCode(quint32 code);
    static QString macOSVersionString();
    virtual quint32 applicationOSType() const;
    // Licence notices shown in the about panel; none here.
    virtual QString applicationAdditionalLicenseInfo() const { return QString(); }

    QString applicationBundleName() const;
    QString applicationFolderNameForSpecificSupportFiles() const { return applicationBundleName(); }
    QString applicationBundleIdentifier() const;
    QString applicationBundleIdentifierIgnoringFirstInstanceNumber() const;
    QString applicationBundleNameIgnoringFirstInstanceNumber() const;
    QString applicationBundleVersionString() const;
    QString applicationBundleBuildVersion() const;
    QString applicationExecutablePath() const { return applicationFilePath(); }
    static QString identifierIgnoringFirstInstanceNumber(const QString& identifier);
    static QString nameIgnoringFirstInstanceNumber(const QString& name);

    QVariantMap applicationInformationForSupport() const;
    // What the diagnostics collectors need to know of the running application.
    ProfilerApplicationInfo profilerApplicationInfo() const;
    QStringList supportFilePathsWithDate(const QDateTime& date) const;
    static QStringList supportFilePaths(const QDateTime& date, const QString& technicalLogFolder,
                                        const QString& bundleName, const QString& applicationFolder);
    static QString applicationSpecificFilesSearchPath();
    static QString quintarDirectoryInApplicationSupportFolderPath();
    QString applicationDirectoryPathInApplicationSupportQuintar() const;
    // "Quintar/<name>" in the user's state folder, made when missing.
    static QString defaultTechnicalLogsDestinationDirectory(const QString& bundleName);

    QString previousLaunchApplicationVersionString() const { return mPreviousLaunchApplicationVersionString; }
    bool isPoweringOff() const { return mIsPoweringOff; }
    bool showInvolvedDocumentsView() const { return false; }

    // Any thread; never waits.
    void displayNotification(const QString& title, const QString& message,
                             const QString& categoryIdentifier = {});

    // The folders the application must read: 2 when one of them cannot be read, else 1.
    static int fullDiskAccessStatus(const QStringList& folders = {});
    static void openFullDiskAccessPreferences();
    void showFullDiskAccessDialog();
    // Asked only when a folder cannot be read and the user has not answered "OK" or "No" before.
    void checkForFullDiskAccessStatus();
    // The question itself; answers whether the user chose to give access now.
    static bool askForFolderAccess(platform::StandardUserDefaults& defaults, int status,
                                   const QString& applicationName);

    Q_INVOKABLE void orderFrontStandardAboutPanel();
    Q_INVOKABLE void displayAboutPanel();
    Q_INVOKABLE void searchKnowledgeBase();
    Q_INVOKABLE void contactSupport();

    // The maker's keys in the platform's standard defaults.
    QVariant makerDefault(const QString& key) const;
    void setMakerDefault(const QString& key, const QVariant& value);
    // Registers the maker's defaults (the technical-log folder is made), then records the running version
    // under "LastOpenedVersion"; answers the version the previous launch recorded.
    static QString registerMakerDefaultsAndRecordVersion(platform::StandardUserDefaults& defaults,
                                                         const QString& bundleName, const QString& version);

    bool notify(QObject* receiver, QEvent* event) override;
    // A key event that carries no key at all (no key code, text or native code).
    static bool isBuggyKeyEvent(const QEvent* event);

    void registerNotificationCategories();
    void checkForLatestVersion();
    void showVersionNotification(const QString& runningVersion, const QString& latestVersion,
                                 const QString& title, const QString& message);

private:
    void willPowerOff();
    void openDownloadPage();
    void checkStatusAfterDrag();

    platform::ApplicationLifecycle mLifecycle;
    std::unique_ptr<platform::ShutdownWatcher> mShutdownWatcher;
    QPointer<AboutPanelWindowController> mAboutPanelController;
    QPointer<FullDiskAccessWindowController> mFullDiskAccessController;
    QPointer<platform::WindowController> mContactSupportWindowController;
    QString mPreviousLaunchApplicationVersionString;
    bool mIsPoweringOff = false;
};
