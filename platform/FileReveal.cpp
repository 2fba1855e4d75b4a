/*
 * Asks the file manager on the session bus to show a path, and opens the folder through the
 * desktop's default handler when that call cannot be sent.
 */
#include "FileReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace platform {

void FileReveal::revealPath(const QString& path) {
    if (path.isEmpty())
        return;
    const QString shown = QFileInfo::exists(path) ? path : QFileInfo(path).absolutePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(shown).toString()} << QString();
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // send() only queues the call and waits for no answer, so true does not mean that a window
    // opened.
    if (!bus.isConnected() || !bus.send(call))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(shown).absolutePath()));
}

} // namespace platform
