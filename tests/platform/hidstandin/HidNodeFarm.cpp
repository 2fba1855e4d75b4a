/*
 * Plays the device side of HID nodes over Unix sockets: each plugged name is a listening socket
 * with an id file beside it, and each connection to it is one open handle. Public calls change the
 * node map under mMutex, then write to a pipe so that the serving thread leaves poll and looks at
 * the map afresh. That thread takes connections, counts the reports written, and answers feature
 * requests. Packets start with a letter: 'W' and 'S' are reports coming in, 'G' asks for a feature
 * report, 'F' answers it, and 'I' carries input out.
 */
#include "HidNodeFarm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

HidNodeFarm::HidNodeFarm(std::string folder) : mFolder(std::move(folder)) {
    // Non-blocking at both ends: wake() never stalls on a full pipe, and the draining loop in
    // serve() ends once the pipe is empty.
    if (::pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0)
        mWake[0] = mWake[1] = -1;
    // Started last, since serve() uses the pipe at once.
    mThread = std::thread([this] { serve(); });
}

HidNodeFarm::~HidNodeFarm() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    // The flag alone would go unseen while serve() sleeps in poll without a timeout.
    wake();
    mThread.join();
    for (auto& [name, node] : mNodes) {
        closeNode(node);
        ::unlink(path(name).c_str());
        ::unlink((path(name) + ".id").c_str());
        ::unlink((path(name) + ".single").c_str());
    }
    ::close(mWake[0]);
    ::close(mWake[1]);
}

void HidNodeFarm::wake() {
    const char byte = 1;
    // The result can be ignored: if the pipe is full, the bytes already in it wake the poll just
    // as well.
    [[maybe_unused]] const ssize_t written = ::write(mWake[1], &byte, 1);
}

bool HidNodeFarm::plug(const std::string& name, uint16_t vendor, uint16_t product,
                       const std::string& serial) {
    const std::string node = path(name);
    // SOCK_SEQPACKET keeps packet boundaries, so one recv gives one whole report. The non-blocking
    // listener lets acceptWaiting() stop when no connection is left.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", node.c_str());
    ::unlink(node.c_str());
    // A socket file left at the path would make bind fail, hence the unlink before it.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0) {
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    // The ids after the socket: a listing never finds a node it cannot open for want of its ids.
    FILE* ids = std::fopen((node + ".id").c_str(), "w");
    if (!ids) {
        ::close(listener);
        return false;
    }
    // Vendor 0x0FD9, product 0x63 and serial MINI00000001 give "0fd9 0063 MINI00000001". The dash
    // keeps a third field when there is no serial.
    std::fprintf(ids, "%04x %04x %s\n", vendor, product, serial.empty() ? "-" : serial.c_str());
    std::fclose(ids);
    {
        std::lock_guard lock(mMutex);
        Node& entry = mNodes[name];
        // Plugging a name again ends its old handles first. The count and report times start over,
        // while replies for ids other than 3 stay.
        closeNode(entry);
        entry.listener = listener;
        entry.written = 0;
        entry.reportMinMs = entry.reportMaxMs = 0;
        std::vector<uint8_t> reply(17, 0);
        reply[0] = 3;
        // The serial takes bytes 5 to 16, so twelve characters fill the reply exactly; a longer
        // one is cut and a shorter one leaves zeros.
        std::copy_n(serial.begin(), std::min<size_t>(12, serial.size()), reply.begin() + 5);
        entry.replies[3] = reply;
    }
    wake();
    return true;
}

// Call with mMutex held, or after the serving thread has ended. Calling it twice does no harm, as
// the listener is then -1 and the handle list empty.
void HidNodeFarm::closeNode(Node& node) {
    if (node.listener >= 0)
        ::close(node.listener);
    node.listener = -1;
    for (int handle : node.handles) {
        ::shutdown(handle, SHUT_RDWR);
        ::close(handle);
    }
    node.handles.clear();
}

// Only leaves an empty marker file. Nothing in this class reads it, and acceptWaiting() takes
// every connection either way.
bool HidNodeFarm::setSingleOpen(const std::string& name) {
    FILE* marker = std::fopen((path(name) + ".single").c_str(), "w");
    if (!marker)
        return false;
    std::fclose(marker);
    return true;
}

// The files go before the handles are closed, so a reader that sees its handle end no longer finds
// the node. The map entry stays, which keeps reportsWritten() readable.
void HidNodeFarm::unplug(const std::string& name) {
    ::unlink((path(name) + ".single").c_str());
    ::unlink((path(name) + ".id").c_str());
    ::unlink(path(name).c_str());
    {
        std::lock_guard lock(mMutex);
        const auto found = mNodes.find(name);
        if (found != mNodes.end())
            closeNode(found->second);
    }
    wake();
}

void HidNodeFarm::setReportTime(const std::string& name, int minMs, int maxMs) {
    std::lock_guard lock(mMutex);
    // Creates the entry if the name is unknown, but plug() resets the times to 0, so call this
    // after plugging.
    Node& node = mNodes[name];
    node.reportMinMs = minMs;
    // Raises the upper bound when needed, since the random distribution requires min <= max: 50
    // and 20 become 50 and 50.
    node.reportMaxMs = std::max(minMs, maxMs);
}

void HidNodeFarm::setFeatureReply(const std::string& name, uint8_t id, const std::vector<uint8_t>& reply) {
    std::lock_guard lock(mMutex);
    mNodes[name].replies[id] = reply;
}

