// The framework's standard user defaults: the per-device settings and the default-pages flag, in a settings
// file of the running process of its own, apart from the application's preferences. Main thread only.
#pragma once

#include <QString>
#include <QVariant>

class QTRStreamDeckUserDefaults {
public:
    static QVariant value(const QString& key);
    static void setValue(const QString& key, const QVariant& value);
    static void remove(const QString& key);
    // $XDG_CONFIG_HOME/Quintar/StreamDeck/<process>.conf, read from the environment at every call.
    static QString filePath();
};
