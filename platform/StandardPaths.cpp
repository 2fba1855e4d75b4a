/*
 * Works out per-user folders: a usable environment variable wins, otherwise a fixed folder below
 * home, which itself falls back to the password database and then to the root.
 */
#include "StandardPaths.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

QString xdgFolder(const char* variable, const char* fallback) {
    // The XDG rules ignore a value that is not an absolute path.
    const QString value = qEnvironmentVariable(variable);
    // With XDG_CACHE_HOME set to "cache", a relative value, the result is .cache under home; an
    // unset variable reads as empty and ends the same way.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return StandardPaths::home() + QLatin1Char('/') + QLatin1String(fallback);
}

} // namespace

QString StandardPaths::home() {
    const QString value = qEnvironmentVariable("HOME");
    if (!value.isEmpty())
        return QDir::cleanPath(value);
    // getpwuid gives null for a user without an entry.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return QDir::cleanPath(QString::fromLocal8Bit(entry->pw_dir));
    return QDir::rootPath();
}

QString StandardPaths::configHome() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

QString StandardPaths::dataHome() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

QString StandardPaths::cacheHome() {
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

QString StandardPaths::stateHome() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

QString StandardPaths::ombrelDataFolder() {
    return home() + QStringLiteral("/Velmoria Ombrel Data");
}

} // namespace platform
