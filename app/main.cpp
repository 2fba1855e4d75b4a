// Entry point: the application object, its controller, then the main loop.
#include "app/AppDelegate.h"
#include "app/AppDelegateComponents.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/QTRAlertUtilities.h"
#include "app/VelmoriaOmbrelApplication.h"
#include "app/core/AsRunLog.h"
#include "app/core/UserDefaults.h"
#include "audio/AUOutputController.h"
#include "platform/DocumentController.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"
#include "playlist/PlaybackResumer.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistWindowController.h"
#include "playlist/UntitledDocumentName.h"
#include "preset/PresetDocument.h"
#include "preset/PresetWindowController.h"

#include <QDir>

#include <QTimer>

namespace {
platform::DocumentController* documentController() {
    auto* controller = platform::DocumentController::sharedDocumentController();
    if (!controller)
        return nullptr;
    // Playlists and presets are the documents this program opens.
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

// A new untitled document of the type, named after the open ones, shown in its window.
platform::Document* makeUntitledDocument(platform::DocumentController& controller, const QString& type,
                                         const QString& base) {
    QString error;
    platform::Document* document = controller.makeUntitledDocumentOfType(type, &error);
    if (!document) {
        platform::SystemLog::write(error);
        return nullptr;
    }
    QStringList names;
    for (const platform::Document* open : controller.documents())
        names << open->displayName();
    document->setDisplayName(UntitledDocumentName::nextName(base, names));
    controller.addDocument(document);
    document->makeWindowControllers();
    document->showWindows();
    return document;
}

// The parts of the launch that live above the application controller.
class ProgramComponents : public AppDelegateComponents {
public:
    void openNewDocumentIfNeeded() override {
        platform::DocumentController* controller = documentController();
        if (!controller)
            return;
        const QString action =
            UserDefaults::sharedUserDefaults().stringForKey(QStringLiteral("startUpAction"));
        if (action == QLatin1String("Create New Playlist")) {
            if (auto* playlist = qobject_cast<PlaylistDocument*>(makeUntitledDocument(
                    *controller, PlaylistDocument::fileType(), QStringLiteral("Untitled Playlist"))))
                if (auto* window = playlist->playlistWindowController())
                    window->updateStatesForPlaylistGeneralOptionPlaylistGeneralOption();
        } else if (action == QLatin1String("Create New Preset")) {
            for (const platform::Document* open : controller->documents())
                if (qobject_cast<const PresetDocument*>(open)) {
                    AsRunLog::shared().writeStringToLog(
                        QStringLiteral("Restriction: Only One preset Document at a Time"), false);
                    return;
                }
            makeUntitledDocument(*controller, PresetDocument::fileType(), QStringLiteral("Untitled Preset"));
        }
    }
    void resumePlayback() override {
        if (auto* controller = documentController())
            PlaybackResumer::resumePlayback(QDir(platform::StandardPaths::ombrelDataFolder())
                                                .filePath(QStringLiteral("PlaybackPositions")),
                                            *controller);
    }
};
} // namespace

int main(int argc, char** argv) {
    VelmoriaOmbrelApplication application(argc, argv);
    AppDelegate delegate(std::make_unique<ProgramComponents>());
    auto outputs = std::make_unique<ConfiguredOutputsRegistry>();
    ConfiguredOutputsRegistry* registry = outputs.get();
    PlaylistApplicationHost::setOutputLookup(
        [registry](const QString& uniqueID) { return registry->configuredOutputWithUniqueID(uniqueID); });
    const auto outputChoices = [registry] {
        QList<PlaylistWindowController::OutputChoice> choices;
        for (const auto& output : registry->configuredOutputs())
            choices.append({output->uniqueID(), output->name(), output->isDefault()});
        return choices;
    };
    PlaylistWindowController::setOutputListProvider(outputChoices);
    PresetWindowController::setConfiguredOutputs(
        [registry](const QString& uniqueID) { return registry->configuredOutputWithUniqueID(uniqueID); },
        outputChoices);
    ConfiguredOutputsRegistry::Hooks hooks;
    hooks.noConfiguredOutputAlert = [] {
        QTRAlertUtilities::runWarningAlertPanel(
            QStringLiteral("Warning!"),
            QStringLiteral(
                "There are no configured output, please configure at least one output in preferences."),
            {QStringLiteral("OK")});
    };
    hooks.confirmStopAllPlayback = [] {
        return QTRAlertUtilities::runCriticalAlertPanel(
                   QStringLiteral("Warning!"), QStringLiteral("Are you sure you want to stop playback?"),
                   {QStringLiteral("Cancel"), QStringLiteral("Stop Playback")}) ==
               QTRAlertUtilities::FirstButtonReturn + 1;
    };
    outputs->setHooks(std::move(hooks));
    delegate.setConfiguredOutputs(std::move(outputs));
    delegate.awakeFromNib();
    if (application.arguments().contains(QStringLiteral("--quit-at-once")))
        application.lifecycle().addLaunchHook([&application] {
            QTimer::singleShot(0, &application, [&application] { application.lifecycle().terminate(); });
        });
    const int status = application.run(&delegate);
    // The registry goes with the application controller.
    PlaylistApplicationHost::setOutputLookup({});
    PlaylistWindowController::setOutputListProvider({});
    PresetWindowController::setConfiguredOutputs({}, {});
    return status;
}
