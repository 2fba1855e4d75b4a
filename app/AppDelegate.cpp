#include "AppDelegate.h"

#include "app/ApplicationBundle.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "app/core/AsRunLog.h"
#include "app/core/UserDefaults.h"
#include "platform/SerialQueue.h"
#include "platform/StandardPaths.h"
#include "schedule/CPlaylistDatabase.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleWindowController.h"
#include "streamdeck/QTRStreamDeckController.h"

#include <QDir>
#include <QTimer>

namespace {
AppDelegate* sharedDelegate = nullptr;
}

void AppDelegateComponents::bindStreamDeck(AppDelegate& delegate) {
    QTRStreamDeckController::sharedController()->setDelegate(&delegate);
}

void AppDelegateComponents::closeStreamDeck() {
    QTRStreamDeckController* controller = QTRStreamDeckController::sharedController();
    controller->close();
    controller->setDelegate(nullptr);
}

ScheduleWindowController* AppDelegateComponents::makeScheduleWindowController() {
    return new ScheduleWindowController;
}

AppDelegate::AppDelegate(std::unique_ptr<AppDelegateComponents> components,
                         std::unique_ptr<ConfiguredOutputs> outputs, QObject* parent)
    : QObject(parent),
      mComponents(components ? std::move(components) : std::make_unique<AppDelegateComponents>()),
      mConfiguredOutputs(outputs ? std::move(outputs) : std::make_unique<ConfiguredOutputs>()) {
    // Class initialisation: the one preferences store, with every registered default under the file's values.
    UserDefaults::installShared();

    const QString dataFolder = platform::StandardPaths::ombrelDataFolder();
    sharedDelegate = this;
    mComponents->createAudioDevicesController();
    mOmbrelDirectory = dataFolder;
    mPlaylistDatabase = std::make_unique<CPlaylistDatabase>();
    CPlaylistDatabase::setShared(mPlaylistDatabase.get());
    mComponents->createMusicFoldersViewController();
    mComponents->createPrelistenController();
    mHashSerialQueue = std::make_unique<platform::SerialQueue>(QString());
    mHasMP3Encoder = hasMP3Encoder();
    // The binding indicators come with the MIDI bindings.
    mShowBindingObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("showBinding"), nullptr, [](const platform::Notification&) {});
}

AppDelegate::~AppDelegate() {
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
    if (CPlaylistDatabase::shared() == mPlaylistDatabase.get())
        CPlaylistDatabase::setShared(nullptr);
    delete mScheduleWindowController.data();
    delete mDocumentController.data();
}

AppDelegate* AppDelegate::safeApplicationDelegate() {
    return sharedDelegate;
}

void AppDelegate::awakeFromNib() {
    mComponents->initializeMIDIBindingsFromPreferences();
    mComponents->createLearnMIDIViewController();
}

void AppDelegate::applicationWillFinishLaunching() {
    // Made first, so that it is the shared document controller.
    mDocumentController = new VelmoriaOmbrelDocumentController;
    mComponents->bindStreamDeck(*this);
}

QString AppDelegate::startLine() {
    return QStringLiteral("********** VELMORIA OMBREL STARTED %1 **********")
        .arg(QStringLiteral("v.") + ApplicationBundle::bundleVersion());
}

QString AppDelegate::stopLine() {
    return QStringLiteral("********** VELMORIA OMBREL STOPPED %1 **********")
        .arg(QStringLiteral("v.") + ApplicationBundle::bundleVersion());
}

void AppDelegate::createDataFolders() {
    QDir().mkdir(mOmbrelDirectory);
    const QDir data(mOmbrelDirectory);
    for (const char* name : {"MusicFolders", "PlaybackPositions", "Database", "Logs"})
        data.mkpath(QString::fromLatin1(name));
}

