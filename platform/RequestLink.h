// The one rule every network request of the program keeps to: what an answer may bring in is bounded,
// and the requests that share a link fail together when the link moves too little over a window.
// Progress is what the peer acknowledged and what came in, as the kernel counts it on the requests'
// connections: bytes a library has taken but that still wait in the socket buffers are not progress.
// Past either bound the requests end with one technical line in the system log. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

class QNetworkReply;

namespace platform {

struct RequestRule {
    int windowMilliseconds = 30000;
    qint64 minimumBytesPerSecond = 8 * 1024;
    // What one answer may bring in, its head included.
    qint64 maximumAnswerBytes = 16 * 1024 * 1024;
    // What may come in before every answer's head is complete.
    qint64 maximumHeadBytes = 256 * 1024;
};

class RequestLink : public QObject {
public:
    enum class Ending { None, Cancelled, Stalled, TooLarge };

    explicit RequestLink(QObject* parent = nullptr, RequestRule rule = {});
    ~RequestLink() override;
    void setRule(const RequestRule& rule) { mRule = rule; }
    RequestRule rule() const { return mRule; }

    // Watches the reply until it finishes.
    void watch(QNetworkReply* reply);
    // The bytes the peers have acknowledged on the link's connections so far.
    qint64 deliveredBytes() const { return mAcknowledged; }
    // Called after each look at the link while requests run.
    void setProgressHandler(std::function<void()> handler) { mProgressHandler = std::move(handler); }

    // Aborts the reply as its user's cancel.
    static void cancel(QNetworkReply* reply);
    static Ending ending(const QNetworkReply* reply);
    // A technical line for a reply the rule ended; else the reply's own error text.
    static QString endingText(const QNetworkReply* reply);

private:
    struct Watched {
        QPointer<QNetworkReply> reply;
        quint16 port = 0;
        QHostAddress address; // null: the host is a name, any address of the port matches
        qint64 sent = 0;
        qint64 received = 0;
        bool headed = false; // its answer's head is in
    };
    struct Sample {
        qint64 time;
        qint64 progress;
    };

    void look(bool countNewConnections);
    int lookInterval() const;
    void check();
    // Ends every request of the link, and its connections with them.
    void endAll(Ending ending);
    void end(QNetworkReply* reply, Ending ending);
    void markEnded(QNetworkReply* reply, Ending ending);
    void forget(QNetworkReply* reply);
    bool matches(const QHostAddress& peer, quint16 port) const;

    RequestRule mRule;
    std::vector<Watched> mWatched;
    QTimer mTimer;
    QElapsedTimer mClock;
    std::function<void()> mProgressHandler;

    // Kernel counters of the connections seen, by inode: acknowledged, received.
    std::unordered_map<quint64, std::pair<qint64, qint64>> mConnections;
    // What each connection had received when the current stretch began (0 for one opened in it).
    std::unordered_map<quint64, qint64> mConnectionReceivedAtStart;
    bool mSawConnection = false;
    bool mCutOff = false; // the head watch cut the link's connections in this stretch
    qint64 mAcknowledged = 0;
    qint64 mReceived = 0;
    qint64 mVisibleBytes = 0; // what Qt reported, for as long as no connection is seen
    qint64 mLastMeasure = 0;
    bool mLastMeasureWasKernel = false;
    qint64 mProgress = 0;

    // The current stretch of running requests.
    qint64 mActiveSince = 0;
    qint64 mReceivedAtStart = 0;
    int mStartedInStretch = 0;
    std::deque<Sample> mSamples;
};

} // namespace platform
