// Desktop notifications through the freedesktop Notifications service on the session bus. Posting is
// allowed from any thread and never blocks: the call is queued to the main thread and sent asynchronously.
// Without a session bus (or without the service) nothing is shown and nothing is reported.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

namespace platform {

struct NotificationCategory {
    QString identifier;
    // Pairs of action identifier and title, offered on notifications of this category.
    QList<QPair<QString, QString>> actions;
};

class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // The one on the session bus.
    static DesktopNotifications* shared();
    // Tests: one on another bus.
    explicit DesktopNotifications(const QDBusConnection& bus, QObject* parent = nullptr);

    void setApplicationName(const QString& name) { mApplicationName = name; }
    void setIconName(const QString& icon) { mIconName = icon; }
    void setCategories(const QList<NotificationCategory>& categories);
    // Notifications that arrive while the application is in front are not shown.
    void setSkipWhileActive(bool skip) { mSkipWhileActive = skip; }

    // Any thread.
    void post(const QString& title, const QString& message, const QString& categoryIdentifier = {});

    // Whether the service answers; asked once and remembered.
    bool isAvailable();

signals:
    // The user chose an action of a notification of that category.
    void actionInvoked(const QString& categoryIdentifier, const QString& actionIdentifier);
    // For tests and logs: a notification was handed to the service.
    void posted(const QString& title, const QString& message, const QString& categoryIdentifier);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    void postOnMainThread(const QString& title, const QString& message, const QString& categoryIdentifier);
    void connectSignals();

    QDBusConnection mBus;
    QString mApplicationName;
    QString mIconName;
    QHash<QString, NotificationCategory> mCategories;
    QHash<uint, QString> mCategoryOfNotification;
    bool mSkipWhileActive = true;
    std::atomic<int> mAvailable{-1};
    bool mSignalsConnected = false;
};

} // namespace platform
