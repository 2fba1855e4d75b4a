/*
 * Owns the connected keypads, the list of action pages and the list of available actions, and ties
 * them to the application's delegate and the editor window. Construction loads actions and pages
 * from the program's folders before it starts the device watcher. Watcher reports then add and
 * remove devices, and key events pass through here to the delegate or switch the page. Statuses
 * set by the application are remembered, so that pages replaced later receive them too. close()
 * undoes all this in a fixed order and can run just once.
 */
#include "streamdeck/QTRStreamDeckController.h"

#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"
#include "platform/hid/HidTransport.h"
#include "platform/hid/HidWatcher.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckActionPage.h"
#include "streamdeck/QTRStreamDeckControllerDelegate.h"
#include "streamdeck/QTRStreamDeckDevice.h"
#include "streamdeck/QTRStreamDeckNotifications.h"
#include "streamdeck/QTRStreamDeckPageList.h"
#include "streamdeck/QTRStreamDeckUserDefaults.h"
#include "streamdeck/QTRStreamDeckWindowController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>

#include <chrono>
#include <future>
#include <mutex>
#include <sys/stat.h>

namespace {
constexpr uint16_t kVendorId = 0x0FD9;
const QString kDefaultPagesCopied = QStringLiteral("StreamDeckDefaultPagesCopied");
// One limit for blanking and closing together, not one for each device or step.
constexpr auto kCloseTimeout = std::chrono::seconds(10);

// A function-local static is built at first use, so it does not depend on the order in which
// globals of different files are set up.
QString& resourceRootOverride() {
    static QString root;
    return root;
}

std::function<void(const QString&)>& errorPresenter() {
    static std::function<void(const QString&)> presenter;
    return presenter;
}

// Names the user's pages folder, so programs with different executable names keep separate pages.
// The fixed name serves when the application path is not known.
QString processName() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QStringLiteral("QTRStreamDeck") : name;
}

// Makes the folder (and the missing ones above it) with mode 0775, as the program's own folders are made
// (what stands in their place is set aside); empty on failure, with the message.
QString folderOnDemand(const QString& path, const QString& message) {
    QStringList missing;
    // Climbs to the nearest existing folder and lists the missing ones from the top down: with /a
    // present, /a/b/c gives /a/b and /a/b/c. The root is its own parent, so the check inside ends
    // the climb there.
    for (QString at = path; !at.isEmpty() && !QFileInfo(at).isDir(); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (at == QFileInfo(at).path())
            break;
    }
    if (missing.isEmpty())
        return path;
    if (!platform::makeProgramFolder(path)) {
        qWarning("%s", qPrintable(message));
        return {};
    }
    // The mode given at creation is narrowed by the umask; chmod is not. Folders that were already
    // there keep the mode they have.
    for (const QString& folder : missing)
        ::chmod(QFile::encodeName(folder).constData(), 0775);
    return path;
}
} // namespace

// ---- Class side.

QTRStreamDeckController* QTRStreamDeckController::sharedController() {
    static std::once_flag once;
    static QTRStreamDeckController* shared = nullptr;
    std::call_once(once, [] {
        // The default pages go in first, because the constructor reads the page folders and would
        // otherwise miss them until the next start.
        installDefaultActionPagesUnlessCopied();
        shared = new QTRStreamDeckController(platform::HidWatcher::createSystemWatcher(kVendorId));
    });
    return shared;
}

void QTRStreamDeckController::installDefaultActionPagesUnlessCopied() {
    // Marked only once the installation has run, so a folder missing today gets the pages later.
    if (!QTRStreamDeckUserDefaults::value(kDefaultPagesCopied).toBool() &&
        installOrUpdateStreamDeckDefaultActionPages())
        QTRStreamDeckUserDefaults::setValue(kDefaultPagesCopied, true);
}

void QTRStreamDeckController::setApplicationResourceRoot(const QString& path) {
    resourceRootOverride() = path;
}

