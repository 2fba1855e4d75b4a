#include "streamdeck/QTRStreamDeckUserDefaults.h"

#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

#include <memory>
#include <utility>

namespace {

// A FIFO or a device where the settings file belongs is set aside rather than opened (it would hold the
// launch in QSettings' open for good); only what cannot be set aside leaves the settings unread and unsaved.
std::unique_ptr<QSettings> openSettings() {
    const QString path = QTRStreamDeckUserDefaults::filePath();
    auto settings = platform::openIniSettings(path);
    static bool said = false;
    if (!settings && !std::exchange(said, true))
        platform::SystemLog::write(
            QStringLiteral("Stream Deck settings %1 cannot be used: they are not read nor written")
                .arg(path));
    return settings;
}

} // namespace

QString QTRStreamDeckUserDefaults::filePath() {
    const QString process = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return platform::StandardPaths::configHome() + QStringLiteral("/Quintar/StreamDeck/") +
           (process.isEmpty() ? QStringLiteral("QTRStreamDeck") : process) + QStringLiteral(".conf");
}

QVariant QTRStreamDeckUserDefaults::value(const QString& key) {
    const auto settings = openSettings();
    return settings ? settings->value(key) : QVariant();
}

void QTRStreamDeckUserDefaults::setValue(const QString& key, const QVariant& value) {
    if (const auto settings = openSettings())
        settings->setValue(key, value);
}

void QTRStreamDeckUserDefaults::remove(const QString& key) {
    if (const auto settings = openSettings())
        settings->remove(key);
}
