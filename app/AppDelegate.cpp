#include "AppDelegate.h"

#include "app/ApplicationBundle.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/MusicFolders.h"
#include "app/MusicFoldersViewController.h"
#include "app/MusicFoldersWindowController.h"
#include "app/PreferenceWindowController.h"
#include "app/StreamDeckActionTarget.h"
#include "app/VelmoriaOmbrelDocumentController.h"
#include "core/AsRunLog.h"
#include "core/UserDefaults.h"
#include "midi/ApplicationMIDIControl.h"
#include "midi/MIDIBindingTargets.h"
#include "platform/AtomicFile.h"
#include "platform/DocumentController.h"
#include "platform/SerialQueue.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"
#include "platform/WindowController.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/UntitledDocumentName.h"
#include "preset/PresetDocument.h"
#include "schedule/CPlaylistDatabase.h"
#include "schedule/ScheduleApplicationServices.h"
#include "schedule/ScheduleInfo.h"
#include "schedule/ScheduleWindowController.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "streamdeck/QTRStreamDeckWindowController.h"
#include "ui/PanelAdditions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {
AppDelegate* sharedDelegate = nullptr;
}

void AppDelegateComponents::bindStreamDeck(AppDelegate& delegate) {
    // The page editor's image panel is limited to images the application's way.
    QTRStreamDeckController::setOpenPanelCustomizer(&PanelAdditions::setAllowedContentTypeIdentifiers);
    QTRStreamDeckController::sharedController()->setDelegate(&delegate);
}

void AppDelegateComponents::closeStreamDeck() {
    QTRStreamDeckController* controller = QTRStreamDeckController::sharedController();
    controller->close();
    controller->setDelegate(nullptr);
}

void AppDelegateComponents::initializeMIDIBindingsFromPreferences() {
    if (AppDelegate* delegate = AppDelegate::safeApplicationDelegate())
        delegate->initializeMIDIBindingsFromPreferences();
}

void AppDelegateComponents::createLearnMIDIViewController() {
    if (AppDelegate* delegate = AppDelegate::safeApplicationDelegate())
        delegate->createLearnMIDIViewController();
}

void AppDelegateComponents::releaseComponents() {
    if (AppDelegate* delegate = AppDelegate::safeApplicationDelegate())
        delegate->releaseMIDI();
}

namespace {
// Where MIDI bindings act: the documents' windows and the output monitor, as the application finds them.
class AppDelegateMIDITargets : public MIDIBindingTargets {
public:
    explicit AppDelegateMIDITargets(const AppDelegate& delegate) : mDelegate(delegate) {}
    QObject* outputMonitoringWindowController() const override {
        return mDelegate.outputMonitoringWindowController();
    }
    QObject* frontDocumentWindowController() const override { return mDelegate.frontWindowController(); }
    QObject* windowControllerOfDocumentWithUniqueID(const QString& uniqueID) const override {
        return mDelegate.windowControllerWithDocumentUniqueID(uniqueID);
    }
    std::optional<QString> displayNameOfDocumentWithUniqueID(const QString& uniqueID) const override {
        if (platform::Document* document = mDelegate.documentWithUniqueID(uniqueID))
            return document->displayName();
        return std::nullopt;
    }
    bool hasOpenDocument() const override {
        platform::DocumentController* controller = AppDelegate::sharedDocumentController();
        return controller && !controller->documents().isEmpty();
    }
    QList<QObject*> playlistWindowControllers() const override { return windowControllers(false); }
    QList<QObject*> presetWindowControllers() const override { return windowControllers(true); }

private:
    static QList<QObject*> windowControllers(bool presets) {
        QList<QObject*> found;
        platform::DocumentController* controller = AppDelegate::sharedDocumentController();
        if (!controller)
            return found;
        for (platform::Document* document : controller->documents()) {
            QObject* windowController = nullptr;
            if (auto* preset = qobject_cast<PresetDocument*>(document); preset && presets)
                windowController =
                    preset->windowControllers().isEmpty() ? nullptr : preset->windowControllers().first();
            else if (auto* playlist = qobject_cast<PlaylistDocument*>(document); playlist && !presets)
                windowController = playlist->playlistWindowController();
            if (windowController)
                found << windowController;
        }
        return found;
    }
    const AppDelegate& mDelegate;
};
} // namespace

