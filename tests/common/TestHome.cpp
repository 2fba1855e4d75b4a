#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

void pointHomeAt(const QString& folder) {
    QDir().mkpath(folder);
    const auto set = [&](const char* name, const QString& value) {
        QDir().mkpath(value);
        ::setenv(name, QDir::cleanPath(value).toUtf8().constData(), 1);
    };
    set("HOME", folder);
    set("XDG_CONFIG_HOME", folder + "/.config");
    set("XDG_DATA_HOME", folder + "/.local/share");
    set("XDG_CACHE_HOME", folder + "/.cache");
    set("XDG_STATE_HOME", folder + "/.local/state");
    // Qt warns about a runtime folder that is missing or open to others.
    set("XDG_RUNTIME_DIR", folder + "/.runtime");
    QFile::setPermissions(folder + "/.runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TestHome::TestHome() : mOldHome(qgetenv("HOME")) {
    pointHomeAt(mDir.path());
}

TestHome::~TestHome() {
    // Leave the process-wide home of the test run as it was.
    pointHomeAt(QString::fromUtf8(mOldHome));
}
