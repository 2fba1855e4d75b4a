/*
 * Sends notifications over D-Bus and turns the service's replies and signals back into Qt signals.
 * A post is queued to this object's thread, where it may be dropped because the application is in
 * front or no service is present. Otherwise it goes out as an asynchronous Notify call. The id in
 * the reply is stored with the category, which is how a later action signal, carrying just an id,
 * finds its category again.
 */
#include "DesktopNotifications.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QGuiApplication>
#include <QThread>

namespace platform {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), mBus(bus) {
    mApplicationName = QCoreApplication::applicationName();
}

DesktopNotifications* DesktopNotifications::shared() {
    // Lives with the application object so that its queued calls land on the main thread.
    static DesktopNotifications* instance = [] {
        // Made without a parent, since moveToThread refuses an object that has one, and the first
        // caller may be on another thread.
        auto* made = new DesktopNotifications(QDBusConnection::sessionBus());
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return instance;
}

// Replaces the whole set; of two categories with the same identifier the later one stays.
void DesktopNotifications::setCategories(const QList<NotificationCategory>& categories) {
    mCategories.clear();
    for (const NotificationCategory& category : categories)
        mCategories.insert(category.identifier, category);
}

bool DesktopNotifications::isAvailable() {
    // -1 means not asked yet, 0 absent, 1 present. A service that appears after a 0 is not
    // noticed.
    if (mAvailable >= 0)
        return mAvailable == 1;
    mAvailable = 0;
    if (mBus.isConnected() && mBus.interface()) {
        // A desktop may start its notification service on the first call.
        const QDBusReply<bool> registered = mBus.interface()->isServiceRegistered(service);
        const QDBusReply<QStringList> activatable = mBus.interface()->activatableServiceNames();
        // Either answer is enough: a service not running but activatable still counts as present.
        const bool present = (registered.isValid() && registered.value()) ||
                             (activatable.isValid() && activatable.value().contains(service));
        mAvailable = present ? 1 : 0;
    }
    return mAvailable == 1;
}

void DesktopNotifications::post(const QString& title, const QString& message,
                                const QString& categoryIdentifier) {
    // The lambda holds copies because it runs after post has returned, even when the caller is
    // already on this object's thread.
    QMetaObject::invokeMethod(
        this,
        [this, title, message, categoryIdentifier] { postOnMainThread(title, message, categoryIdentifier); },
        Qt::QueuedConnection);
}

void DesktopNotifications::connectSignals() {
    if (mSignalsConnected)
        return;
    mBus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    mBus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onNotificationClosed(uint, uint)));
    mSignalsConnected = true;
}

void DesktopNotifications::postOnMainThread(const QString& title, const QString& message,
                                            const QString& categoryIdentifier) {
    // The cast keeps a program without a GUI application from being tested for activity; it goes
    // on to post.
    if (mSkipWhileActive && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    if (!isAvailable())
        return;
    // Done before the call is sent, so that the signals are already being listened for when the
    // notification appears.
    connectSignals();
    // Identifiers and titles alternate in one flat list: the pairs (a, A) and (b, B) become a, A,
    // b, B. An unknown category leaves it empty.
    QStringList actions;
    if (const auto found = mCategories.constFind(categoryIdentifier); found != mCategories.constEnd())
        for (const auto& [identifier, actionTitle] : found->actions)
            actions << identifier << actionTitle;
    QVariantMap hints;
    if (!categoryIdentifier.isEmpty())
        hints.insert(QStringLiteral("x-quintar-category"), categoryIdentifier);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The order and the exact integer types form the signature of Notify. The 0 asks for a new
    // notification instead of replacing one, and -1 leaves the display time to the service.
    call << mApplicationName << uint(0) << mIconName << title << message << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(mBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, categoryIdentifier, title, message] {
                const QDBusPendingReply<uint> reply = *watcher;
                if (reply.isValid()) {
                    // The id is known only from the reply; a failed call records nothing and emits
                    // nothing.
                    mCategoryOfNotification.insert(reply.value(), categoryIdentifier);
                    emit posted(title, message, categoryIdentifier);
                }
                watcher->deleteLater();
            });
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    const auto found = mCategoryOfNotification.constFind(id);
    // Ids without an entry, such as those of another program's notifications, are ignored.
    if (found == mCategoryOfNotification.constEnd())
        return;
    emit actionInvoked(*found, actionKey);
}

// Drops the entry so the map does not grow with each notification; an action arriving after this
// is ignored.
void DesktopNotifications::onNotificationClosed(uint id, uint) {
    mCategoryOfNotification.remove(id);
}

} // namespace platform
