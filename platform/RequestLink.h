// The one rule every network request of the program keeps to: what an answer may bring in is bounded,
// and the requests that share a link fail together when the link stops or moves too slowly. Progress is
// what the peer acknowledged and what came in, as the kernel counts it on the requests' connections
// (every connection a request opens, its redirects' included, wherever the network layer sends them: to
// the proxy it picks, else to the address itself): bytes a library has taken but that still wait in the
// socket buffers are not progress. While every request has handed all it sends over and only waits for
// its answer, every byte acknowledged, the time is the peers', not the line's: only the stopped rule
// judges it. Past a bound the requests end with one technical line in
// the system log, and their connections are reset, so that what waits in their buffers is not sent.
// Main thread.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

class QNetworkReply;

namespace platform {

struct RequestRule {
    // Stopped: nothing at all moved on the link for a window. Too slow: less than the minimum on average
    // over the last AveragedWindows windows, long enough for TCP's own dips (loss recovery on a
    // queue-limited uplink, a slow reader that takes bytes in steps, a line that pauses for a while).
    static constexpr int AveragedWindows = 2;
    int windowMilliseconds = 60000;
    qint64 minimumBytesPerSecond = 8 * 1024;
    // What one answer may bring in, its head included.
    qint64 maximumAnswerBytes = 16 * 1024 * 1024;
    // What may come in before every answer's head is complete.
    qint64 maximumHeadBytes = 256 * 1024;

    int averagedMilliseconds() const { return AveragedWindows * std::max(1, windowMilliseconds); }
};

class RequestLink : public QObject {
public:
    // Stalled: nothing moved for a window; Slow: too little on average.
    enum class Ending { None, Cancelled, Stalled, Slow, TooLarge };
    struct Connection {
        quint64 inode = 0;
        qint64 acknowledged = 0; // by the peer, since the connection opened
        qint64 received = 0;
        qint64 queued = 0; // written, not yet acknowledged
    };

    explicit RequestLink(QObject* parent = nullptr, RequestRule rule = {});
    ~RequestLink() override;
    void setRule(const RequestRule& rule) { mRule = rule; }
    RequestRule rule() const { return mRule; }

    // Watches the reply until it finishes, on every hop of its redirects.
    void watch(QNetworkReply* reply);
    // The bytes the peers have acknowledged on the link's connections so far.
    qint64 deliveredBytes() const { return mAcknowledged; }
    // The link's connections open at the last look.
    const std::vector<Connection>& openConnections() const { return mOpen; }
    // Called after each look at the link while requests run.
    void setProgressHandler(std::function<void()> handler) { mProgressHandler = std::move(handler); }
    // Ends every request of the link now, as its user's cancel: nothing more they queued is sent.
    void cancelAll();

    // Aborts the reply as its user's cancel; what its connections queued is not sent.
    static void cancel(QNetworkReply* reply);
    static Ending ending(const QNetworkReply* reply);
    // A technical line for a reply the rule ended; else the reply's own error text.
    static QString endingText(const QNetworkReply* reply);
    // What the link moved on average, over how long, against the minimum, when the rule found it slow.
    struct Slowness {
        qint64 bytesPerSecond = 0;
        qint64 milliseconds = 0;
        qint64 minimumBytesPerSecond = 0;
    };
    static Slowness slowness(const QNetworkReply* reply);

private:
    struct Peer {
        QHostAddress address; // null: the host is a name, any address of the port matches
        quint16 port = 0;
    };
    struct Watched {
        QPointer<QNetworkReply> reply;
        std::vector<Peer> peers; // the first address's and each redirect's
        qint64 sent = 0;
        qint64 received = 0;
        bool handedOver = false; // all it sends is with the network layer
        bool headed = false;     // its answer's head is in
    };
    struct Sample {
        qint64 time;
        qint64 judged; // the link's time judged for its pace, at the sample
        qint64 progress;
    };

    // Where the connections for the address go: the proxies the network layer picks for it (the reply's
    // network access's own, else the application's), or the address itself.
    static std::vector<Peer> peersOf(const QNetworkReply* reply, const QUrl& url);
    // Every request has handed all it sends over, has no answer's head yet, and every byte the link's
    // connections sent is acknowledged.
    bool onlyWaiting() const;
    void followRedirect(QNetworkReply* reply, const QUrl& target);
    void watchHeads();
    void look(bool countNewConnections);
    int lookInterval() const;
    void check();
    // Ends every request of the link, and its connections with them.
    void endAll(Ending ending);
    void end(QNetworkReply* reply, Ending ending);
    void markEnded(QNetworkReply* reply, Ending ending);
    // Aborts the replies; what the link's connections hold unsent is not sent.
    void abortDiscarding(const std::vector<QPointer<QNetworkReply>>& replies);
    void forget(QNetworkReply* reply);
    bool matches(const QHostAddress& peer, quint16 port) const;

    RequestRule mRule;
    std::vector<Watched> mWatched;
    QTimer mTimer;
    QElapsedTimer mClock;
    std::function<void()> mProgressHandler;

    // Kernel counters of the connections seen, by inode: acknowledged, received.
    std::unordered_map<quint64, std::pair<qint64, qint64>> mConnections;
    std::vector<Connection> mOpen;
    // What each connection of the process (any peer) had received when the current stretch began; one
    // opened since is not in it and counts from 0.
    std::unordered_map<quint64, qint64> mOpenAtStart;
    bool mSawConnection = false;
    bool mCutOff = false; // the head watch cut the link's connections in this stretch
    qint64 mAcknowledged = 0;
    qint64 mReceived = 0;
    qint64 mVisibleBytes = 0; // what Qt reported, for as long as no connection is seen
    qint64 mLastMeasure = 0;
    bool mLastMeasureWasKernel = false;
    qint64 mProgress = 0;
    Slowness mSlowness; // when the rule last found the link too slow

    // The current stretch of running requests.
    qint64 mActiveSince = 0;
    qint64 mJudged = 0; // time judged for the pace, the requests' waits for their answers left out
    qint64 mJudgedAtStart = 0;
    qint64 mLastCheck = 0;
    bool mStalledWaiting = false; // the stop came while the requests waited for their answers
    qint64 mReceivedAtStart = 0;
    int mStartedInStretch = 0;
    std::deque<Sample> mSamples;
};

} // namespace platform
