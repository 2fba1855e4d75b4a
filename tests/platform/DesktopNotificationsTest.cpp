/*
 * Runs DesktopNotifications first with a connection that leads to no bus, then against a private
 * dbus-daemon. In the second case the notifications object and a fake service hold separate
 * connections to that daemon, so calls and signals between them pass through real D-Bus messages.
 * Both objects live in the main thread, so its event loop has to run before the service's slots or
 * the replies are handled. The fake records what Notify received, and signal spies record what the
 * notifications object reports back.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A stand-in for the desktop's notification service.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString application, summary, body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Call> calls;

public slots:
    // The parameter types make up the D-Bus signature of the method, so the unnamed ones have to
    // stay although their values are ignored.
    uint Notify(const QString& application, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        calls << Call{application, summary, body, actions, hints};
        // The id is the count after the append: the first notification gets 1 and the second 2,
        // which the test uses below to address the first.
        return uint(calls.size());
    }
    QStringList GetCapabilities() { return {"body", "actions"}; }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
};

// A private session bus for one test.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        // The address goes to descriptor 1, which QProcess captures; --nofork keeps the daemon as
        // the direct child, so that terminate() reaches it.
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

} // namespace

TEST(DesktopNotificationsTest, WithoutABusNothingIsShownAndNothingBlocks) {
    platform::DesktopNotifications notifications(
        QDBusConnection::connectToBus("unix:path=/nonexistent", "none"));
    QSignalSpy posted(&notifications, &platform::DesktopNotifications::posted);
    notifications.setSkipWhileActive(false);
    EXPECT_FALSE(notifications.isAvailable());
    notifications.post("Title", "Message");
    // Runs the event loop for a moment, so that a late posted signal would be seen.
    QTest::qWait(50);
    EXPECT_TRUE(posted.isEmpty());
}

TEST(DesktopNotificationsTest, PostsFromAnyThreadWithoutWaitingAndRoutesActionsToTheirCategory) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    // Qt identifies connections by name, so "service" and "client" must differ to get two separate
    // ones.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address, "service");
    FakeNotificationService service;
    ASSERT_TRUE(serviceBus.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(
        serviceBus.registerObject("/org/freedesktop/Notifications", &service,
                                  QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));

    platform::DesktopNotifications notifications(QDBusConnection::connectToBus(bus.address, "client"));
    notifications.setSkipWhileActive(false);
    notifications.setApplicationName("Velmoria Ombrel");
    notifications.setCategories(
        {{"UpgradeNotification", {{"UpgradeNotificationAction", "Upgrade"}}}, {"WarningNotification", {}}});
    QSignalSpy posted(&notifications, &platform::DesktopNotifications::posted);
    QSignalSpy invoked(&notifications, &platform::DesktopNotifications::actionInvoked);

    // The worker returns while the main thread is busy elsewhere: nothing waits for the service.
    std::thread worker(
        [&] { notifications.post("Version 2.0 is now available!", "Check", "UpgradeNotification"); });
    // The join also fixes the order: the worker's post comes before the next one, as the checks on
    // calls[0] and calls[1] expect.
    worker.join();
    notifications.post("Critical Error", "Disk full", "WarningNotification");
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.size() == 2; }, 5000));
    ASSERT_EQ(service.calls.size(), 2);
    EXPECT_EQ(service.calls[0].application, "Velmoria Ombrel");
    EXPECT_EQ(service.calls[0].summary, "Version 2.0 is now available!");
    // An action travels as two consecutive strings, its key and then its title.
    EXPECT_EQ(service.calls[0].actions, QStringList({"UpgradeNotificationAction", "Upgrade"}));
    EXPECT_TRUE(service.calls[1].actions.isEmpty());
    EXPECT_EQ(service.calls[1].body, "Disk full");

    emit service.ActionInvoked(1, "UpgradeNotificationAction");
    emit service.ActionInvoked(99, "UpgradeNotificationAction"); // not ours
    ASSERT_TRUE(invoked.wait(5000));
    // The wait above ends at the first signal; this pause gives the one for id 99 time to arrive,
    // so that a size of 1 shows it was dropped.
    QTest::qWait(100);
    ASSERT_EQ(invoked.size(), 1);
    EXPECT_EQ(invoked[0][0].toString(), "UpgradeNotification");
    EXPECT_EQ(invoked[0][1].toString(), "UpgradeNotificationAction");
}

#include "DesktopNotificationsTest.moc"
