// The application object of this binary's tests: the program's own for a run that quits the program as it
// quits (its Quit item, its SIGTERM), a plain one otherwise.
#include "app/VelmoriaOmbrelApplication.h"

#include <QApplication>

#include <memory>

std::unique_ptr<QApplication> makeTestApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsSet("OMBREL_TEST_PROGRAM_APPLICATION"))
        return std::make_unique<VelmoriaOmbrelApplication>(argc, argv);
    return std::make_unique<QApplication>(argc, argv);
}
