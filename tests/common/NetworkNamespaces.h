// A real line for tests: two network namespaces joined by a veth pair with a token bucket on the program's
// side (a bottleneck), or by a delay line over a tun device on each side (a round trip, loss and stalls).
// The test's main thread moves into the program's namespace (so do the network threads Qt starts from it);
// listening sockets for the store's side are made in the other one, and whatever runs on the store's side
// (a server's process, a listener's thread) is started there. Needs root and iproute2's ip and tc, and
// /dev/net/tun for a delay line. Main thread.
#pragma once

#include "DelayLine.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class NetworkNamespaces {
public:
    // Why the rig cannot be made here, or nothing.
    static std::optional<QString> unavailable();

    explicit NetworkNamespaces(qint64 bytesPerSecond);
    explicit NetworkNamespaces(DelayLine::Shape shape);
    ~NetworkNamespaces();
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    bool ready() const { return mReady; }
    QHostAddress storeAddress() const { return QHostAddress(mStoreAddress); }
    // A listening TCP socket on the store's address, made in the store's namespace.
    qintptr listenOnStoreSide() const;
    // The token bucket's rate on the program's side; 0 stalls the line (a bottleneck only).
    void setRate(qint64 bytesPerSecond);
    // What left the program's side: bytes sent on its end of the pair, or carried by the delay line.
    qint64 sentBytes() const;
    // The calling thread's network namespace: the program's, or back to its own.
    void enterProgramSide();
    void leaveProgramSide();
    // Runs what on the calling thread in a side's namespace, then returns the thread to the one it was in:
    // the threads and processes it starts stay on that side.
    void onProgramSide(const std::function<void()>& what) const { onSide(mProgram, what); }
    void onStoreSide(const std::function<void()>& what) const { onSide(mStore, what); }
    // The delay line, or none for a bottleneck.
    DelayLine* line() const { return mLine.get(); }

private:
    bool run(const QString& tool, const QStringList& arguments) const;
    bool makeNamespaces(const QString& tag);
    // The rig's addresses: the program's ends in 1, the store's (set here) in 2.
    QString addressPrefix(int number);
    // A tun device on a side, made from a thread in its namespace: its descriptor, or -1.
    int openTun(const QString& space) const;
    static void onSide(const QString& space, const std::function<void()>& what);

    QString mProgram;
    QString mStore;
    QString mDevice;
    QString mStoreAddress;
    int mOwnNamespace = -1;
    bool mEntered = false;
    bool mReady = false;
    std::unique_ptr<DelayLine> mLine;
};
