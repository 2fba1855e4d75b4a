// Entry point: the application object, its controller, then the main loop.
#include "app/AppDelegate.h"
#include "app/AppDelegateComponents.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/QTRAlertUtilities.h"
#include "app/VelmoriaOmbrelApplication.h"
#include "audio/AUOutputController.h"
#include "platform/DocumentController.h"
#include "platform/StandardPaths.h"
#include "playlist/PlaybackResumer.h"
#include "playlist/PlaylistApplicationHost.h"
#include "playlist/PlaylistWindowController.h"

#include <QDir>

#include <QTimer>

namespace {
// The parts of the launch that live above the application controller.
class ProgramComponents : public AppDelegateComponents {
public:
    void resumePlayback() override {
        if (auto* controller = platform::DocumentController::sharedDocumentController())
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
    PlaylistWindowController::setOutputListProvider([registry] {
        QList<PlaylistWindowController::OutputChoice> choices;
        for (const auto& output : registry->configuredOutputs())
            choices.append({output->uniqueID(), output->name(), output->isDefault()});
        return choices;
    });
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
    return status;
}