// The environment variable wins over the path set by the program, then comes the installed folder,
// then the source tree. Of these, just the installed folder is tested for being there.
QString QTRStreamDeckController::applicationResourceRoot() {
    const QString environment = qEnvironmentVariable("QTRSTREAMDECK_RESOURCES");
    if (!environment.isEmpty())
        return environment;
    if (!resourceRootOverride().isEmpty())
        return resourceRootOverride();
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velmoria-ombrel");
    if (QFileInfo(installed).isDir())
        return QDir::cleanPath(installed);
    return QStringLiteral(OMBREL_SOURCE_DIR "/resources");
}

QString QTRStreamDeckController::pathToStreamDeckFolder() {
    return platform::StandardPaths::dataHome() + QStringLiteral("/Quintar/StreamDeck");
}

// Asking for the path also creates the folder, and the model and image folders build on it. An
// empty result means it could not be made, so callers test for that before they append a name.
QString QTRStreamDeckController::pathToStreamDeckUserPagesFolder() {
    const QString root = pathToStreamDeckFolder();
    return folderOnDemand(
        root + QLatin1Char('/') + processName(),
        QStringLiteral("Cannot create the \"%1\" folder in \"%2\"").arg(processName(), root));
}

QString QTRStreamDeckController::pathToStreamDeckUserPagesFolderForDeviceWithType(int deviceType) {
    const QString pages = pathToStreamDeckUserPagesFolder();
    if (pages.isEmpty())
        return {};
    const QString model = QTRStreamDeckDevice::deviceTypeNameForDeviceType(deviceType);
    return folderOnDemand(pages + QLatin1Char('/') + model,
                          QStringLiteral("Cannot create the \"%1\" folder in \"%2\"").arg(model, pages));
}

QString QTRStreamDeckController::pathToStreamDeckImagesFolder() {
    const QString pages = pathToStreamDeckUserPagesFolder();
    if (pages.isEmpty())
        return {};
    return folderOnDemand(pages + QStringLiteral("/Images"),
                          QStringLiteral("Cannot create the \"Images\" folder in \"%1\"").arg(pages));
}

QList<std::shared_ptr<QTRStreamDeckActionPage>>
QTRStreamDeckController::pagesForDeviceWithType(int deviceType) {
    QList<std::shared_ptr<QTRStreamDeckActionPage>> pages;
    const QString folder = pathToStreamDeckUserPagesFolderForDeviceWithType(deviceType);
    if (folder.isEmpty())
        return pages;
    // Sorted by name, so the pages come out in the same order whatever order the file system uses.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
        // The test is case-sensitive: "Page.PLIST" is passed over. Names with a leading dot are
        // too, which is why setDisplayName refuses them.
        if (entry.startsWith(QLatin1Char('.')) || !entry.endsWith(QStringLiteral(".plist")))
            continue;
        // A file that cannot be read as a page is left out, and the others still load.
        if (auto page = QTRStreamDeckActionPage::fromFile(folder + QLatin1Char('/') + entry, deviceType))
            pages.append(page);
    }
    return pages;
}

