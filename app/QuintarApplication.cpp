#include "QuintarApplication.h"

#include "app/AboutPanelWindowController.h"
#include "app/ApplicationBundle.h"
#include "app/FullDiskAccessWindowController.h"
#include "app/QTRAlertUtilities.h"
#include "app/ReleaseNotesCheck.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopNotifications.h"
#include "platform/ScreenPlacement.h"
#include "platform/ShutdownWatcher.h"
#include "platform/StandardPaths.h"
#include "platform/StandardUserDefaults.h"
#include "platform/SystemLog.h"
#include "support/QTRLogController.h"
#include "support/assistant/ContactSupportWindowControllerBridge.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QVersionNumber>

namespace {
QuintarApplication* sharedApplicationObject = nullptr;
}

QuintarApplication::QuintarApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(ApplicationBundle::bundleName());
    setApplicationVersion(ApplicationBundle::shortVersionString());
    setOrganizationName(QStringLiteral("Quintar"));
    setDesktopFileName(ApplicationBundle::bundleIdentifier());
    setWindowIcon(ApplicationBundle::applicationIcon());
    // Documents stay open until the user quits, as the application's windows are not the application.
    setQuitOnLastWindowClosed(false);
    // Whoever opens a window (the Stream Deck library, an alert, a popover), it opens on its screen.
    platform::ScreenPlacement::fitEveryWindowAsItOpens();

    sharedApplicationObject = this;
    // The support assistant's collectors learn about the application through the bridge.
    ContactSupportWindowControllerBridge::setApplicationInfoProvider(
        [this] { return profilerApplicationInfo(); });
    mIsPoweringOff = false;
    mShutdownWatcher = std::make_unique<platform::ShutdownWatcher>();
    connect(mShutdownWatcher.get(), &platform::ShutdownWatcher::shutdownRequested, this,
            [this](const QString& reason) {
                platform::SystemLog::write(QStringLiteral("Terminating: %1").arg(reason));
                willPowerOff();
            });
}

QuintarApplication::~QuintarApplication() {
    if (sharedApplicationObject == this)
        sharedApplicationObject = nullptr;
    delete mAboutPanelController.data();
    delete mFullDiskAccessController.data();
    delete mContactSupportWindowController.data();
}

QuintarApplication* QuintarApplication::sharedApplication() {
    return sharedApplicationObject;
}

QString QuintarApplication::registerMakerDefaultsAndRecordVersion(platform::StandardUserDefaults& defaults,
                                                                  const QString& bundleName,
                                                                  const QString& version) {
    defaults.registerDefaults(
        {{TechnicalLogFolderPathKey, defaultTechnicalLogsDestinationDirectory(bundleName)},
         {FirstLaunchedKey, true},
         {ReleaseNotesServiceKey, QStringLiteral("https://www.quintarmedia.com")},
         {HelpCenterKey, QStringLiteral("https://support.quintarmedia.com")},
         {DownloadsPageKey, QStringLiteral("https://www.quintarmedia.com/downloads")}});
    const QString previous = defaults.stringForKey(LastOpenedVersionKey);
    defaults.setString(version, LastOpenedVersionKey);
    return previous;
}

QVariant QuintarApplication::makerDefault(const QString& key) const {
    return platform::StandardUserDefaults::standardUserDefaults().objectForKey(key);
}

void QuintarApplication::setMakerDefault(const QString& key, const QVariant& value) {
    platform::StandardUserDefaults::standardUserDefaults().setObject(value, key);
}

void QuintarApplication::willPowerOff() {
    mIsPoweringOff = true;
    mLifecycle.terminateForShutdown();
}

int QuintarApplication::run(platform::ApplicationDelegate* delegate) {
    // Recorded by the launch that becomes the program only: one that hands its documents over, or is
    // refused (another user's, root's with the user's home), leaves the user's settings and folders as
    // they are.
    mPreviousLaunchApplicationVersionString =
        registerMakerDefaultsAndRecordVersion(platform::StandardUserDefaults::standardUserDefaults(),
                                              applicationBundleName(), applicationBundleVersionString());
    mLifecycle.setDelegate(delegate);
    // A loop ended by anything else (a session manager, a plain quit) still runs the termination steps.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        if (mLifecycle.hasTerminated())
            return;
        mLifecycle.setExitFunction({});
        mLifecycle.terminateForShutdown();
    });
    mLifecycle.finishLaunching(documentPathsFromArguments());
    if (mLifecycle.hasTerminated())
        return 0;
    registerNotificationCategories();
    checkForLatestVersion();
    // Asked once the event loop runs, so that the question comes after the launch windows.
    QTimer::singleShot(0, this, &QuintarApplication::checkForFullDiskAccessStatus);
    return exec();
}

