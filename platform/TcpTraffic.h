// What the kernel counts on the process's own TCP connections: the bytes the peer has acknowledged and
// the bytes received. Unlike what a network library reports as sent, these do not include bytes that
// still wait in the socket buffers. Linux only. Any thread.
#pragma once

#include <QHostAddress>
#include <QtGlobal>

#include <vector>

namespace platform {

class TcpTraffic {
public:
    struct Connection {
        quint64 inode = 0; // tells connections apart for as long as they are open
        QHostAddress peer;
        quint16 peerPort = 0;
        qint64 acknowledged = 0;
        qint64 received = 0;
        qint64 queued = 0; // written, and not yet acknowledged by the peer
        // The room the peer's last segment offered (its receive window), -1 where the kernel does not say:
        // it shrinks while the peer's application reads nothing, though its kernel goes on acknowledging.
        qint64 peerWindow = -1;
        // Of what is queued, what has been sent and waits for the peer's acknowledgement.
        qint64 inFlight = 0;
        // Milliseconds since the peer last acknowledged anything (an answer to a window probe included).
        qint64 sinceAcknowledgement = 0;
        // Retransmissions on timeout since the peer last acknowledged new bytes: while there are any, the
        // path carries nothing back, whatever the peer's application does.
        int timeoutRetransmissions = 0;
    };
    // The process's open TCP connections; nothing when the counters cannot be read.
    static std::vector<Connection> connections();
    // Whether the process can read them at all (its descriptors are listed).
    static bool countersReadable();
    // The counters of one connected TCP socket of the process (its inode is left 0); false when they cannot
    // be read.
    static bool countersOf(int descriptor, Connection& connection);
    // Ends the connection both ways (its descriptor stays open for its owner to close): a library stuck
    // reading a peer that never stops sees the end of the stream.
    static void shutDown(quint64 inode);
    // Whoever closes the connection resets it, dropping what waits in its buffers unsent: a graceful close
    // sends all of it first.
    static void discardOnClose(quint64 inode);
    // The same for a descriptor its caller owns.
    static void discardOnCloseOf(int descriptor);
    // Resets the connection now, dropping what waits unsent. Its descriptor stays open for its owner, who
    // sees the connection reset.
    static void reset(quint64 inode);
};

} // namespace platform