namespace {
// The schedules sit below the application controller and reach it through these.
void installScheduleServices(AppDelegate& delegate) {
    ScheduleApplicationServices& services = ScheduleApplicationServices::shared();
    services.schedulesInfos = [&delegate] { return delegate.schedulesInfos(); };
    services.configuredOutputNameWithUniqueID = [&delegate](const QString& uniqueID) {
        return delegate.configuredOutputNameWithUniqueID(uniqueID);
    };
    services.writeStringToLog = [&delegate](const QString& line, bool isProblem) {
        delegate.writeStringToLog(line, isProblem);
    };
}
} // namespace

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
    installScheduleServices(*this);
    mComponents->createAudioDevicesController();
    mOmbrelDirectory = dataFolder;
    mPlaylistDatabase = std::make_shared<CPlaylistDatabase>();
    CPlaylistDatabase::setShared(mPlaylistDatabase);
    mMusicFolders = std::make_unique<MusicFolders>();
    mMusicFoldersViewController = std::make_unique<MusicFoldersViewController>(*mMusicFolders);
    mComponents->createMusicFoldersViewController();
    mComponents->createPrelistenController();
    mHashSerialQueue = std::make_unique<platform::SerialQueue>(QString());
    mHasMP3Encoder = hasMP3Encoder();
    // The binding indicators come with the MIDI bindings.
    mMIDITargets = std::make_unique<AppDelegateMIDITargets>(*this);
    mMIDI = std::make_unique<ApplicationMIDIControl>(*mMIDITargets);
    mShowBindingObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("showBinding"), nullptr, [this](const platform::Notification& notification) {
            if (mMIDI)
                mMIDI->showBinding(notification.object.toMap());
        });
}