QStringList QuintarApplication::documentPathsFromArguments() const {
    QStringList documents;
    for (const QString& argument : arguments().mid(1))
        if (!argument.startsWith(QLatin1Char('-')))
            documents << QFileInfo(argument).absoluteFilePath();
    return documents;
}

QString QuintarApplication::stringFromFourCharCode(quint32 code) {
    const char characters[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    // "%4.4s": stops at a zero byte.
    QString text;
    for (const char c : characters) {
        if (c == 0)
            break;
        text += QLatin1Char(c);
    }
    return text;
}

QString QuintarApplication::macOSVersionString() {
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::productVersion());
    return QStringLiteral("%1.%2").arg(version.majorVersion()).arg(version.minorVersion());
}

quint32 QuintarApplication::applicationOSType() const {
    return 0x3F3F3F3F;
} // '????'

QString QuintarApplication::applicationBundleName() const {
    return ApplicationBundle::bundleName();
}

QString QuintarApplication::applicationBundleIdentifier() const {
    return ApplicationBundle::bundleIdentifier();
}

QString QuintarApplication::identifierIgnoringFirstInstanceNumber(const QString& identifier) {
    if (identifier.size() >= 3 && identifier.endsWith(QLatin1Char('1')) &&
        !identifier.at(identifier.size() - 2).isDigit())
        return identifier.chopped(1);
    return identifier;
}

QString QuintarApplication::nameIgnoringFirstInstanceNumber(const QString& name) {
    return name.endsWith(QStringLiteral(" 1")) ? name.chopped(2) : name;
}

QString QuintarApplication::applicationBundleIdentifierIgnoringFirstInstanceNumber() const {
    return identifierIgnoringFirstInstanceNumber(applicationBundleIdentifier());
}

QString QuintarApplication::applicationBundleNameIgnoringFirstInstanceNumber() const {
    return nameIgnoringFirstInstanceNumber(applicationBundleName());
}

QString QuintarApplication::applicationBundleVersionString() const {
    return ApplicationBundle::shortVersionString();
}

QString QuintarApplication::applicationBundleBuildVersion() const {
    return ApplicationBundle::bundleVersion();
}

QVariantMap QuintarApplication::applicationInformationForSupport() const {
    return {{QStringLiteral("bundleName"), applicationBundleName()},
            {QStringLiteral("bundleVersion"), applicationBundleVersionString()},
            {QStringLiteral("macOSVersionString"), macOSVersionString()},
            {QStringLiteral("contactSupportVersion"), QStringLiteral("2.0")},
            {QStringLiteral("fourChar"), stringFromFourCharCode(applicationOSType())}};
}

ProfilerApplicationInfo QuintarApplication::profilerApplicationInfo() const {
    ProfilerApplicationInfo info;
    info.applicationBundleName = applicationBundleName();
    info.applicationBundleVersionString = applicationBundleVersionString();
    info.applicationFolderNameForSpecificSupportFiles = applicationFolderNameForSpecificSupportFiles();
    info.applicationSpecificFilesSearchPath = applicationSpecificFilesSearchPath();
    info.systemVersionString = macOSVersionString();
    // The collectors run off the main thread: capture values, not the application object.
    const QString technicalLogFolder = makerDefault(TechnicalLogFolderPathKey).toString();
    const QString bundleName = applicationBundleName();
    const QString applicationFolder = applicationDirectoryPathInApplicationSupportQuintar();
    info.supportFilePathsWithDate = [technicalLogFolder, bundleName,
                                     applicationFolder](const QDateTime& date) {
        return supportFilePaths(date, technicalLogFolder, bundleName, applicationFolder);
    };
    return info;
}

QStringList QuintarApplication::supportFilePaths(const QDateTime& date, const QString& technicalLogFolder,
                                                 const QString& bundleName,
                                                 const QString& applicationFolder) {
    const QDir folder(technicalLogFolder);
    const QLocale c = QLocale::c();
    const QString today = c.toString(date, QStringLiteral("yyyy-MM-dd"));
    const QString yesterday = c.toString(date.addSecs(-86400), QStringLiteral("yyyy-MM-dd"));
    return {folder.filePath(QStringLiteral("%1 Log %2.log").arg(bundleName, today)),
            folder.filePath(QStringLiteral("%1 Log %2.log").arg(bundleName, yesterday)),
            folder.filePath(QStringLiteral("%1 %2.log").arg(bundleName, today)),
            folder.filePath(QStringLiteral("%1 %2.log").arg(bundleName, yesterday)), applicationFolder};
}

