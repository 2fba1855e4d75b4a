#include "NetworkNamespaces.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> made = 0;

int openNamespace(const QString& name) {
    return ::open(QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
}

QString rate(qint64 bytesPerSecond) {
    // tc's "bps" is bytes a second; a stalled line passes a byte a second.
    return QString::number(std::max<qint64>(1, bytesPerSecond)) + QStringLiteral("bps");
}

// A queue of about a second of the line, as a home router's uplink has, and never under a few packets.
QStringList bucket(qint64 bytesPerSecond) {
    const qint64 limit = std::max<qint64>(3 * 1514, bytesPerSecond);
    return {QStringLiteral("tbf"),  QStringLiteral("rate"),  rate(bytesPerSecond),  QStringLiteral("burst"),
            QStringLiteral("3028"), QStringLiteral("limit"), QString::number(limit)};
}

} // namespace

std::optional<QString> NetworkNamespaces::unavailable() {
    if (::geteuid() != 0)
        return QStringLiteral("network namespaces need root (the suite runs as root in CI)");
    for (const char* tool : {"ip", "tc"})
        if (QStandardPaths::findExecutable(tool).isEmpty() &&
            QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin"}).isEmpty())
            return QStringLiteral("%1 from iproute2 is missing").arg(tool);
    return std::nullopt;
}

NetworkNamespaces::NetworkNamespaces(qint64 bytesPerSecond) {
    if (unavailable())
        return;
    const int number = made++;
    const QString tag = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    mProgram = QStringLiteral("ombrel-p") + tag;
    mStore = QStringLiteral("ombrel-s") + tag;
    mDevice = QStringLiteral("op%1").arg(tag).left(15);
    const QString storeDevice = QStringLiteral("os%1").arg(tag).left(15);
    // Private addresses of their own per process and rig.
    const int second = 16 + int(QCoreApplication::applicationPid() % 200);
    const int third = number % 250;
    const QString prefix = QStringLiteral("10.%1.%2.").arg(second).arg(third);
    mStoreAddress = prefix + QStringLiteral("2");
    mReady = run("ip", {"netns", "add", mProgram}) && run("ip", {"netns", "add", mStore}) &&
             run("ip", {"link", "add", mDevice, "netns", mProgram, "type", "veth", "peer", "name",
                        storeDevice, "netns", mStore}) &&
             run("ip", {"-n", mProgram, "addr", "add", prefix + "1/30", "dev", mDevice}) &&
             run("ip", {"-n", mStore, "addr", "add", mStoreAddress + "/30", "dev", storeDevice}) &&
             run("ip", {"-n", mProgram, "link", "set", mDevice, "up"}) &&
             run("ip", {"-n", mStore, "link", "set", storeDevice, "up"}) &&
             run("ip", {"-n", mProgram, "link", "set", "lo", "up"}) &&
             run("ip", {"-n", mStore, "link", "set", "lo", "up"}) &&
             run("tc", QStringList{"-n", mProgram, "qdisc", "add", "dev", mDevice, "root"} +
                           bucket(bytesPerSecond));
}

NetworkNamespaces::~NetworkNamespaces() {
    leaveProgramSide();
    // Their veth pair goes with them.
    if (!mProgram.isEmpty())
        run("ip", {"netns", "del", mProgram});
    if (!mStore.isEmpty())
        run("ip", {"netns", "del", mStore});
}

bool NetworkNamespaces::run(const QString& tool, const QStringList& arguments) const {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(tool), qPrintable(arguments.join(' ')),
                 process.readAll().constData());
        return false;
    }
    return true;
}

qintptr NetworkNamespaces::listenOnStoreSide() const {
    int listening = -1;
    const QByteArray address = mStoreAddress.toLatin1();
    const QString store = mStore;
    // Only this thread moves: a socket stays in the namespace it was made in.
    std::thread([&] {
        const int space = openNamespace(store);
        if (space < 0 || ::setns(space, CLONE_NEWNET) != 0)
            return;
        ::close(space);
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        ::inet_pton(AF_INET, address.constData(), &where.sin_addr);
        if (::bind(descriptor, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
            ::listen(descriptor, 64) == 0)
            listening = descriptor;
        else
            ::close(descriptor);
    }).join();
    return listening;
}

qint64 NetworkNamespaces::sentBytes() const {
    QProcess process;
    process.start("ip", {"-n", mProgram, "-s", "-j", "link", "show", "dev", mDevice});
    process.waitForFinished(10000);
    const QJsonArray links = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    return links.isEmpty() ? -1
                           : links[0].toObject()["stats64"].toObject()["tx"].toObject()["bytes"].toInteger();
}

void NetworkNamespaces::setRate(qint64 bytesPerSecond) {
    run("tc",
        QStringList{"-n", mProgram, "qdisc", "change", "dev", mDevice, "root"} + bucket(bytesPerSecond));
}

void NetworkNamespaces::enterProgramSide() {
    if (mEntered || !mReady)
        return;
    mOwnNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int space = openNamespace(mProgram);
    mEntered = space >= 0 && ::setns(space, CLONE_NEWNET) == 0;
    if (space >= 0)
        ::close(space);
}

void NetworkNamespaces::leaveProgramSide() {
    if (!mEntered)
        return;
    ::setns(mOwnNamespace, CLONE_NEWNET);
    ::close(mOwnNamespace);
    mEntered = false;
}
