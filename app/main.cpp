// Entry point: the application object, its controller, then the main loop.
#include "app/AppDelegate.h"
#include "app/AppDelegateComponents.h"
#include "app/ApplicationBundle.h"
#include "app/ApplicationMenu.h"
#include "app/ApplicationWindowController.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/OutputMonitoringWindowController.h"
#include "app/QTRAlertUtilities.h"
#include "app/SingleInstance.h"
#include "app/VelmoriaOmbrelApplication.h"
#include "audio/AUOutputController.h"
#include "audio/AUSoundPlayer.h"
#include "audio/PrelistenController.h"
#include "clips/ClipInfoDatabase.h"
#include "clips/SoundClipInitializer.h"
#include "core/UserDefaults.h"
#include "platform/Document.h"
#include "platform/DocumentController.h"
#include "platform/Journal.h"
#include "platform/ShutdownWatcher.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"
#include "playlist/PlaybackResumer.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistClipStore.h"
#include "playlist/PlaylistDocument.h"
#include "playlist/PlaylistPlayback.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/PlaylistWindowPlayback.h"
#include "preset/PresetDocument.h"
#include "preset/PresetWindowController.h"
#include "preset/PresetWindowServices.h"
#include "streamdeck/QTRStreamDeckAction.h"
#include "streamdeck/QTRStreamDeckController.h"
#include "support/Profiler.h"

#include <QDir>
#include <QGuiApplication>

#include <QTimer>

#include <csignal>

namespace {
// The parts of the launch that live above the application controller.
class ProgramComponents : public AppDelegateComponents {
public:
    void openNewDocumentIfNeeded() override {
        AppDelegate* delegate = AppDelegate::safeApplicationDelegate();
        platform::DocumentController* controller = AppDelegate::sharedDocumentController();
        // Documents the platform reopened at launch take the place of a new one.
        if (!delegate || !controller || !controller->documents().isEmpty())
            return;
        const QString action =
            UserDefaults::sharedUserDefaults().stringForKey(QStringLiteral("startUpAction"));
        if (action == QLatin1String("Create New Playlist"))
            delegate->createNewPlaylistDocument();
        else if (action == QLatin1String("Create New Preset"))
            delegate->createNewPresetDocument();
    }
    void openClipInfoDatabase(const QString& databaseFolder) override {
        mClipInfoDatabase = std::make_unique<ClipInfoDatabase>(databaseFolder);
        ClipInfoDatabase* database = mClipInfoDatabase.get();
        PresetWindowServices::shared().clipInfoDatabase = database;
        // Playlist windows store edited clips, read waveforms and cache their analyses here.
        PlaylistClipStore::setDatabase(database);
    }
    void releaseComponents() override {
        PresetWindowServices::shared().clipInfoDatabase = nullptr;
        PlaylistClipStore::setDatabase(nullptr);
        // Analyses of closed windows end on their own within moments; the database they use goes after.
        SoundClipInitializer::waitForCancelledAnalyses();
        mClipInfoDatabase.reset();
    }
    void resumePlayback() override {
        if (auto* controller = AppDelegate::sharedDocumentController())
            PlaybackResumer::resumePlayback(QDir(platform::StandardPaths::ombrelDataFolder())
                                                .filePath(QStringLiteral("PlaybackPositions")),
                                            *controller);
    }

private:
    std::unique_ptr<ClipInfoDatabase> mClipInfoDatabase;
};

// Whether alerts reach a screen: not on the offscreen or minimal platform of a script or a service.
bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// The files of the open documents, which another program takes over.
QStringList openDocumentPaths() {
    QStringList paths;
    if (platform::DocumentController* controller = AppDelegate::sharedDocumentController())
        for (platform::Document* document : controller->documents())
            if (document->fileURL().isLocalFile())
                paths << document->fileURL().toLocalFile();
    return paths;
}

// What preset windows use of the application.
void installPresetWindowServices(ConfiguredOutputsRegistry* registry) {
    PresetWindowServices& services = PresetWindowServices::shared();
    services.isPreListening = [registry] {
        const auto output = registry->preListeningConfiguredOutput();
        const auto player = output ? output->soundPlayerAtIndex(0) : nullptr;
        return player && player->isPlaying();
    };
    services.streamDeckActions = [] {
        QList<PresetWindowServices::StreamDeckAction> actions;
        for (const auto& action : QTRStreamDeckController::sharedController()->availableApplicationActions())
            actions.append({action->selectorName(), action->parameter()});
        return actions;
    };
    services.setStreamDeckKeyStatus = [](int status, const QString& selector,
                                         const std::optional<QString>& parameter) {
        QTRStreamDeckController::sharedController()->setKeyStatus(status, selector, parameter);
    };
}
} // namespace

