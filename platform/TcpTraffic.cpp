#include "platform/TcpTraffic.h"

#include <QByteArray>

#include <algorithm>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h> // the kernel's tcp_info, with its byte counters
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Calls found(descriptor, status) for every open descriptor of the process.
template <typename Found>
void forEachDescriptor(Found found) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        bool isNumber = false;
        const int descriptor = QByteArray(entry->d_name).toInt(&isNumber);
        if (!isNumber || descriptor == own)
            continue;
        // Another thread may close or reuse the descriptor meanwhile: each call checks what it gets.
        struct stat status {};
        if (::fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode))
            found(descriptor, status);
    }
    ::closedir(folder);
}

// Calls act(descriptor) with a descriptor of the connection. The descriptor is a copy made and checked
// here: its owner may close the number, and another socket take it, at any moment.
template <typename Act>
void withConnection(quint64 inode, Act act) {
    forEachDescriptor([inode, &act](int descriptor, const struct stat& status) {
        if (quint64(status.st_ino) != inode)
            return;
        const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return;
        struct stat again {};
        if (::fstat(copy, &again) == 0 && quint64(again.st_ino) == inode)
            act(copy);
        ::close(copy);
    });
}

// Closed by whoever holds it, the connection is reset and drops what it holds unsent.
void resetWhenClosed(int descriptor) {
    const linger abortive{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

} // namespace

void TcpTraffic::discardOnCloseOf(int descriptor) {
    resetWhenClosed(descriptor);
}

void TcpTraffic::shutDown(quint64 inode) {
    withConnection(inode, [](int descriptor) { ::shutdown(descriptor, SHUT_RDWR); });
}

void TcpTraffic::discardOnClose(quint64 inode) {
    withConnection(inode, [](int descriptor) { resetWhenClosed(descriptor); });
}

void TcpTraffic::reset(quint64 inode) {
    withConnection(inode, [](int descriptor) {
        resetWhenClosed(descriptor);
        // Dissolving the association resets the connection and empties its send queue now.
        sockaddr unspecified{};
        unspecified.sa_family = AF_UNSPEC;
        ::connect(descriptor, &unspecified, sizeof unspecified);
    });
}

bool TcpTraffic::countersReadable() {
    static const bool readable = [] {
        DIR* folder = ::opendir("/proc/self/fd");
        if (folder)
            ::closedir(folder);
        return folder != nullptr;
    }();
    return readable;
}

bool TcpTraffic::countersOf(int descriptor, Connection& connection) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage address{};
    length = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        return false;
    tcp_info info{};
    length = sizeof info;
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    connection = Connection{};
    connection.peer = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
    connection.peerPort = address.ss_family == AF_INET
                              ? ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port)
                              : ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    connection.acknowledged = qint64(info.tcpi_bytes_acked);
    connection.received = qint64(info.tcpi_bytes_received);
    int queued = 0;
    if (::ioctl(descriptor, SIOCOUTQ, &queued) == 0)
        connection.queued = queued;
    int unsent = 0;
    if (::ioctl(descriptor, SIOCOUTQNSD, &unsent) == 0)
        connection.inFlight = std::max(0, queued - unsent);
    if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        connection.peerWindow = qint64(info.tcpi_snd_wnd);
    connection.sinceAcknowledgement = qint64(info.tcpi_last_ack_recv);
    connection.timeoutRetransmissions = info.tcpi_retransmits;
    return true;
}

std::vector<TcpTraffic::Connection> TcpTraffic::connections() {
    std::vector<Connection> found;
    forEachDescriptor([&found](int descriptor, const struct stat& status) {
        Connection connection;
        if (!countersOf(descriptor, connection))
            return;
        connection.inode = quint64(status.st_ino);
        found.push_back(connection);
    });
    return found;
}

} // namespace platform
