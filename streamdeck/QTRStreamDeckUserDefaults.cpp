#include "streamdeck/QTRStreamDeckUserDefaults.h"

#include "platform/StandardPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

QString QTRStreamDeckUserDefaults::filePath() {
    const QString process = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return platform::StandardPaths::configHome() + QStringLiteral("/Quintar/StreamDeck/") +
           (process.isEmpty() ? QStringLiteral("QTRStreamDeck") : process) + QStringLiteral(".conf");
}

QVariant QTRStreamDeckUserDefaults::value(const QString& key) {
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key);
}

void QTRStreamDeckUserDefaults::setValue(const QString& key, const QVariant& value) {
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

void QTRStreamDeckUserDefaults::remove(const QString& key) {
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.remove(key);
}
