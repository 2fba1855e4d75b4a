// Entry point: hands control to the application's main loop.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.setApplicationName("Velmoria Ombrel");
    application.setDesktopFileName("com.quintarmedia.VelmoriaOmbrel");
    if (application.arguments().contains("--quit-at-once"))
        return 0;
    return application.exec();
}
