// A real bottleneck for tests: two network namespaces joined by a veth pair, with a token bucket on the
// program's side. The test's main thread moves into the program's namespace (so do the network threads
// Qt starts from it); listening sockets for the store's side are made in the other one. Needs root and
// iproute2's ip and tc. Main thread.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

class NetworkNamespaces {
public:
    // Why the rig cannot be made here, or nothing.
    static std::optional<QString> unavailable();

    explicit NetworkNamespaces(qint64 bytesPerSecond);
    ~NetworkNamespaces();
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    bool ready() const { return mReady; }
    QHostAddress storeAddress() const { return QHostAddress(mStoreAddress); }
    // A listening TCP socket on the store's address, made in the store's namespace.
    qintptr listenOnStoreSide() const;
    // The token bucket's rate on the program's side; 0 stalls the line.
    void setRate(qint64 bytesPerSecond);
    // What left the program's side: bytes sent on its end of the pair.
    qint64 sentBytes() const;
    // The calling thread's network namespace: the program's, or back to its own.
    void enterProgramSide();
    void leaveProgramSide();

private:
    bool run(const QString& tool, const QStringList& arguments) const;

    QString mProgram;
    QString mStore;
    QString mDevice;
    QString mStoreAddress;
    int mOwnNamespace = -1;
    bool mEntered = false;
    bool mReady = false;
};
