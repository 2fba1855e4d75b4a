#include "platform/RequestLink.h"

#include "platform/SystemLog.h"
#include "platform/TcpTraffic.h"
#include "platform/WatchedNetworkAccess.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr const char* EndingProperty = "requestLinkEnding";
constexpr const char* EndingTextProperty = "requestLinkEndingText";
constexpr const char* RateProperty = "requestLinkRate";

// Qt reads an answer's head byte by byte, on the thread of its network access, until no byte waits: a
// peer that sends a head without end faster than that keeps the thread, and its timers, for good. This
// thread cuts the link's connections off once they bring in more than a head's bound before every head
// of the link is in.
class HeadWatch {
public:
    struct Peer {
        QHostAddress address; // null: any
        quint16 port;
    };
    static HeadWatch& shared() {
        static HeadWatch* watch = new HeadWatch; // runs until the process ends
        return *watch;
    }
    // openAtStart: what each connection open when the link's requests began had received by then.
    void watch(const RequestLink* link, std::vector<Peer> peers, qint64 bound,
               const std::unordered_map<quint64, qint64>& openAtStart) {
        const std::vector<TcpTraffic::Connection> connections = TcpTraffic::connections();
        std::lock_guard lock(mMutex);
        Entry& entry = mEntries[link];
        entry.peers = std::move(peers);
        entry.bound = bound;
        // Connections kept alive from earlier requests count from the requests' start; those opened since
        // count whole, also when a redirect's hop is seen only after its connection brought in much.
        for (const TcpTraffic::Connection& connection : connections)
            if (entry.matches(connection)) {
                const auto open = openAtStart.find(connection.inode);
                entry.baseline.emplace(connection.inode, open == openAtStart.end() ? 0 : open->second);
            }
        mWake.notify_one();
    }
    void forget(const RequestLink* link) {
        std::lock_guard lock(mMutex);
        mEntries.erase(link);
    }
    bool cutOff(const RequestLink* link) {
        std::lock_guard lock(mMutex);
        const auto found = mEntries.find(link);
        return found != mEntries.end() && found->second.cutOff;
    }

private:
    struct Entry {
        std::vector<Peer> peers;
        qint64 bound = 0;
        std::unordered_map<quint64, qint64> baseline;
        bool cutOff = false;
        bool matches(const TcpTraffic::Connection& connection) const {
            return std::any_of(peers.begin(), peers.end(), [&](const Peer& peer) {
                return peer.port == connection.peerPort &&
                       (peer.address.isNull() ||
                        peer.address.isEqual(connection.peer, QHostAddress::TolerantConversion));
            });
        }
    };
    HeadWatch() {
        std::thread([this] { run(); }).detach();
    }
    void run() {
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [this] { return !mEntries.empty(); });
            lock.unlock();
            const std::vector<TcpTraffic::Connection> connections = TcpTraffic::connections();
            lock.lock();
            for (auto& [link, entry] : mEntries)
                for (const TcpTraffic::Connection& connection : connections)
                    if (entry.matches(connection) &&
                        connection.received - entry.baseline.emplace(connection.inode, 0).first->second >
                            entry.bound) {
                        TcpTraffic::shutDown(connection.inode);
                        entry.cutOff = true;
                    }
            mWake.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    std::mutex mMutex;
    std::condition_variable mWake;
    std::unordered_map<const RequestLink*, Entry> mEntries;
};

} // namespace

RequestLink::RequestLink(QObject* parent, RequestRule rule) : QObject(parent), mRule(rule) {
    mClock.start();
    connect(&mTimer, &QTimer::timeout, this, &RequestLink::check);
}

RequestLink::~RequestLink() {
    HeadWatch::shared().forget(this);
}

