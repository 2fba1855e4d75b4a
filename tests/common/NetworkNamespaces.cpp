/*
 * Builds a two-ended test network out of Linux network namespaces by running the ip and tc tools,
 * then places sockets, threads and callbacks on either end of it. The ends are joined by a
 * rate-limited veth pair or by two tun devices whose descriptors go to a DelayLine; whether mLine
 * is set decides later how traffic is counted and whether the rate can change. A constructor stops
 * at its first failed step and leaves mReady false, and the destructor undoes what was made.
 * Changing namespace acts on the calling thread alone, so entering and leaving must happen on the
 * same thread.
 */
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
#include <cstring>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::atomic<int> made = 0;
constexpr char kTunName[] = "line";

// "ip netns add" leaves a handle under /run/netns, and a descriptor on it is what setns takes.
// Gives -1 when the name is not there; the caller closes it.
int openNamespace(const QString& name) {
    return ::open(QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
}

QString rate(qint64 bytesPerSecond) {
    // tc's "bps" is bytes a second; a stalled line passes a byte a second.
    return QString::number(std::max<qint64>(1, bytesPerSecond)) + QStringLiteral("bps");
}

// A queue of about a second of the line, as a home router's uplink has, and never under a few packets.
QStringList bucket(qint64 bytesPerSecond) {
    // At 100000 bytes a second the limit is 100000, one second's worth; at 1000, or stalled at 0,
    // it is 3 * 1514 = 4542.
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
    // Process 4321's first rig gets the tag "4321-0" and the device "op4321-0". The kernel takes
    // interface names of at most 15 characters, hence the cut.
    const QString tag = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    mDevice = QStringLiteral("op%1").arg(tag).left(15);
    const QString storeDevice = QStringLiteral("os%1").arg(tag).left(15);
    // Must come before the commands below, as it also sets mStoreAddress, which they use.
    const QString prefix = addressPrefix(number);
    // The order matters: makeNamespaces sets the names that the later arguments read, and each
    // command needs what the one before it made. A /30 has just two host addresses, one for each
    // end.
    mReady = makeNamespaces(tag) &&
             run("ip", {"link", "add", mDevice, "netns", mProgram, "type", "veth", "peer", "name",
                        storeDevice, "netns", mStore}) &&
             run("ip", {"-n", mProgram, "addr", "add", prefix + "1/30", "dev", mDevice}) &&
             run("ip", {"-n", mStore, "addr", "add", mStoreAddress + "/30", "dev", storeDevice}) &&
             run("ip", {"-n", mProgram, "link", "set", mDevice, "up"}) &&
             run("ip", {"-n", mStore, "link", "set", storeDevice, "up"}) &&
             run("tc", QStringList{"-n", mProgram, "qdisc", "add", "dev", mDevice, "root"} +
                           bucket(bytesPerSecond));
}

NetworkNamespaces::NetworkNamespaces(DelayLine::Shape shape) {
    if (unavailable())
        return;
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) {
        qWarning("no /dev/net/tun for a delay line");
        return;
    }
    const int number = made++;
    const QString tag = QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(number);
    const QString prefix = addressPrefix(number);
    const QString programAddress = prefix + QStringLiteral("1");
    if (!makeNamespaces(tag))
        return;
    // Each device lives in a namespace of its own, so one name serves both.
    const int programSide = openTun(mProgram);
    const int storeSide = openTun(mStore);
    // One side may have opened without the other. No DelayLine owns the descriptors yet, so the
    // open one is closed here.
    if (programSide < 0 || storeSide < 0) {
        for (const int descriptor : {programSide, storeSide})
            if (descriptor >= 0)
                ::close(descriptor);
        return;
    }
    mLine = std::make_unique<DelayLine>(programSide, storeSide, shape);
    mDevice = QString::fromLatin1(kTunName);
    mReady =
        run("ip", {"-n", mProgram, "addr", "add", programAddress, "peer", mStoreAddress, "dev", mDevice}) &&
        run("ip", {"-n", mStore, "addr", "add", mStoreAddress, "peer", programAddress, "dev", mDevice}) &&
        run("ip", {"-n", mProgram, "link", "set", mDevice, "up"}) &&
        run("ip", {"-n", mStore, "link", "set", mDevice, "up"});
}

