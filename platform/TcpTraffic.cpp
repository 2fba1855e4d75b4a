#include "platform/TcpTraffic.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h> // the kernel's tcp_info, with its byte counters
#include <netinet/in.h>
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

} // namespace

void TcpTraffic::shutDown(quint64 inode) {
    forEachDescriptor([inode](int descriptor, const struct stat& status) {
        if (quint64(status.st_ino) == inode)
            ::shutdown(descriptor, SHUT_RDWR);
    });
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