void AppDelegate::applicationDidFinishLaunching() {
    // The folders and the clip database come before anything that plays or schedules, and the "Logs"
    // folder before the start line, so that the start line is not lost.
    createDataFolders();
    writeStringToLog(startLine(), false);
    mComponents->openClipInfoDatabase(QDir(mOmbrelDirectory).filePath(QStringLiteral("Database")));
    mConfiguredOutputs->initializeOutputsFromPreferences();
    startSchedules();
    if (UserDefaults::sharedUserDefaults().stringForKey(QStringLiteral("startUpAction")) ==
        QStringLiteral("Resume Playback"))
        mComponents->resumePlayback();
    QTimer::singleShot(0, this, [this] { mComponents->openNewDocumentIfNeeded(); });
}

void AppDelegate::startSchedules() {
    const QVariantList stored =
        UserDefaults::sharedUserDefaults().arrayForKey(QStringLiteral("schedulesInfos"));
    for (const QVariant& value : stored) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        auto info = std::make_shared<ScheduleInfo>(ScheduleInfo::fromDictionary(value.toMap()));
        info->setConfiguredOutputName(
            configuredOutputNameWithUniqueID(info->configuredOutputUniqueID()).value_or(QString()));
        mSchedulesInfos << info;
    }
    for (const auto& info : std::as_const(mSchedulesInfos)) {
        if (!info->enabled() || !info->activated())
            continue;
        ScheduleWindowController* schedules = scheduleWindowController();
        schedules->showWindow(nullptr);
        schedules->enableScheduleWithConfiguredOutputUniqueID(info->configuredOutputUniqueID());
    }
}

platform::ApplicationDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (mDocumentController && mDocumentController->isQuitting())
        return TerminateReply::Now;
    if (mDocumentController && mDocumentController->firstPlayingDocument() &&
        !VelmoriaOmbrelDocumentController::confirmStopPlayback())
        return TerminateReply::Cancel;
    return TerminateReply::Now;
}

void AppDelegate::applicationWillTerminate() {
    mComponents->closeStreamDeck();
    if (mPlaylistDatabase)
        mPlaylistDatabase->saveDatabase();
    writeStringToLog(stopLine(), false);
    // Written now and closed, but still readable: the players' stop lines below need it.
    UserDefaults::sharedUserDefaults().close();
    mConfiguredOutputs->releaseOutputs();
    CPlaylistDatabase::setShared(nullptr);
    mPlaylistDatabase.reset();
    delete mScheduleWindowController.data();
    mSchedulesInfos.clear();
    mComponents->releaseComponents();
    delete mDocumentController.data();
    mHashSerialQueue.reset();
    mShowBindingObserver.reset();
}

void AppDelegate::writeStringToLog(const QString& message, bool isProblem) const {
    AsRunLog::shared().writeStringToLog(message, isProblem);
}

std::shared_ptr<ScheduleInfo>
AppDelegate::scheduleInfoWithConfiguredOutputUniqueID(const QString& uniqueID) const {
    for (const auto& info : mSchedulesInfos)
        if (info->configuredOutputUniqueID() == uniqueID)
            return info;
    return nullptr;
}

void AppDelegate::setConfiguredOutputs(std::unique_ptr<ConfiguredOutputs> outputs) {
    mConfiguredOutputs = outputs ? std::move(outputs) : std::make_unique<ConfiguredOutputs>();
}

std::optional<QString> AppDelegate::configuredOutputNameWithUniqueID(const QString& uniqueID) const {
    return mConfiguredOutputs->nameOfOutputWithUniqueID(uniqueID);
}

ScheduleWindowController* AppDelegate::scheduleWindowController() {
    if (!mScheduleWindowController)
        mScheduleWindowController = mComponents->makeScheduleWindowController();
    return mScheduleWindowController;
}

void AppDelegate::streamDeckDeviceDidConnect(QTRStreamDeckDevice*) {}

void AppDelegate::streamDeckDeviceDidDisconnect(QTRStreamDeckDevice*) {}