std::vector<RequestLink::Peer> RequestLink::peersOf(const QNetworkReply* reply, const QUrl& url) {
    // While its access makes it, a reply knows that access only as its parent.
    QNetworkAccessManager* manager = !reply ? nullptr
                                     : reply->manager()
                                         ? reply->manager()
                                         : qobject_cast<QNetworkAccessManager*>(reply->parent());
    // Asked as the network layer asks for each request it sends, so that the answer is the same.
    const QList<QNetworkProxy> proxies = WatchedNetworkAccess::proxiesFor(manager, url);
    // It takes the first that suits the request: any of them may carry it.
    std::vector<Peer> peers;
    bool direct = proxies.isEmpty();
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy)
            direct = true;
        else
            peers.push_back({QHostAddress(proxy.hostName()), proxy.port()});
    }
    if (direct)
        peers.push_back(
            {QHostAddress(url.host()), quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80))});
    return peers;
}

void RequestLink::watch(QNetworkReply* reply) {
    if (!reply || reply->isFinished())
        return;
    if (mWatched.empty()) {
        // Connections already open (kept alive from earlier requests) count from here on.
        look(false);
        mActiveSince = mClock.elapsed();
        mLastCheck = mActiveSince;
        mJudgedAtStart = mJudged;
        mReceivedAtStart = mReceived;
        mStartedInStretch = 0;
        mSamples.clear();
        mSamples.push_back({mActiveSince, mJudged, mProgress});
    }
    ++mStartedInStretch;
    Watched watched;
    watched.reply = reply;
    watched.peers = peersOf(reply, reply->url());
    // A request without a body has handed all it sends over from the start.
    watched.handedOver = reply->operation() == QNetworkAccessManager::GetOperation ||
                         reply->operation() == QNetworkAccessManager::HeadOperation ||
                         reply->operation() == QNetworkAccessManager::DeleteOperation;
    mWatched.push_back(watched);
    mTimer.start(lookInterval());
    watchHeads();

    connect(reply, &QNetworkReply::redirected, this,
            [this, reply](const QUrl& target) { followRedirect(reply, target); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this, reply](qint64 sent, qint64 total) {
        for (Watched& w : mWatched)
            if (w.reply == reply) {
                mVisibleBytes += sent >= w.sent ? sent - w.sent : sent; // a body sent again starts over
                w.sent = sent;
                w.handedOver = total >= 0 && sent >= total;
            }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        for (Watched& w : mWatched)
            if (w.reply == reply) {
                mVisibleBytes += std::max<qint64>(0, received - w.received);
                w.received = received;
            }
        if (received > mRule.maximumAnswerBytes)
            // Outside the reply's own signal: aborting there would end it inside its own emission.
            QMetaObject::invokeMethod(
                this, [this, target = QPointer(reply)] { end(target, Ending::TooLarge); },
                Qt::QueuedConnection);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        ++mProgress;
        for (Watched& w : mWatched)
            if (w.reply == reply)
                w.headed = true;
        // From here on a body is bounded by what Qt reports of it.
        if (std::all_of(mWatched.begin(), mWatched.end(), [](const Watched& w) { return w.headed; })) {
            // A cut made meanwhile ends the answers as too large, however Qt reports their end.
            mCutOff = mCutOff || HeadWatch::shared().cutOff(this);
            HeadWatch::shared().forget(this);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Connected before its user's handlers: they see why it ended.
        if ((mCutOff || HeadWatch::shared().cutOff(this)) && ending(reply) == Ending::None)
            markEnded(reply, Ending::TooLarge);
        ++mProgress;
        look(true); // the last bytes, before the connection may close
        forget(reply);
    });
    connect(reply, &QObject::destroyed, this, [this, reply] { forget(reply); });
}

// Qt tells of each hop as it follows it, though a busy main thread may hear of it only once the hop's
// connection has brought in much: the hop is watched as the first was, and its new connection counts whole.
void RequestLink::followRedirect(QNetworkReply* reply, const QUrl& target) {
    for (Watched& w : mWatched)
        if (w.reply == reply) {
            for (const Peer& peer : peersOf(reply, reply->url().resolved(target)))
                w.peers.push_back(peer);
            w.headed = false; // the next answer's head is still to come
        }
    mTimer.setInterval(lookInterval());
    watchHeads();
}

void RequestLink::watchHeads() {
    std::vector<HeadWatch::Peer> peers;
    for (const Watched& w : mWatched)
        for (const Peer& peer : w.peers)
            peers.push_back({peer.address, peer.port});
    HeadWatch::shared().watch(this, std::move(peers), mRule.maximumHeadBytes, mOpenAtStart);
}

// A head that never ends is only seen on the link, and Qt keeps all of it: until every head is in, the
// link is looked at often enough to end a flood while it is still small.
int RequestLink::lookInterval() const {
    const bool waitingForAHead =
        std::any_of(mWatched.begin(), mWatched.end(), [](const Watched& w) { return !w.headed; });
    return std::clamp(mRule.windowMilliseconds / 8, 10, waitingForAHead ? 50 : 1000);
}

void RequestLink::forget(QNetworkReply* reply) {
    std::erase_if(mWatched, [reply](const Watched& w) { return !w.reply || w.reply == reply; });
    if (mWatched.empty()) {
        mTimer.stop();
        HeadWatch::shared().forget(this);
        mCutOff = false;
    }
}

bool RequestLink::matches(const QHostAddress& peer, quint16 port) const {
    return std::any_of(mWatched.begin(), mWatched.end(), [&](const Watched& w) {
        return std::any_of(w.peers.begin(), w.peers.end(), [&](const Peer& p) {
            return p.port == port &&
                   (p.address.isNull() || p.address.isEqual(peer, QHostAddress::TolerantConversion));
        });
    });
}

void RequestLink::look(bool countNewConnections) {
    std::unordered_map<quint64, std::pair<qint64, qint64>> seen;
    mOpen.clear();
    if (!countNewConnections)
        mOpenAtStart.clear();
    for (const TcpTraffic::Connection& connection : TcpTraffic::connections()) {
        if (!countNewConnections)
            mOpenAtStart.emplace(connection.inode, connection.received);
        if (!matches(connection.peer, connection.peerPort))
            continue;
        const auto known = mConnections.find(connection.inode);
        if (known != mConnections.end()) {
            mAcknowledged += std::max<qint64>(0, connection.acknowledged - known->second.first);
            mReceived += std::max<qint64>(0, connection.received - known->second.second);
        } else if (countNewConnections) {
            mAcknowledged += connection.acknowledged;
            mReceived += connection.received;
        }
        seen[connection.inode] = {connection.acknowledged, connection.received};
        mOpen.push_back({connection.inode, connection.acknowledged, connection.received, connection.queued});
        mSawConnection = true;
    }
    mConnections = std::move(seen);

    // Progress only grows: a change of measure (the first connection seen) starts it from where it is.
    const qint64 measure = mSawConnection ? mAcknowledged + mReceived : mVisibleBytes;
    if (mSawConnection == mLastMeasureWasKernel)
        mProgress += std::max<qint64>(0, measure - mLastMeasure);
    mLastMeasure = measure;
    mLastMeasureWasKernel = mSawConnection;
}

bool RequestLink::onlyWaiting() const {
    // Without the kernel's counters a request that waits cannot be told from one the line holds up.
    if (!mSawConnection)
        return false;
    const bool answersAwaited = std::all_of(mWatched.begin(), mWatched.end(), [](const Watched& w) {
        return !w.reply || w.reply->isFinished() || (w.handedOver && !w.headed);
    });
    return answersAwaited &&
           std::all_of(mOpen.begin(), mOpen.end(), [](const Connection& c) { return c.queued == 0; });
}

void RequestLink::check() {
    if (mWatched.empty()) {
        mTimer.stop();
        return;
    }
    look(true);
    if (mTimer.interval() != lookInterval())
        mTimer.setInterval(lookInterval());
    if (mProgressHandler)
        mProgressHandler();
    if (mWatched.empty())
        return;
    if (mReceived - mReceivedAtStart > mRule.maximumAnswerBytes * std::max(1, mStartedInStretch)) {
        endAll(Ending::TooLarge);
        return;
    }
    const qint64 now = mClock.elapsed();
    // A stretch in which nothing moved while the requests only waited for their answers is the peers'
    // time, not the line's.
    const bool waiting = mSamples.back().progress == mProgress && onlyWaiting();
    if (!waiting)
        mJudged += now - mLastCheck;
    mLastCheck = now;
    mSamples.push_back({now, mJudged, mProgress});
    const qint64 window = std::max(1, mRule.windowMilliseconds);
    const qint64 averaged = mRule.averagedMilliseconds();
    // Kept: the latest sample at least the averaging old in judged time (older still on the clock), and
    // every later one.
    while (mSamples.size() > 1 && mJudged - mSamples[1].judged >= averaged)
        mSamples.pop_front();
    const qint64 age = now - mActiveSince;
    if (age >= window) {
        const auto windowStart = std::find_if(mSamples.rbegin(), mSamples.rend(),
                                              [&](const Sample& s) { return now - s.time >= window; });
        if (windowStart != mSamples.rend() && windowStart->progress == mProgress) {
            mStalledWaiting = waiting;
            endAll(Ending::Stalled);
            mStalledWaiting = false;
            return;
        }
    }
    if (waiting || mJudged - mJudgedAtStart < averaged)
        return;
    const Sample& start = mSamples.front();
    const qint64 span = std::max<qint64>(1, mJudged - start.judged);
    const qint64 moved = mProgress - start.progress;
    if (moved * 1000 >= mRule.minimumBytesPerSecond * span)
        return;
    mSlowness = {moved * 1000 / span, averaged, mRule.minimumBytesPerSecond};
    endAll(Ending::Slow);
}

void RequestLink::endAll(Ending ending) {
    // A link whose heads the watch cut off stops moving because of that cut (Qt may be slow to tell of
    // it, or to send its request again): its answers were too large, not slow.
    if ((ending == Ending::Stalled || ending == Ending::Slow) &&
        (mCutOff || HeadWatch::shared().cutOff(this)))
        ending = Ending::TooLarge;
    // Qt reads a head without end for as long as bytes come, deaf to an abort meanwhile, also when the
    // machine is too busy to read them as fast as the rule asks: the connections that brought bytes in
    // are cut first. Not the others: Qt sends a request again when its connection closes before any
    // answer, and an abort ends those anyway.
    for (const auto& [inode, counters] : mConnections) {
        const auto start = mOpenAtStart.find(inode);
        if (counters.second > (start == mOpenAtStart.end() ? 0 : start->second))
            TcpTraffic::shutDown(inode);
    }
    std::vector<QPointer<QNetworkReply>> ended;
    for (const Watched& w : mWatched)
        if (w.reply && !w.reply->isFinished()) {
            markEnded(w.reply, ending);
            ended.push_back(w.reply);
        }
    abortDiscarding(ended);
}

void RequestLink::end(QNetworkReply* reply, Ending ending) {
    if (!reply || reply->isFinished())
        return;
    markEnded(reply, ending);
    abortDiscarding({reply});
}

void RequestLink::abortDiscarding(const std::vector<QPointer<QNetworkReply>>& replies) {
    // The link's connections are these replies' only when it watches no other: a reply among others is
    // only aborted.
    const bool all = std::all_of(mWatched.begin(), mWatched.end(), [&](const Watched& w) {
        return !w.reply || w.reply->isFinished() ||
               std::find(replies.begin(), replies.end(), w.reply) != replies.end();
    });
    if (!all) {
        for (const QPointer<QNetworkReply>& reply : replies)
            if (reply && !reply->isFinished())
                reply->abort();
        return;
    }
    // What the connections hold unsent is dropped when Qt closes them on the abort, and whatever still
    // holds some after the abort is reset then: a graceful close would send it all first, for as long
    // as the line takes. Only after the aborts, which Qt's network threads see first: a request whose
    // connection is reset under it before it has seen its abort would be sent again.
    std::vector<quint64> sending;
    for (const TcpTraffic::Connection& connection : TcpTraffic::connections())
        if (connection.queued > 0 && matches(connection.peer, connection.peerPort)) {
            TcpTraffic::discardOnClose(connection.inode);
            sending.push_back(connection.inode);
        }
    for (const QPointer<QNetworkReply>& reply : replies)
        if (reply && !reply->isFinished())
            reply->abort();
    if (!sending.empty())
        QMetaObject::invokeMethod(
            this,
            [sending] {
                for (const quint64 inode : sending)
                    TcpTraffic::reset(inode);
            },
            Qt::QueuedConnection);
}

void RequestLink::markEnded(QNetworkReply* reply, Ending ending) {
    reply->setProperty(EndingProperty, int(ending));
    if (ending == Ending::Cancelled)
        return;
    QString text;
    switch (ending) {
    case Ending::Stalled:
        // Every byte delivered, the server owes the answer: the line is not at fault.
        text = mStalledWaiting
                   ? QStringLiteral("No answer came in %1 ms after the server had taken the "
                                    "whole request.")
                         .arg(mRule.windowMilliseconds)
                   : QStringLiteral("Nothing moved on the link for %1 ms.").arg(mRule.windowMilliseconds);
        break;
    case Ending::Slow:
        reply->setProperty(RateProperty, QVariantList{mSlowness.bytesPerSecond, mSlowness.milliseconds,
                                                      mSlowness.minimumBytesPerSecond});
        text = QStringLiteral("Fewer than %1 bytes moved on the link in %2 ms (%3 bytes a second).")
                   .arg(mSlowness.minimumBytesPerSecond * mSlowness.milliseconds / 1000)
                   .arg(mSlowness.milliseconds)
                   .arg(mSlowness.bytesPerSecond);
        break;
    default:
        text = QStringLiteral("The answer was larger than %1 bytes.")
                   .arg(mCutOff || HeadWatch::shared().cutOff(this) ? mRule.maximumHeadBytes
                                                                    : mRule.maximumAnswerBytes);
    }
    reply->setProperty(EndingTextProperty, text);
    // The host only: addresses may carry keys in their queries.
    SystemLog::write(QStringLiteral("A request to %1 was ended: %2").arg(reply->url().host(), text));
}

void RequestLink::cancelAll() {
    std::vector<QPointer<QNetworkReply>> cancelled;
    for (const Watched& w : mWatched)
        if (w.reply && !w.reply->isFinished()) {
            w.reply->setProperty(EndingProperty, int(Ending::Cancelled));
            cancelled.push_back(w.reply);
        }
    abortDiscarding(cancelled);
}

void RequestLink::cancel(QNetworkReply* reply) {
    if (!reply || reply->isFinished())
        return;
    reply->setProperty(EndingProperty, int(Ending::Cancelled));
    // Its link knows what its connections hold; a reply that no link watches is only aborted.
    if (auto* access = dynamic_cast<WatchedNetworkAccess*>(reply->manager()); access && access->link())
        access->link()->abortDiscarding({reply});
    else
        reply->abort();
}

RequestLink::Ending RequestLink::ending(const QNetworkReply* reply) {
    return Ending(reply->property(EndingProperty).toInt());
}

QString RequestLink::endingText(const QNetworkReply* reply) {
    const Ending why = ending(reply);
    if (why != Ending::None && why != Ending::Cancelled)
        return reply->property(EndingTextProperty).toString();
    return reply->errorString();
}

RequestLink::Slowness RequestLink::slowness(const QNetworkReply* reply) {
    const QVariantList figures = reply->property(RateProperty).toList();
    if (figures.size() != 3)
        return {};
    return {figures[0].toLongLong(), figures[1].toLongLong(), figures[2].toLongLong()};
}

} // namespace platform
