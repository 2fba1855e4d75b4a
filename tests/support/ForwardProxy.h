// An HTTP proxy for tests, as the program meets one through http_proxy or https_proxy: a request in
// absolute form is passed on to its server (one server per connection, the request line in origin
// form), and CONNECT opens a tunnel. It passes bytes on no faster than the server's side takes them. It
// can ask for credentials (Basic), or stall: once it has passed some bytes from the program, it reads
// nothing more and passes nothing back. It may take every server to one port on loopback instead (a
// proxy is another machine: its own connections must not look like the program's to the program's
// servers). Runs on a thread of its own; counters may be read from any thread.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

class ForwardProxy : public QObject {
public:
    enum class Kind { Forwards, AsksForCredentials, Stalls };
    struct Options {
        Kind kind = Kind::Forwards;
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

private:
    struct Pipe {
        QTcpSocket* program = nullptr;
        QTcpSocket* server = nullptr;
        QByteArray target; // host:port
        QByteArray inbox;  // from the program, not yet passed on
        enum class Mode { Head, Body, Discard, Tunnel } mode = Mode::Head;
        qint64 bodyLeft = 0;
    };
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
};
