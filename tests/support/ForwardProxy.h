// An HTTP proxy for tests, as the program meets one through http_proxy or https_proxy: a request in
// absolute form is passed on to its server (one server per connection, the request line in origin
// form), and CONNECT opens a tunnel. It passes bytes on no faster than the server's side takes them. It
// can ask for credentials (Basic), refusing a request without them in one of the ways proxies do, or
// stall: once it has passed some bytes from the program, it reads nothing more and passes nothing back. It
// may take every server to one port on loopback instead (a proxy is another machine: its own connections must
// not look like the program's to the program's servers). Runs on a thread of its own; counters may be read
// from any thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class QTcpServer;
class QTcpSocket;

class ForwardProxy : public QObject {
public:
    enum class Kind { Forwards, AsksForCredentials, Stalls };
    // How a request without the credentials is refused: a 407 as soon as the head is in, the body then
    // read and dropped on a connection kept open; a 407 at the head and a close while the body still
    // comes (HTTP lets a server close when it will not read a body); a 407 at the head and a reset at
    // once; a 407 once the whole body is in, on a connection kept open. AgainOnEachConnection refuses
    // the first request on every connection whatever it carries, as KeepsConnection does (a proxy that
    // asks again, as one whose nonce went stale), and judges the later ones by their credentials.
    enum class Refusal { KeepsConnection, Closes, Resets, AfterBody, AgainOnEachConnection };
    struct Options {
        Kind kind = Kind::Forwards;
        Refusal refusal = Refusal::KeepsConnection;
        qint64 stallAfterBytes = 0; // Stalls: from the program, in all
        QByteArray user = "proxy-user";
        QByteArray password = "proxy-secret";
        quint16 everyServerAt = 0; // a port on loopback, else each server where it is
    };

    // Listens on 127.0.0.1, or on a listening descriptor made elsewhere (in another namespace) on address.
    ForwardProxy(Options options, qintptr listening = -1, QHostAddress address = QHostAddress::LocalHost);
    ~ForwardProxy() override;

    quint16 port() const { return mPort; }
    // The proxy's address as http_proxy gives it, with the credentials or without.
    QByteArray address(bool withCredentials = false) const;

    std::atomic<int> tunnels = 0;   // CONNECTs answered
    std::atomic<int> forwarded = 0; // requests in absolute form passed on
    std::atomic<int> refused = 0;   // answered 407
    std::atomic<qint64> fromProgram = 0;

    // One request from the program, as the proxy took it.
    struct Exchange {
        QByteArray method;
        QByteArray target;
        QByteArray partNumber;    // its "X-Bz-Part-Number", if any
        QByteArray authorization; // its "Proxy-Authorization", if any
        qint64 bodyLength = 0;
        qint64 bodyTaken = 0; // of the body, read from the program (passed on, or dropped)
        bool refused = false;
    };
    std::vector<Exchange> exchanges() const;

private:
    struct Pipe {
        QTcpSocket* program = nullptr;
        QTcpSocket* server = nullptr;
        QByteArray target; // host:port
        QByteArray inbox;  // from the program, not yet passed on
        enum class Mode { Head, Body, Discard, Tunnel, Closing } mode = Mode::Head;
        qint64 bodyLeft = 0;
        bool refuseAfterBody = false;
        int requests = 0;
        int exchange = -1; // the current request's, in mExchanges
    };
    void refuse(const std::shared_ptr<Pipe>& pipe);
    void open(qintptr listening);
    void accept(QTcpSocket* program);
    void pass(const std::shared_ptr<Pipe>& pipe);
    bool takeHead(const std::shared_ptr<Pipe>& pipe);
    void connectServer(const std::shared_ptr<Pipe>& pipe, const QByteArray& target);
    bool stalled() const;
    void end(std::shared_ptr<Pipe> pipe, bool cutProgram = true); // a copy: it leaves the list

    const Options mOptions;
    QHostAddress mAddress;
    QThread mThread;
    QTcpServer* mServer = nullptr;
    std::vector<std::shared_ptr<Pipe>> mPipes;
    quint16 mPort = 0;
    mutable std::mutex mExchangesMutex;
    std::vector<Exchange> mExchanges;
};