void HidNodeFarm::acceptWaiting(Node& node) {
    // A handle is open once its open has returned, as a hidraw file is, not once this thread got to it.
    bool accepted = false;
    // Runs with mMutex held, on the serving thread or a caller's. Accepted sockets do not inherit
    // the listener's non-blocking mode, so sends and receives pass MSG_DONTWAIT themselves.
    while (node.listener >= 0) {
        const int handle = ::accept4(node.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (handle < 0)
            break;
        node.handles.push_back(handle);
        accepted = true;
    }
    // The serving thread then watches the new handles too.
    if (accepted)
        wake();
}

int HidNodeFarm::sendInput(const std::string& name, const std::vector<uint8_t>& report) {
    std::vector<uint8_t> packet(report.size() + 1);
    packet[0] = 'I';
    std::copy(report.begin(), report.end(), packet.begin() + 1);
    std::lock_guard lock(mMutex);
    const auto found = mNodes.find(name);
    if (found == mNodes.end())
        return 0;
    acceptWaiting(found->second);
    int sent = 0;
    // A handle whose queue is full or whose peer has gone is not counted. MSG_NOSIGNAL keeps a
    // closed peer from raising SIGPIPE.
    for (int handle : found->second.handles)
        if (::send(handle, packet.data(), packet.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
            ++sent;
    return sent;
}

int HidNodeFarm::openHandles(const std::string& name) {
    std::lock_guard lock(mMutex);
    const auto found = mNodes.find(name);
    if (found == mNodes.end())
        return 0;
    acceptWaiting(found->second);
    // A handle its peer has closed still counts until serve() has read its end, so wait for a
    // falling count rather than checking once.
    return int(found->second.handles.size());
}

long long HidNodeFarm::reportsWritten(const std::string& name) const {
    std::lock_guard lock(mMutex);
    const auto found = mNodes.find(name);
    return found == mNodes.end() ? 0 : found->second.written;
}

void HidNodeFarm::serve() {
    unsigned char packet[65536];
    for (;;) {
        // Built anew each turn, because nodes and handles may change while poll waits without the
        // lock.
        std::vector<pollfd> fds{{mWake[0], POLLIN, 0}};
        int timeout = -1;
        {
            std::lock_guard lock(mMutex);
            if (mStopping)
                return;
            const auto now = std::chrono::steady_clock::now();
            for (const auto& [name, node] : mNodes) {
                if (node.listener >= 0)
                    fds.push_back({node.listener, POLLIN, 0});
                // A slow keypad busy with its last report is not read until it is done.
                if (node.busyUntil > now) {
                    // The cast drops fractions, so one is added: 2.7 ms left becomes 3, and poll
                    // does not wake just short of the end and spin.
                    const auto left =
                        std::chrono::duration_cast<std::chrono::milliseconds>(node.busyUntil - now).count() +
                        1;
                    timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
                    // Leaves out the node's handles but not its listener: new opens still work
                    // while written reports pile up in the socket.
                    continue;
                }
                for (int handle : node.handles)
                    fds.push_back({handle, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0)
            continue;
        char drain[64];
        while (::read(mWake[0], drain, sizeof drain) > 0) {
        }
        // The map may have changed during the poll, so each descriptor is looked up again, and one
        // closed meanwhile matches no node.
        std::lock_guard lock(mMutex);
        for (const pollfd& fd : fds) {
            if (fd.fd == mWake[0] || !(fd.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            for (auto& [name, node] : mNodes) {
                if (fd.fd == node.listener) {
                    acceptWaiting(node);
                    break;
                }
                const auto handle = std::find(node.handles.begin(), node.handles.end(), fd.fd);
                if (handle == node.handles.end())
                    continue;
                const ssize_t got = ::recv(fd.fd, packet, sizeof packet, MSG_DONTWAIT);
                // 0 means the peer closed. EAGAIN and EINTR only mean there was nothing to take
                // this time, so the handle stays.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    ::close(fd.fd);
                    node.handles.erase(handle);
                } else if (got > 0 && (packet[0] == 'W' || packet[0] == 'S')) {
                    ++node.written;
                    // Only 'W' makes the node busy; an 'S' report is counted but costs no time.
                    if (packet[0] == 'W' && node.reportMaxMs > 0)
                        node.busyUntil = std::chrono::steady_clock::now() +
                                         std::chrono::milliseconds(std::uniform_int_distribution<int>(
                                             node.reportMinMs, node.reportMaxMs)(mRandom));
                } else if (got >= 4 && packet[0] == 'G') {
                    const uint8_t id = packet[1];
                    // Low byte first: 17 and 0 ask for 17 bytes, 0 and 4 for 1024.
                    const size_t length = size_t(packet[2]) | size_t(packet[3]) << 8;
                    // One byte more than asked, for the leading 'F'. A stored reply is copied from
                    // its id byte on and cut to the asked length; what it does not cover stays
                    // zero.
                    std::vector<uint8_t> reply(length + 1, 0);
                    reply[0] = 'F';
                    reply[1] = id;
                    const auto known = node.replies.find(id);
                    if (known != node.replies.end())
                        std::copy_n(known->second.begin(), std::min(length, known->second.size()),
                                    reply.begin() + 1);
                    ::send(fd.fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                }
                break;
            }
        }
    }
}