// Returns false when the user's pages folder cannot be had, and true otherwise, even if single
// pages failed to copy. It copies by missing name, so running it again brings back default pages
// the user has deleted or renamed.
bool QTRStreamDeckController::installOrUpdateStreamDeckDefaultActionPages() {
    if (pathToStreamDeckUserPagesFolder().isEmpty())
        return false;
    const QString source = applicationResourceRoot() + QStringLiteral("/Stream Deck/Default Pages");
    const QList<int> types{QTRStreamDeckDevice::Mini,      QTRStreamDeckDevice::Classic,
                           QTRStreamDeckDevice::ClassicV2, QTRStreamDeckDevice::XL,
                           QTRStreamDeckDevice::Neo,       QTRStreamDeckDevice::Studio};
    for (int type : types) {
        const QString userFolder = pathToStreamDeckUserPagesFolderForDeviceWithType(type);
        if (userFolder.isEmpty())
            continue;
        const QString sourceFolder =
            source + QLatin1Char('/') + QTRStreamDeckDevice::deviceTypeNameForDeviceType(type);
        // Folders and hidden entries are listed too, so anything already bearing the name keeps a
        // default page from being copied there.
        const QStringList existing =
            QDir(userFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QStringList offered = QDir(sourceFolder).entryList({QStringLiteral("*.plist")}, QDir::Files);
        for (const QString& name : offered) {
            // User files are never overwritten, so their edits survive.
            if (existing.contains(name))
                continue;
            QFile file(sourceFolder + QLatin1Char('/') + name);
            // A failed copy is reported and the loop goes on with the other pages.
            if (!file.copy(userFolder + QLatin1Char('/') + name))
                presentError(QStringLiteral("The default Stream Deck page \"%1\" could not be copied: %2")
                                 .arg(name, file.errorString()));
        }
    }
    return true;
}

QImage QTRStreamDeckController::imageWithName(const QString& name, int deviceType) {
    // The name comes from page and action files: a file name only, never a path out of the folders.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    const QString images = pathToStreamDeckImagesFolder();
    if (!images.isEmpty()) {
        const QString userFile = images + QLatin1Char('/') + name;
        if (QFileInfo(userFile).isFile()) {
            // A user file that does not decode as an image falls through to the application's
            // image of the same name.
            QImage image(userFile);
            if (!image.isNull())
                return image;
        }
    }
    const QString folder = applicationResourceRoot() + (deviceType == QTRStreamDeckDevice::Studio
                                                            ? QStringLiteral("/Stream Deck/Images/Studio")
                                                            : QStringLiteral("/Stream Deck/Images"));
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile())
        return QImage(dir.filePath(name));
    // Any extension.
    const QStringList matches = dir.entryList({name + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    for (const QString& match : matches)
        if (QFileInfo(match).completeBaseName() == name)
            return QImage(dir.filePath(match));
    return {};
}

QImage QTRStreamDeckController::imageWithAlpha(const QImage& image, double alpha) {
    if (image.isNull())
        return {};
    QImage result(image.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show through wherever the source is
    // transparent.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Opacity multiplies the alpha the image already has: at 0.5 a pixel with alpha 200 ends near
    // 100. Values outside 0 to 1 are brought to the nearer end.
    painter.setOpacity(qBound(0.0, alpha, 1.0));
    painter.drawImage(0, 0, image);
    painter.end();
    return result;
}

void QTRStreamDeckController::setErrorPresenter(std::function<void(const QString&)> presenter) {
    errorPresenter() = std::move(presenter);
}

// An installed presenter takes over completely, with neither log entry nor message box from here.
void QTRStreamDeckController::presentError(const QString& message) {
    if (errorPresenter()) {
        errorPresenter()(message);
        return;
    }
    platform::SystemLog::write(message);
    // A message box needs a QApplication and a screen; without them the log entry is all there is.
    // The box blocks the caller until it is dismissed.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() != QStringLiteral("offscreen"))
        QMessageBox::warning(nullptr, QStringLiteral("Stream Deck"), message);
}

namespace {
std::function<void(QFileDialog*, const QStringList&)>& openPanelCustomizer() {
    static std::function<void(QFileDialog*, const QStringList&)> customizer;
    return customizer;
}
} // namespace

void QTRStreamDeckController::setOpenPanelCustomizer(
    std::function<void(QFileDialog*, const QStringList&)> customizer) {
    openPanelCustomizer() = std::move(customizer);
}

void QTRStreamDeckController::customizeOpenPanel(QFileDialog* panel,
                                                 const QStringList& contentTypeIdentifiers) {
    if (!panel)
        return;
    // The customizer replaces the default filter and is the one place where the content types are
    // used.
    if (openPanelCustomizer()) {
        openPanelCustomizer()(panel, contentTypeIdentifiers);
        return;
    }
    panel->setNameFilter(QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff)"));
}

// Keep in step with deviceTypeForProductId: an id listed here without a case there gets type 0,
// and deviceAdded then ignores the keypad.
QList<uint16_t> QTRStreamDeckController::supportedProductIds() {
    return {0x60, 0x6D, 0x80, 0x63, 0x90, 0x9A, 0xAA, 0x6C, 0x8F};
}

int QTRStreamDeckController::deviceTypeForProductId(uint16_t productId) {
    switch (productId) {
    case 0x60:
        return QTRStreamDeckDevice::Classic;
    case 0x63:
    case 0x90:
        return QTRStreamDeckDevice::Mini;
    case 0x6C:
    case 0x8F:
        return QTRStreamDeckDevice::XL;
    case 0x6D:
    case 0x80:
        return QTRStreamDeckDevice::ClassicV2;
    case 0x9A:
        return QTRStreamDeckDevice::Neo;
    case 0xAA:
        return QTRStreamDeckDevice::Studio;
    default:
        return 0;
    }
}

// ---- Instance.

QTRStreamDeckController::QTRStreamDeckController(std::unique_ptr<platform::HidWatcher> watcher,
                                                 QObject* parent)
    : QObject(parent), mWatcher(std::move(watcher)), mPages(new QTRStreamDeckPageList(this)) {
    // Application actions come first and the user's after them, which is the row order of the
    // actions table. Each load appends, so running one again would double its entries.
    loadAvailableActions();
    loadCustomActions();
    loadActionPages();
    connect(mPages, &QTRStreamDeckPageList::pagesRemoved, this, &QTRStreamDeckController::pagesRemoved);
    connect(QTRStreamDeckNotifications::instance(), &QTRStreamDeckNotifications::actionPageDidChange, this,
            &QTRStreamDeckController::actionPageDidChange);
    if (mWatcher) {
        // The watcher queues every report, those of the devices present now included, so a delegate set
        // right after creation hears of them all.
        connect(mWatcher.get(), &platform::HidWatcher::deviceAdded, this,
                &QTRStreamDeckController::deviceAdded);
        connect(mWatcher.get(), &platform::HidWatcher::deviceRemoved, this,
                &QTRStreamDeckController::deviceRemoved);
        connect(mWatcher.get(), &platform::HidWatcher::deviceListedAgain, this, [this](const QString& path) {
            if (const auto device = mDevicesByPath.value(path))
                device->deviceListedAgain();
        });
        // Started last, when pages are loaded and the signals connected, so that no device is
        // reported to a half-built controller.
        mWatcher->start(supportedProductIds());
    }
}

QTRStreamDeckController::~QTRStreamDeckController() {
    close();
}

void QTRStreamDeckController::setDelegate(QTRStreamDeckControllerDelegate* delegate) {
    mDelegate = delegate;
}

// The editor is built at first request. Devices connected before that are handed over here, later
// ones by deviceAdded, so each gets its view.
QTRStreamDeckWindowController* QTRStreamDeckController::windowController() {
    if (!mWindowController) {
        mWindowController = new QTRStreamDeckWindowController(this, this);
        for (const auto& device : std::as_const(mConnectedDevices))
            mWindowController->newDeviceViewControllerWithDevice(device);
    }
    return mWindowController;
}

// Names are looked up within one device type, as pages of different models may share a name. The
// first match wins; no match gives null.
std::shared_ptr<QTRStreamDeckActionPage> QTRStreamDeckController::actionPageWithName(const QString& name,
                                                                                     int deviceType) const {
    for (const auto& page : mPages->pages())
        if (page->displayName() == name && page->deviceType() == deviceType)
            return page;
    return nullptr;
}

void QTRStreamDeckController::loadActionPages() {
    QList<std::shared_ptr<QTRStreamDeckActionPage>> pages;
    for (int type : {QTRStreamDeckDevice::Classic, QTRStreamDeckDevice::Mini, QTRStreamDeckDevice::XL,
                     QTRStreamDeckDevice::Neo, QTRStreamDeckDevice::Studio})
        pages.append(pagesForDeviceWithType(type));
    mPages->append(pages);
}

namespace {
// A missing file, or a root that is not a list, gives no actions. Entries that are not
// dictionaries are skipped, so one bad entry does not cost the others.
QList<std::shared_ptr<QTRStreamDeckAction>> actionsFromFile(const QString& path) {
    QList<std::shared_ptr<QTRStreamDeckAction>> actions;
    if (!QFileInfo(path).isFile())
        return actions;
    const QVariant root = platform::PropertyList::readFile(path);
    if (root.typeId() != QMetaType::QVariantList)
        return actions;
    for (const QVariant& entry : root.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            actions.append(QTRStreamDeckAction::fromDictionary(entry.toMap()));
    return actions;
}

QString customActionsPath() {
    const QString folder = QTRStreamDeckController::pathToStreamDeckUserPagesFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Custom Actions.plist");
}
} // namespace

void QTRStreamDeckController::loadAvailableActions() {
    mAvailableApplicationActions.append(
        actionsFromFile(applicationResourceRoot() + QStringLiteral("/Stream Deck/Available Actions.plist")));
}

void QTRStreamDeckController::loadCustomActions() {
    const QString path = customActionsPath();
    if (!path.isEmpty())
        mAvailableApplicationActions.append(actionsFromFile(path));
}

// The list also holds the application's own actions, so the user flag decides what is written.
// With no user actions an empty list is written, which clears the earlier file.
bool QTRStreamDeckController::saveCustomActions() const {
    const QString path = customActionsPath();
    if (path.isEmpty())
        return false;
    QVariantList dictionaries;
    for (const auto& action : mAvailableApplicationActions)
        if (action->isUserAction())
            dictionaries.append(action->dictionary());
    return platform::PropertyList::writeFile(path, dictionaries);
}

void QTRStreamDeckController::addCustomApplicationAction(const std::shared_ptr<QTRStreamDeckAction>& action) {
    if (!action)
        return;
    // The flag is what makes saveCustomActions store the action and the table offer it for
    // editing. Nothing is written to disk here.
    action->setIsUserAction(true);
    mAvailableApplicationActions.append(action);
}

void QTRStreamDeckController::removeCustomApplicationAction(
    const std::shared_ptr<QTRStreamDeckAction>& action) {
    // Pointers are compared, so an equal action in another object stays in the list.
    mAvailableApplicationActions.removeAll(action);
}

void QTRStreamDeckController::replaceCustomApplicationAction(
    const std::shared_ptr<QTRStreamDeckAction>& action, int index) {
    // The index counts the whole list, the application's actions included. The flag is not set
    // here: a replacement that is not marked as a user action would be missing from the next save.
    if (action && index >= 0 && index < mAvailableApplicationActions.size())
        mAvailableApplicationActions[index] = action;
}

namespace {
bool actionMatches(const QTRStreamDeckAction& action, const QString& selectorName,
                   const std::optional<QString>& parameter) {
    if (action.selectorName() != selectorName)
        return false;
    // An action without parameter never matches a given one.
    return !parameter || (action.parameter() && *action.parameter() == *parameter);
}
} // namespace

void QTRStreamDeckController::setKeyStatus(int status, const QString& selectorName,
                                           const std::optional<QString>& parameter) {
    // One entry is kept per pair of selector and parameter, and the newest goes to the end.
    // applyKeyStatuses relies on that order, as overlapping entries are settled by the later one.
    mKeyStatuses.removeIf([&](const KeyStatus& known) {
        return known.selectorName == selectorName && known.parameter == parameter;
    });
    mKeyStatuses.append({selectorName, parameter, status});
    for (const auto& action : std::as_const(mAvailableApplicationActions))
        if (action && actionMatches(*action, selectorName, parameter) && action->status() != status)
            action->setStatus(status);
    for (const auto& page : mPages->pages()) {
        const auto& actions = page->actions();
        for (int index = 0; index < actions.size(); ++index) {
            const auto& action = actions[index];
            if (!action || !actionMatches(*action, selectorName, parameter) || action->status() == status)
                continue;
            // The action is updated before the notification, so a listener that reads it back
            // finds the new status. Keys that already have this status send nothing.
            action->setStatus(status);
            postKeyStatus(*page, index, status);
        }
    }
}

// Brings a page up to date with the statuses remembered so far. The page must not be null.
void QTRStreamDeckController::applyKeyStatuses(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    const auto& actions = page->actions();
    for (int index = 0; index < actions.size(); ++index) {
        const auto& action = actions[index];
        if (!action)
            continue;
        int status = action->status();
        // Runs to the end on purpose, as the last match is the newest. After status 1 for
        // parameter "A" and then 0 for the selector without parameter, an action with "A" ends at
        // 0.
        for (const KeyStatus& known : std::as_const(mKeyStatuses))
            if (actionMatches(*action, known.selectorName, known.parameter))
                status = known.status;
        if (status == action->status())
            continue;
        action->setStatus(status);
        postKeyStatus(*page, index, status);
    }
}

// Name, type and index together identify the key, because the name alone may occur under several
// models.
void QTRStreamDeckController::postKeyStatus(const QTRStreamDeckActionPage& page, int index, int status) {
    emit QTRStreamDeckNotifications::instance()->actionStatusDidChange({
        {QStringLiteral("actionPageName"), page.displayName()},
        {QStringLiteral("deviceType"), uint(page.deviceType())},
        {QStringLiteral("indexInPage"), uint(index)},
        {QStringLiteral("status"), uint(status)},
    });
}

void QTRStreamDeckController::close() {
    if (mClosed)
        return;
    // Set before anything else, so that a second call, such as the destructor's, returns at once
    // and a late device report is dropped by deviceAdded.
    mClosed = true;
    if (mWatcher) {
        mWatcher->stop();
        disconnect(mWatcher.get(), nullptr, this, nullptr);
    }
    disconnect(QTRStreamDeckNotifications::instance(), nullptr, this, nullptr);

    // Blank every keypad at once, then wait for them all against one deadline, so quitting never takes
    // longer than one slow keypad.
    std::vector<std::shared_future<void>> blanked;
    for (const auto& device : std::as_const(mConnectedDevices))
        if (device->isConnected() && device->isCaptured())
            blanked.push_back(device->beginRelease());
    // Both waits share this moment: if blanking takes 8 of the 10 seconds, closing has 2 left. A
    // device that misses it is not waited for any longer.
    const auto deadline = std::chrono::steady_clock::now() + kCloseTimeout;
    for (const auto& future : blanked)
        future.wait_until(deadline);
    std::vector<std::shared_future<void>> closed;
    // Runs for each device, including those that were not captured and so were not blanked. The
    // delegate is cleared because the controller is about to let go of them.
    for (const auto& device : std::as_const(mConnectedDevices)) {
        closed.push_back(device->finishRelease());
        device->setDelegate(nullptr);
    }
    for (const auto& future : closed)
        future.wait_until(deadline);

    // Disconnected before the list is emptied, so that closing is not announced as the deletion of
    // the user's pages.
    disconnect(mPages, nullptr, this, nullptr);
    mPages->clear();
    mAvailableApplicationActions.clear();
    // A quit may come inside a loop the editor runs (a drag from one of its tables or keys, its
    // contextual menu): the editor goes once that loop has returned, with the application's.
    if (mWindowController) {
        if (mWindowController->isWindowLoaded())
            mWindowController->window()->hide();
        mWindowController->deleteLater();
    }
    mWindowController = nullptr;
    mConnectedDevices.clear();
    mDevicesByPath.clear();
}

void QTRStreamDeckController::deviceAdded(const platform::HidDeviceInfo& info) {
    // A path already known is a repeated report; a second device object for it would compete for
    // the same keypad.
    if (mClosed || mDevicesByPath.contains(info.path))
        return;
    const int type = deviceTypeForProductId(info.productId);
    if (type == 0)
        return;
    auto transport = mWatcher->transportForDevice(info);
    if (!transport)
        return;
    auto device =
        QTRStreamDeckDevice::deviceWithType(type, std::move(transport), info.location, info.usbSerial);
    if (!device)
        return;
    // Set before the device is announced, so its first key presses reach this controller.
    device->setDelegate(this);
    mConnectedDevices.append(device);
    mDevicesByPath.insert(info.path, device);
    if (mWindowController)
        mWindowController->newDeviceViewControllerWithDevice(device);
    // Told last, when the device is in both collections and in the editor if there is one, so the
    // delegate can use the controller at once.
    if (mDelegate)
        mDelegate->streamDeckDeviceDidConnect(device.get());
}

void QTRStreamDeckController::deviceRemoved(const QString& path) {
    // This shared pointer keeps the device alive to the end of the method, after both collections
    // have dropped it.
    const auto device = mDevicesByPath.value(path);
    if (!device)
        return;
    // The delegate hears first, while the device is still listed and marked as connected.
    if (mDelegate)
        mDelegate->streamDeckDeviceDidDisconnect(device.get());
    // Not connected: no blanking, no recapture of a node that may soon be another device's.
    device->setIsConnected(false);
    device->releaseDevice();
    if (mWindowController)
        mWindowController->removeDeviceViewControllerWithDevice(device);
    device->setDelegate(nullptr);
    mConnectedDevices.removeAll(device);
    // Frees the path, so that a keypad plugged in later under the same one is accepted by
    // deviceAdded.
    mDevicesByPath.remove(path);
}

void QTRStreamDeckController::keyAtIndex(int index, bool pressed, QTRStreamDeckDevice* device) {
    // The raw event goes out for press and release alike; actions below run on the press alone.
    if (mDelegate)
        mDelegate->streamDeckKeyAtIndex(index, pressed, device);
    if (!pressed || !device)
        return;
    const auto page = device->actionPage();
    // Null for a device without a page or an index beyond its actions. The delegate is still asked
    // to perform it, so it must accept a null action.
    const auto action = page ? page->actionAtIndex(index) : nullptr;
    if (action && action->selectorName() == QTRStreamDeckAction::pageSwitchSelectorName) {
        // Handled here; the application never hears of page switches.
        if (action->parameter() && !action->parameter()->isEmpty())
            if (auto target = actionPageWithName(*action->parameter(), device->deviceType()))
                device->setActionPage(target);
        return;
    }
    if (mDelegate)
        mDelegate->streamDeckPerformAction(action, device);
}

void QTRStreamDeckController::stepperAtIndexRotatedBy(int index, int amount, QTRStreamDeckDevice* device) {
    // Stepper events go straight to the delegate; no action of the page is looked up for them.
    if (mDelegate)
        mDelegate->streamDeckStepperAtIndexRotatedBy(index, amount, device);
}

void QTRStreamDeckController::stepperAtIndexPushed(int index, bool pushed, QTRStreamDeckDevice* device) {
    if (mDelegate)
        mDelegate->streamDeckStepperAtIndexPushed(index, pushed, device);
}

void QTRStreamDeckController::actionPageDidChange(const std::shared_ptr<QTRStreamDeckActionPage>& page) {
    // An object of a deleted page never takes the place of the page that now has its name.
    if (!page || mPages->wasRemoved(*page))
        return;
    for (int row = 0; row < mPages->size(); ++row) {
        const auto entry = mPages->at(row);
        // A changed page may arrive as a new object, for instance one read again from its file.
        // The listed object with the same name and type gives way to it, and the page already in
        // the list is left alone.
        if (entry != page && entry->displayName() == page->displayName() &&
            entry->deviceType() == page->deviceType())
            mPages->replace(row, page);
    }
    // The new object may carry statuses from its file, so those set while the program runs are put
    // back on it.
    applyKeyStatuses(page);
}

void QTRStreamDeckController::pagesRemoved(const QList<std::shared_ptr<QTRStreamDeckActionPage>>& pages) {
    // Listeners hear of each page separately, even when several are removed together.
    for (const auto& page : pages)
        emit QTRStreamDeckNotifications::instance()->actionPageWasDeleted(page);
}
