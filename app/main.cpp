// Entry point: the application object, its controller, then the main loop.
#include "app/AppDelegate.h"
#include "app/VelmoriaOmbrelApplication.h"

#include <QTimer>

int main(int argc, char** argv) {
    VelmoriaOmbrelApplication application(argc, argv);
    AppDelegate delegate;
    delegate.awakeFromNib();
    if (application.arguments().contains(QStringLiteral("--quit-at-once")))
        application.lifecycle().addLaunchHook([&application] {
            QTimer::singleShot(0, &application, [&application] { application.lifecycle().terminate(); });
        });
    return application.run(&delegate);
}