QStringList QuintarApplication::supportFilePathsWithDate(const QDateTime& date) const {
    return supportFilePaths(date, makerDefault(TechnicalLogFolderPathKey).toString(), applicationBundleName(),
                            applicationDirectoryPathInApplicationSupportQuintar());
}

QString QuintarApplication::applicationSpecificFilesSearchPath() {
    return QStringLiteral("/usr/local/share/Quintar/");
}

QString QuintarApplication::quintarDirectoryInApplicationSupportFolderPath() {
    return QStringLiteral("/usr/local/share/Quintar");
}

QString QuintarApplication::applicationDirectoryPathInApplicationSupportQuintar() const {
    return QDir(quintarDirectoryInApplicationSupportFolderPath()).filePath(applicationBundleName());
}

QString QuintarApplication::defaultTechnicalLogsDestinationDirectory(const QString& bundleName) {
    const QString folder = QTRLogController::defaultTechnicalLogFolderPath(bundleName);
    // No window exists yet: a folder that cannot be made is logged, and the path is kept all the same.
    QString reason;
    if (!platform::makeProgramFolder(folder, &reason))
        platform::SystemLog::write(
            QStringLiteral("Error: could not create the technical log folder '%1' (%2)").arg(folder, reason));
    return folder;
}

void QuintarApplication::displayNotification(const QString& title, const QString& message,
                                             const QString& categoryIdentifier) {
    platform::DesktopNotifications::shared()->post(title, message, categoryIdentifier);
}

void QuintarApplication::registerNotificationCategories() {
    platform::DesktopNotifications* notifications = platform::DesktopNotifications::shared();
    notifications->setApplicationName(applicationBundleName());
    notifications->setIconName(ApplicationBundle::iconName());
    notifications->setCategories({{UpgradeNotificationCategory, {{UpgradeNotificationAction, tr("Upgrade")}}},
                                  {WarningNotificationCategory, {}}});
    connect(notifications, &platform::DesktopNotifications::actionInvoked, this,
            [this](const QString&, const QString& action) {
                if (action != UpgradeNotificationAction)
                    return;
                if (QWidget* window = activeWindow())
                    window->raise();
                openDownloadPage();
            });
    QTRLogController::sharedLogController().setUserNotificationHandler(
        [] { return platform::DesktopNotifications::shared()->isAvailable(); },
        [](const QString&, const QString& title, const QString& body, const QString& category) {
            platform::DesktopNotifications::shared()->post(title, body, category);
        });
}