int main(int argc, char** argv) {
    // A write to a pipe or socket whose reader went away (a device plugin's pipe, a child's input, a peer)
    // fails with EPIPE where it is made, and is handled there; before any thread exists, for all of them.
    ::signal(SIGPIPE, SIG_IGN);
    // A SIGTERM while the libraries still set up ends the program as cleanly as one later on.
    platform::ShutdownWatcher::catchSignalsEarly();
    VelmoriaOmbrelApplication application(argc, argv);
    // One program per user and data folder: a later launch gives its documents to the running one.
    SingleInstance instance(ApplicationBundle::bundleIdentifier(),
                            platform::StandardPaths::ombrelDataFolder());
    switch (instance.claim(application.documentPathsFromArguments())) {
    case SingleInstance::Claim::HandedOver:
        return 0;
    case SingleInstance::Claim::Interrupted:
        platform::SystemLog::write(
            QStringLiteral("Stopped while waiting for the Velmoria Ombrel that runs on this data folder: "
                           "nothing was handed over."),
            platform::Journal::Error);
        return 1;
    case SingleInstance::Claim::Refused: {
        const QString reason = instance.errorString();
        platform::SystemLog::write(
            QStringLiteral("The documents of this launch cannot be handed to the Velmoria "
                           "Ombrel that runs on this data folder (%1): nothing was "
                           "handed over.")
                .arg(reason),
            platform::Journal::Error);
        // A launch from the desktop has no terminal to show the line: it is said where the user looks.
        if (hasDisplay())
            QTRAlertUtilities::runCriticalAlertPanel(
                application.documentPathsFromArguments().isEmpty()
                    ? QStringLiteral(
                          "Velmoria Ombrel already runs on this data folder and cannot be reached.")
                    : QStringLiteral("Velmoria Ombrel already runs on this data folder and cannot take the "
                                     "documents of this launch."),
                QStringLiteral("%1%2. Nothing was handed over.").arg(reason.left(1).toUpper(), reason.mid(1)),
                {QStringLiteral("OK")});
        return 1;
    }
    case SingleInstance::Claim::Claimed:
        break;
    }
    // A support archive whose upload a quit or a crash ended has no owner any more.
    Profiler::removeLeftovers();
    // New clips are probed with a clip player, as they will play.
    SoundClipInitializer::setPlayerProbe([](const QString& path) -> std::optional<double> {
        const auto player = AUSoundPlayer::create(0);
        if (player->openAudioFileAtURL(path) != 0)
            return std::nullopt;
        return player->durationInSeconds();
    });
    AppDelegate delegate(std::make_unique<ProgramComponents>());
    auto outputs = std::make_unique<ConfiguredOutputsRegistry>();
    ConfiguredOutputsRegistry* registry = outputs.get();
    PlaylistApplicationHost::setOutputLookup(
        [registry](const QString& uniqueID) { return registry->configuredOutputWithUniqueID(uniqueID); });
    const auto outputChoices = [registry] {
        QList<PlaylistWindowController::OutputChoice> choices;
        for (const auto& output : registry->configuredOutputs())
            choices.append({output->uniqueID(), output->name(), output->isDefault(),
                            output->outputDevice() ? output->outputDevice()->deviceUniqueID() : QString()});
        return choices;
    };
    PlaylistWindowController::setOutputListProvider(outputChoices);
    PlaylistWindowController::setDefaultOutputDeviceProvider(
        [registry] { return registry->audioDevicesController().defaultOutputDeviceUniqueID(); });
    PlaylistWindowPlayback::setStreamDeckControllerProvider(&QTRStreamDeckController::sharedController);
    PresetWindowController::setConfiguredOutputs(
        [registry](const QString& uniqueID) { return registry->configuredOutputWithUniqueID(uniqueID); },
        outputChoices);
    installPresetWindowServices(registry);
    // MIDI learning and feedback of the windows go through the application controller.
    const auto learnNewMIDIMapping = [&delegate](QWidget* view, const QRect& rect,
                                                 const QString& targetUniqueID, const QString& itemUniqueID,
                                                 int targetType) {
        delegate.learnNewMIDIMappingInView(view, rect, targetUniqueID, itemUniqueID, targetType);
    };
    PresetWindowServices::shared().learnNewMIDIMapping = learnNewMIDIMapping;
    PlaylistWindowController::setMIDILearner(learnNewMIDIMapping);
    const auto sendMIDIFeedback = [&delegate](const QString& itemUniqueID, const QString& targetUniqueID,
                                              double value) {
        delegate.sendActionWidthMIDIBindingUniqueID(itemUniqueID, targetUniqueID, float(value));
    };
    PresetWindowServices::shared().sendMIDIFeedback = sendMIDIFeedback;
    PlaylistWindowPlayback::setFeedbackSender(sendMIDIFeedback);
    ConfiguredOutputsRegistry::Hooks hooks;
    hooks.streamingStateChanged = [](const QString& uniqueID, bool started) {
        PresetWindowController::streamingStateChangedForOutput(uniqueID, started);
        PlaylistWindowController::streamingStateChangedForOutput(uniqueID, started);
    };
    hooks.stopPlaybackForOutput = [](const QString& uniqueID) {
        PresetWindowController::stopPlaybackForOutput(uniqueID);
        // Playlists on that output (every playlist for no output) stop at once.
        if (platform::DocumentController* controller = AppDelegate::sharedDocumentController())
            for (platform::Document* document : controller->documents())
                if (auto* playlist = qobject_cast<PlaylistDocument*>(document);
                    playlist && (uniqueID.isEmpty() || playlist->configuredOutputUniqueID() == uniqueID))
                    if (PlaylistWindowController* window = playlist->playlistWindowController())
                        if (PlaylistPlayback* playback = window->playback())
                            playback->stopAllWithoutFade();
    };
    hooks.noConfiguredOutputAlert = [&delegate] {
        QTRAlertUtilities::runWarningAlertPanel(
            QStringLiteral("Warning!"),
            QStringLiteral(
                "There are no configured output, please configure at least one output in preferences."),
            {QStringLiteral("OK")});
        delegate.showPreferenceWindowController();
    };
    hooks.confirmStopAllPlayback = [] {
        return QTRAlertUtilities::runCriticalAlertPanel(
                   QStringLiteral("Warning!"), QStringLiteral("Are you sure you want to stop playback?"),
                   {QStringLiteral("Cancel"), QStringLiteral("Stop Playback")}) ==
               QTRAlertUtilities::FirstButtonReturn + 1;
    };
    outputs->setHooks(std::move(hooks));
    // One pre-listen for every row and inspector, on the cue output once launch has built it.
    PrelistenController prelisten(PrelistenController::outputProviderFor(
        [registry] { return registry->preListeningConfiguredOutput(); }));
    PrelistenController::setSharedController(&prelisten);
    // The output monitor, its strips built when first shown; the target of the output-panel bindings.
    OutputMonitoringWindowController::Host monitorHost;
    monitorHost.configuredOutputs = [registry] { return registry->configuredOutputs(); };
    monitorHost.stopPlaybackForOutputWithUniqueID = [registry](const QString& uniqueID) {
        registry->stopPlaybackForOutputWithUniqueID(uniqueID);
    };
    monitorHost.sendActionWithMIDIBindingUniqueID = [&delegate](const QString& item, const QString& target,
                                                                float value) {
        delegate.sendActionWidthMIDIBindingUniqueID(item, target, value);
    };
    monitorHost.learnNewMIDIMapping = [&delegate](QWidget* view, const QRect& rect, const QString& target,
                                                  const QString& item, int type) {
        delegate.learnNewMIDIMappingInView(view, rect, target, item, type);
    };
    OutputMonitoringWindowController outputMonitor(std::move(monitorHost));
    OutputMonitoringWindowController::setSharedController(&outputMonitor);
    delegate.setOutputMonitoringWindowController(&outputMonitor);
    delegate.setConfiguredOutputs(std::move(outputs));
    delegate.awakeFromNib();
    ApplicationMenu menu(delegate, &application);
    menu.installOnWindows();
    // Never a process with nothing on screen: while no document is open, the application's own window.
    ApplicationWindowController::Host windowHost;
    windowHost.schedules = [&delegate] { return delegate.schedulesInfos(); };
    windowHost.quit = [&application] { application.lifecycle().terminate(); };
    windowHost.isTerminating = [&application] { return application.lifecycle().hasTerminated(); };
    ApplicationWindowController applicationWindow(std::move(windowHost));
    // Documents named at launch, and those later launches hand over, open as File > Open opens them.
    application.lifecycle().setDocumentOpener([&menu](const QUrl& url) { menu.openURL(url); });
    // A quitting program hands nothing on: later launches wait until it has ended.
    QObject::connect(&application.lifecycle(), &platform::ApplicationLifecycle::willTerminate, &instance,
                     &SingleInstance::stopAnswering);
    // The data folder's path now leads to another program's folder: this one quits as the user quits it
    // (unsaved documents saved first), and its documents open there.
    QObject::connect(
        &instance, &SingleInstance::dataFolderHeldElsewhere, &application,
        [&application, &instance](const QString& message) {
            if (application.lifecycle().isTerminating())
                return;
            if (hasDisplay())
                QTRAlertUtilities::runWarningAlertPanel(
                    QStringLiteral("Another Velmoria Ombrel uses this data "
                                   "folder"),
                    message, {QStringLiteral("OK")});
            const QStringList paths = openDocumentPaths();
            if (!application.lifecycle().terminate()) {
                // Cancelled (an unsaved document, playback on air): the program goes on, the holder of the
                // folder it kept.
                instance.answerAgain();
                return;
            }
            if (!instance.handOverDocuments(paths))
                platform::SystemLog::write(
                    QStringLiteral(
                        "The documents of this program cannot be handed to the Velmoria Ombrel that "
                        "runs on its data folder now (%1).")
                        .arg(instance.errorString()),
                    platform::Journal::Error);
        },
        Qt::QueuedConnection);
    QObject::connect(&instance, &SingleInstance::activationRequested, &menu,
                     [&application, &menu, &delegate, &applicationWindow](const QStringList& paths) {
                         const auto activate = [&menu, &delegate, &applicationWindow, paths] {
                             for (const QString& path : paths)
                                 menu.openURL(QUrl::fromLocalFile(path));
                             platform::WindowController* front = delegate.frontWindowController();
                             QWidget* window = front && front->isWindowLoaded() ? front->window() : nullptr;
                             if (!window || !window->isVisible())
                                 window = applicationWindow.window();
                             if (window && window->isVisible()) {
                                 window->raise();
                                 window->activateWindow();
                             }
                         };
                         if (application.lifecycle().hasFinishedLaunching())
                             activate();
                         else
                             application.lifecycle().addLaunchHook(activate);
                     });
    application.lifecycle().addLaunchHook(
        [&applicationWindow] { applicationWindow.followDocuments(AppDelegate::sharedDocumentController()); });
    if (application.arguments().contains(QStringLiteral("--quit-at-once")))
        application.lifecycle().addLaunchHook([&application] {
            QTimer::singleShot(0, &application, [&application] { application.lifecycle().terminate(); });
        });
    const int status = application.run(&delegate);
    // The registry goes with the application controller.
    PlaylistApplicationHost::setOutputLookup({});
    PlaylistWindowController::setOutputListProvider({});
    PlaylistWindowController::setDefaultOutputDeviceProvider({});
    PlaylistWindowPlayback::setStreamDeckControllerProvider({});
    PresetWindowController::setConfiguredOutputs({}, {});
    PresetWindowServices::shared() = PresetWindowServices();
    PlaylistWindowPlayback::setFeedbackSender({});
    PlaylistWindowController::setMIDILearner({});
    SoundClipInitializer::setPlayerProbe({});
    return status;
}