AppDelegate::~AppDelegate() {
    if (sharedDelegate == this) {
        sharedDelegate = nullptr;
        ScheduleApplicationServices::shared() = ScheduleApplicationServices();
    }
    if (CPlaylistDatabase::shared() == mPlaylistDatabase)
        CPlaylistDatabase::setShared(nullptr);
    delete mPreferenceWindowController.data();
    delete mScheduleWindowController.data();
    delete mMusicFoldersWindowController.data();
    delete mMusicFoldersStartupWindow.data();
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
    // The two document types, before the documents named on the command line open.
    sharedDocumentController();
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
    // What stands where one of them belongs is set aside: otherwise its saves would fail for good.
    platform::makeProgramFolder(mOmbrelDirectory);
    const QDir data(mOmbrelDirectory);
    for (const char* name : {"MusicFolders", "PlaybackPositions", "Database", "Logs"})
        platform::makeProgramFolder(data.filePath(QString::fromLatin1(name)));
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
    // Playlists measured for the schedules stop now, before the stop line: nothing is logged after it.
    if (mScheduleWindowController)
        mScheduleWindowController->endReadingAllSchedules();
    mComponents->closeStreamDeck();
    if (mPlaylistDatabase)
        mPlaylistDatabase->saveDatabase();
    writeStringToLog(stopLine(), false);
    // Fields still in editing in the preferences window are kept.
    if (mPreferenceWindowController && mPreferenceWindowController->isWindowLoaded())
        mPreferenceWindowController->savePreferences();
    // Written now and closed, but still readable: the players' stop lines below need it.
    UserDefaults::sharedUserDefaults().close();
    // The preferences window edits the outputs: it goes first.
    delete mPreferenceWindowController.data();
    mConfiguredOutputs->releaseOutputs();
    // What uses a service goes, its threads joined, before the service: the schedule window's reading
    // threads measure playlists in the duration cache, and the documents' clip analysers store into the
    // clip database that releaseComponents closes.
    delete mScheduleWindowController.data();
    CPlaylistDatabase::setShared(nullptr);
    mPlaylistDatabase.reset();
    mSchedulesInfos.clear();
    delete mDocumentController.data();
    mComponents->releaseComponents();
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

ConfiguredOutputsRegistry* AppDelegate::configuredOutputsRegistry() const {
    return dynamic_cast<ConfiguredOutputsRegistry*>(mConfiguredOutputs.get());
}

PreferenceWindowController* AppDelegate::preferenceWindowController() {
    if (!mPreferenceWindowController)
        mPreferenceWindowController =
            new PreferenceWindowController(PreferenceWindowController::applicationServices(*this));
    return mPreferenceWindowController;
}

void AppDelegate::showPreferenceWindowController() {
    preferenceWindowController()->showWindow(nullptr);
}

ScheduleWindowController* AppDelegate::scheduleWindowController() {
    if (!mScheduleWindowController)
        mScheduleWindowController = mComponents->makeScheduleWindowController();
    return mScheduleWindowController;
}

void AppDelegate::streamDeckPerformAction(const std::shared_ptr<QTRStreamDeckAction>& action,
                                          QTRStreamDeckDevice*) {
    if (!action)
        return;
    platform::WindowController* front = frontWindowController();
    if (auto* playlist = qobject_cast<PlaylistWindowController*>(front)) {
        if (!playlist->performStreamDeckAction(action->selectorName(), action->parameter()))
            StreamDeckActionTarget::logRefusedAction(action->selectorName());
    } else {
        StreamDeckActionTarget::perform(front, action->selectorName(), action->parameter());
    }
}

void AppDelegate::streamDeckDeviceDidConnect(QTRStreamDeckDevice*) {
    // With no document open the windows push their states themselves when they come.
    StreamDeckActionTarget::updateButtons(frontWindowController());
}

void AppDelegate::showStreamDeckWindow() {
    if (QTRStreamDeckWindowController* editor =
            QTRStreamDeckController::sharedController()->windowController())
        editor->showWindow();
}

void AppDelegate::streamDeckDeviceDidDisconnect(QTRStreamDeckDevice*) {}

void AppDelegate::saveMusicFoldersToPreferences() {
    mMusicFolders->saveMusicFoldersToPreferences();
}

MusicFoldersWindowController* AppDelegate::musicFoldersWindowController() {
    if (!mMusicFoldersWindowController)
        mMusicFoldersWindowController = new MusicFoldersWindowController(*mMusicFoldersViewController);
    return mMusicFoldersWindowController;
}

void AppDelegate::showMusicFoldersWindowController() {
    musicFoldersWindowController()->showWindow(nullptr);
}

void AppDelegate::showStartupMusicFoldersWindow() {
    if (!mMusicFoldersStartupWindow) {
        mMusicFoldersStartupWindow = new QDialog;
        mMusicFoldersStartupWindow->setWindowTitle(tr("Music Folders"));
        auto* layout = new QVBoxLayout(mMusicFoldersStartupWindow);
        auto* done = new QDialogButtonBox(QDialogButtonBox::Ok, mMusicFoldersStartupWindow);
        layout->addWidget(mMusicFoldersViewController->view());
        layout->addWidget(done);
        connect(done, &QDialogButtonBox::accepted, this, &AppDelegate::closeMusicFoldersWindow);
    } else if (mMusicFoldersViewController->view()->parentWidget() != mMusicFoldersStartupWindow) {
        // The table moved to the other window since.
        qobject_cast<QVBoxLayout*>(mMusicFoldersStartupWindow->layout())
            ->insertWidget(0, mMusicFoldersViewController->view());
    }
    mMusicFoldersStartupWindow->exec();
}

void AppDelegate::closeMusicFoldersWindow() {
    if (mMusicFoldersStartupWindow)
        mMusicFoldersStartupWindow->done(1);
}

void AppDelegate::showSchedule() {
    ScheduleWindowController* schedules = scheduleWindowController();
    if (!schedules)
        return;
    schedules->showWindow(nullptr);
    if (QWidget* window = schedules->window())
        window->setWindowOpacity(1.0);
    readSchedule();
}

void AppDelegate::readSchedule() {
    if (ScheduleWindowController* schedules = scheduleWindowController())
        schedules->readScheduleAllSchedule();
}

void AppDelegate::disableAllSchedules() {
    if (ScheduleWindowController* schedules = scheduleWindowController())
        schedules->disableAllSchedules();
}

void AppDelegate::enableDisableButtonPushed() {
    if (ScheduleWindowController* schedules = scheduleWindowController())
        schedules->enableButtonPushedForAllSchedule();
}

platform::DocumentController* AppDelegate::sharedDocumentController() {
    auto* controller = platform::DocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    for (const platform::DocumentType& type :
         {PlaylistDocument::documentType(), PresetDocument::documentType()}) {
        bool known = false;
        for (const platform::DocumentType& registered : controller->documentTypes())
            known = known || registered.name == type.name;
        if (!known)
            controller->registerDocumentType(type);
    }
    return controller;
}

namespace {

// A new untitled document of the type, added to the controller and shown in its window; an empty name
// leaves the naming to the document's window.
platform::Document* makeUntitledDocument(const QString& type, const QString& name) {
    platform::DocumentController* controller = AppDelegate::sharedDocumentController();
    if (!controller)
        return nullptr;
    QString error;
    platform::Document* document = controller->makeUntitledDocumentOfType(type, &error);
    if (!document) {
        platform::SystemLog::write(error);
        return nullptr;
    }
    if (!name.isEmpty())
        document->setDisplayName(name);
    controller->addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    return document;
}

QString uniqueIDOf(const platform::Document* document) {
    if (auto* playlist = qobject_cast<const PlaylistDocument*>(document))
        return playlist->uniqueID();
    if (auto* preset = qobject_cast<const PresetDocument*>(document))
        return preset->uniqueID();
    return {};
}

platform::WindowController* presetWindowControllerOf(const PresetDocument* preset) {
    const QList<platform::WindowController*> controllers = preset->windowControllers();
    return controllers.isEmpty() ? nullptr : controllers.first();
}

} // namespace

void AppDelegate::createNewPlaylistDocument() {
    QStringList names;
    if (platform::DocumentController* controller = sharedDocumentController())
        for (const platform::Document* open : controller->documents())
            if (qobject_cast<const PlaylistDocument*>(open))
                names << open->displayName();
    auto* playlist = qobject_cast<PlaylistDocument*>(
        makeUntitledDocument(PlaylistDocument::fileType(),
                             UntitledDocumentName::nextName(QStringLiteral("Untitled Playlist"), names)));
    if (playlist && playlist->playlistWindowController())
        playlist->playlistWindowController()->updateStatesForPlaylistGeneralOptionPlaylistGeneralOption();
}

void AppDelegate::createNewPresetDocument() {
    if (!PresetDocument::makeRoomForPreset())
        return;
    // The preset window names its untitled document.
    makeUntitledDocument(PresetDocument::fileType(), QString());
}

PlaylistDocument* AppDelegate::frontPlaylistDocument() const {
    platform::DocumentController* controller = sharedDocumentController();
    return controller ? qobject_cast<PlaylistDocument*>(controller->currentDocument()) : nullptr;
}

PresetDocument* AppDelegate::frontPresetDocument() const {
    platform::DocumentController* controller = sharedDocumentController();
    return controller ? qobject_cast<PresetDocument*>(controller->currentDocument()) : nullptr;
}

platform::WindowController* AppDelegate::frontWindowController() const {
    platform::DocumentController* controller = sharedDocumentController();
    if (!controller)
        return nullptr;
    const QList<platform::Document*> ordered = controller->documentsInWindowOrder();
    platform::Document* front = ordered.isEmpty() ? nullptr : ordered.first();
    if (auto* preset = qobject_cast<PresetDocument*>(front))
        return presetWindowControllerOf(preset);
    if (auto* playlist = qobject_cast<PlaylistDocument*>(front))
        return playlist->playlistWindowController();
    return nullptr;
}

platform::Document* AppDelegate::documentWithUniqueID(const QString& uniqueID) const {
    platform::DocumentController* controller = sharedDocumentController();
    if (!controller)
        return nullptr;
    for (platform::Document* document : controller->documents())
        if (uniqueIDOf(document) == uniqueID && !uniqueID.isEmpty())
            return document;
    return nullptr;
}

platform::WindowController* AppDelegate::windowControllerWithDocumentUniqueID(const QString& uniqueID) const {
    platform::Document* document = documentWithUniqueID(uniqueID);
    if (auto* preset = qobject_cast<PresetDocument*>(document))
        return presetWindowControllerOf(preset);
    if (auto* playlist = qobject_cast<PlaylistDocument*>(document))
        return playlist->windowController();
    return nullptr;
}

PlaylistWindowController*
AppDelegate::playlistWindowControllerWithDocumentUniqueID(const QString& uniqueID) const {
    auto* playlist = qobject_cast<PlaylistDocument*>(documentWithUniqueID(uniqueID));
    return playlist ? playlist->playlistWindowController() : nullptr;
}

bool AppDelegate::sendActionIfAnswered(QObject* target, const char* name) {
    if (!target)
        return false;
    const QMetaObject* meta = target->metaObject();
    const QByteArray method(name);
    int index = meta->indexOfMethod(method + "()");
    if (index >= 0)
        return meta->method(index).invoke(target, Qt::DirectConnection);
    index = meta->indexOfMethod(method + "(QObject*)");
    if (index >= 0)
        return meta->method(index).invoke(target, Qt::DirectConnection, Q_ARG(QObject*, nullptr));
    return false;
}

namespace {
QObject* frontPlaylistWindow(const AppDelegate& delegate) {
    PlaylistDocument* playlist = delegate.frontPlaylistDocument();
    return playlist ? playlist->playlistWindowController() : nullptr;
}
} // namespace

void AppDelegate::currentlyPlaying() {
    sendActionIfAnswered(frontPlaylistWindow(*this), "now");
}

void AppDelegate::randomize() {
    sendActionIfAnswered(frontPlaylistWindow(*this), "randomize");
}

void AppDelegate::showSearchView() {
    sendActionIfAnswered(frontPlaylistWindow(*this), "showSearchView");
}

void AppDelegate::findNextSoundClip() {
    sendActionIfAnswered(frontPlaylistWindow(*this), "findNextClip");
}

void AppDelegate::findPreviousSoundClip() {
    sendActionIfAnswered(frontPlaylistWindow(*this), "findPreviousClip");
}

bool AppDelegate::isLearningMIDI() const {
    return mMIDI && mMIDI->isLearningMIDI();
}

void AppDelegate::initializeMIDIBindingsFromPreferences() {
    mMIDI->initializeMIDIBindingsFromPreferences();
}

void AppDelegate::createLearnMIDIViewController() {
    mMIDI->createLearnMIDIViewController();
}

void AppDelegate::saveMIDIBindingsToPreferences() {
    mMIDI->saveMIDIBindingsToPreferences();
}

void AppDelegate::releaseMIDI() {
    mMIDI->release();
}

MIDIBindingsWindowController* AppDelegate::bindingsWindowController() const {
    return mMIDI->bindingsWindowController();
}

void AppDelegate::showMIDIBindingsWindowController() {
    mMIDI->showMIDIBindingsWindowController();
}

MIDIController* AppDelegate::midiController() const {
    return mMIDI->midiController();
}

void AppDelegate::learnNewMIDIMappingInView(QWidget* view, const QRect& positionRect,
                                            const QString& targetUniqueID, const QString& itemUniqueID,
                                            int targetType) {
    mMIDI->learnNewMIDIMappingInView(view, positionRect, targetUniqueID, itemUniqueID, targetType);
}

void AppDelegate::cancelMIDIAssignment() {
    mMIDI->cancelMIDIAssignment();
}

void AppDelegate::receivedMIDIEvent(const MIDIEvent& event) {
    mMIDI->receivedMIDIEvent(event);
}

void AppDelegate::sendActionWidthMIDIBindingUniqueID(const QString& itemUniqueID,
                                                     const QString& targetUniqueID, float floatValue) {
    mMIDI->sendActionWidthMIDIBindingUniqueID(itemUniqueID, targetUniqueID, floatValue);
}

void AppDelegate::sendMIDIEvent(const MIDIEvent& event, const QString& targetUniqueID,
                                const QString& itemUniqueID) {
    mMIDI->sendMIDIEvent(event, targetUniqueID, itemUniqueID);
}

void AppDelegate::setOutputMonitoringWindowController(QObject* controller) {
    mOutputMonitoringWindowController = controller;
}