// Both names are set before any command runs, so the destructor tries to delete both even after a
// failure halfway. A new namespace starts with its loopback down.
bool NetworkNamespaces::makeNamespaces(const QString& tag) {
    mProgram = QStringLiteral("ombrel-p") + tag;
    mStore = QStringLiteral("ombrel-s") + tag;
    return run("ip", {"netns", "add", mProgram}) && run("ip", {"netns", "add", mStore}) &&
           run("ip", {"-n", mProgram, "link", "set", "lo", "up"}) &&
           run("ip", {"-n", mStore, "link", "set", "lo", "up"});
}

// The second number stays within 16 to 215 and the third within 0 to 249. For process 4321, 4321 %
// 200 = 121 gives 137, so its first rig has the prefix "10.137.0." and the store is 10.137.0.2.
QString NetworkNamespaces::addressPrefix(int number) {
    // Private addresses of their own per process and rig.
    const int second = 16 + int(QCoreApplication::applicationPid() % 200);
    const int third = number % 250;
    const QString prefix = QStringLiteral("10.%1.%2.").arg(second).arg(third);
    mStoreAddress = prefix + QStringLiteral("2");
    return prefix;
}

int NetworkNamespaces::openTun(const QString& space) const {
    int descriptor = -1;
    // The descriptor stays -1 if the namespace cannot be entered or the device cannot be made.
    onSide(space, [&descriptor] {
        const int tun = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ifreq request{};
        // Without packet information, each read or write is a bare IP packet, as DelayLine
        // expects.
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        std::strncpy(request.ifr_name, kTunName, IFNAMSIZ - 1);
        if (tun >= 0 && ::ioctl(tun, TUNSETIFF, &request) == 0)
            descriptor = tun;
        else if (tun >= 0)
            ::close(tun);
    });
    return descriptor;
}

void NetworkNamespaces::onSide(const QString& space, const std::function<void()>& what) {
    // The way back, opened before the move. It is the thread's own entry, not the process's,
    // because threads can be in different namespaces; so this also works from a thread already on
    // the program's side.
    const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int side = openNamespace(space);
    const bool entered = own >= 0 && side >= 0 && ::setns(side, CLONE_NEWNET) == 0;
    if (side >= 0)
        ::close(side);
    if (entered)
        what();
    else
        qWarning("cannot enter the network namespace %s", qPrintable(space));
    if (own >= 0) {
        if (entered)
            ::setns(own, CLONE_NEWNET);
        ::close(own);
    }
}

NetworkNamespaces::~NetworkNamespaces() {
    leaveProgramSide();
    mLine.reset(); // its tun devices go with their descriptors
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
    // A tool that did not start, ran past ten seconds, crashed or returned an error all count as
    // failure.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(tool), qPrintable(arguments.join(' ')),
                 process.readAll().constData());
        return false;
    }
    return true;
}

// The thread is joined before the return, so its captures by reference stay valid. The result is
// -1 on failure; otherwise the descriptor is the caller's to close.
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
        // The port stays zero, so the kernel picks a free one when binding.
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
    if (mLine)
        return mLine->deliveredBytes(DelayLine::TowardStore);
    QProcess process;
    process.start("ip", {"-n", mProgram, "-s", "-j", "link", "show", "dev", mDevice});
    process.waitForFinished(10000);
    const QJsonArray links = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
    // The device's own transmit counter, or -1 when ip gave no link to read.
    return links.isEmpty() ? -1
                           : links[0].toObject()["stats64"].toObject()["tx"].toObject()["bytes"].toInteger();
}

void NetworkNamespaces::setRate(qint64 bytesPerSecond) {
    if (mLine)
        return;
    // "change" alters the bucket that the constructor added, so the device and its connections
    // stay up.
    run("tc",
        QStringList{"-n", mProgram, "qdisc", "change", "dev", mDevice, "root"} + bucket(bytesPerSecond));
}

void NetworkNamespaces::enterProgramSide() {
    // A second entry would overwrite mOwnNamespace with the program's namespace and lose the way
    // back.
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