void QuintarApplication::openDownloadPage() {
    const QString download = ApplicationBundle::downloadURL();
    const QString address = download.size() >= 11 ? download : makerDefault(DownloadsPageKey).toString();
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void QuintarApplication::checkForLatestVersion() {
    const QuintarVersion running = QuintarVersion::fromString(applicationBundleVersionString());
    ReleaseNotesCheck::check(running, stringFromFourCharCode(applicationOSType()),
                             QUrl(makerDefault(ReleaseNotesServiceKey).toString()),
                             [this, running](const ReleaseNotesCheck::Announcement& announcement) {
                                 showVersionNotification(running.text(), announcement.latest.text(),
                                                         announcement.title, announcement.message);
                             });
}

void QuintarApplication::showVersionNotification(const QString&, const QString&, const QString& title,
                                                 const QString& message) {
    displayNotification(title, message, UpgradeNotificationCategory);
}

int QuintarApplication::fullDiskAccessStatus(const QStringList& folders) {
    QStringList checked = folders;
    if (checked.isEmpty())
        checked << platform::StandardPaths::home()
                << QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    for (const QString& path : checked) {
        const QFileInfo info(path);
        if (info.exists() && (!info.isReadable() || !QDir(path).isReadable()))
            return 2;
    }
    return 1;
}

void QuintarApplication::openFullDiskAccessPreferences() {
    // No privacy switch to open here: the home folder in the file manager is where access is given.
    QDesktopServices::openUrl(QUrl::fromLocalFile(platform::StandardPaths::home()));
}

void QuintarApplication::showFullDiskAccessDialog() {
    if (!mFullDiskAccessController) {
        mFullDiskAccessController = new FullDiskAccessWindowController(applicationBundleName(), this);
        connect(mFullDiskAccessController, &FullDiskAccessWindowController::iconDragEnded, this,
                [this] { QTimer::singleShot(10000, this, [this] { checkStatusAfterDrag(); }); });
    }
    mFullDiskAccessController->showWindow(this);
}

void QuintarApplication::checkStatusAfterDrag() {
    const QString name = applicationBundleName();
    if (fullDiskAccessStatus() != 1) {
        QTRAlertUtilities::runWarningAlertPanel(
            QStringLiteral("Failed !"),
            FullDiskAccessWindowController::withApplicationName(
                QStringLiteral(
                    "$APP_NAME does not yet have full disk access. Maybe you did not enter your admin "
                    "password when we checked?\n\nMake sure to check that $APP_NAME has the option "
                    "enabled in 'System Settings > Privacy & Security > Full Disk Access'. "),
                name),
            {QStringLiteral("OK")});
        return;
    }
    QTRAlertUtilities::runInformationalAlertPanel(
        QStringLiteral("Success !"),
        FullDiskAccessWindowController::withApplicationName(
            QStringLiteral("$APP_NAME has now been successfully authorized for full disk access."), name),
        {QStringLiteral("OK")});
    if (mFullDiskAccessController)
        mFullDiskAccessController->close();
}

bool QuintarApplication::askForFolderAccess(platform::StandardUserDefaults& defaults, int status,
                                            const QString& applicationName) {
    if (defaults.boolForKey(AskedForFullDiskAccessKey) || status != 2)
        return false;
    const qint64 answer = QTRAlertUtilities::runWarningAlertPanel(
        QStringLiteral("Full Disk Access is not enabled !"),
        FullDiskAccessWindowController::withApplicationName(
            QStringLiteral(
                "Without Full Disk Access, $APP_NAME will not be able to access some video files. Do you "
                "want to authorize it ?"),
            applicationName),
        {QStringLiteral("OK"), QStringLiteral("No"), QStringLiteral("Later")});
    // "Later" asks again at the next launch.
    if (answer == QTRAlertUtilities::FirstButtonReturn || answer == QTRAlertUtilities::FirstButtonReturn + 1)
        defaults.setBool(true, AskedForFullDiskAccessKey);
    return answer == QTRAlertUtilities::FirstButtonReturn;
}

void QuintarApplication::checkForFullDiskAccessStatus() {
    if (!askForFolderAccess(platform::StandardUserDefaults::standardUserDefaults(), fullDiskAccessStatus(),
                            applicationBundleName()))
        return;
    openFullDiskAccessPreferences();
    showFullDiskAccessDialog();
}

void QuintarApplication::orderFrontStandardAboutPanel() {
    displayAboutPanel();
}

void QuintarApplication::displayAboutPanel() {
    if (!mAboutPanelController)
        mAboutPanelController =
            new AboutPanelWindowController(applicationBundleName(), applicationBundleVersionString(),
                                           applicationAdditionalLicenseInfo(), this);
    mAboutPanelController->displayPanel();
}

void QuintarApplication::searchKnowledgeBase() {
    const QString address = makerDefault(HelpCenterKey).toString();
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void QuintarApplication::contactSupport() {
    if (!mContactSupportWindowController || !mContactSupportWindowController->isWindowLoaded() ||
        !mContactSupportWindowController->window()->isVisible()) {
        platform::WindowController* made =
            ContactSupportWindowControllerBridge::makeContactSupportWindowController();
        if (!made)
            return;
        delete mContactSupportWindowController.data();
        made->setParent(this);
        mContactSupportWindowController = made;
    }
    mContactSupportWindowController->showWindow(this);
}

bool QuintarApplication::isBuggyKeyEvent(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Keypad keys with NumLock off have empty text on X11; only an event without any key is dropped.
    return key->key() == 0 && key->text().isEmpty() && key->nativeScanCode() == 0 &&
           key->nativeVirtualKey() == 0;
}

bool QuintarApplication::notify(QObject* receiver, QEvent* event) {
    if (isBuggyKeyEvent(event)) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        QTRLogController::sharedLogController().logMessage(
            QStringLiteral("Ignoring buggy event QKeyEvent(KeyPress, modifiers %1)")
                .arg(int(key->modifiers()), 0, 16),
            0, false);
        return true;
    }
    return QApplication::notify(receiver, event);
}
