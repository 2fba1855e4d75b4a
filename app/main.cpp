// Entry point: the application object, its controller, then the main loop.
#include "app/AppDelegate.h"
#include "app/ConfiguredOutputsRegistry.h"
#include "app/QTRAlertUtilities.h"
#include "app/VelmoriaOmbrelApplication.h"

#include <QTimer>

int main(int argc, char** argv) {
    VelmoriaOmbrelApplication application(argc, argv);
    AppDelegate delegate;
    auto outputs = std::make_unique<ConfiguredOutputsRegistry>();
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
    return application.run(&delegate);
}
