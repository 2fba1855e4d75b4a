#include "support/StalledRequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace {

// Follows one reply and aborts it once it breaks the rule. A child of the reply: it goes with it.
class ProgressWatch : public QObject {
public:
    ProgressWatch(QNetworkReply* reply, const StalledRequest::Rule& rule)
        : QObject(reply), mReply(reply), mRule(rule), mWindow(std::max(rule.windowMilliseconds, 1)),
          mMinimumBytes(std::max<qint64>(1, rule.minimumBytesPerSecond * mWindow / 1000)),
          mSendBuffer(rule.sendBufferBytes > 0 ? rule.sendBufferBytes
                                               : StalledRequest::systemSendBufferBytes()) {
        mClock.start();
        startPhase(Phase::Moving);
        connect(reply, &QNetworkReply::uploadProgress, this, &ProgressWatch::sent);
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            mReceived = received;
            answered();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            ++mHeaderSignals; // the answer's head counts as progress
            answered();
        });
        connect(reply, &QNetworkReply::finished, this, [this] { mTimer.stop(); });
        connect(&mTimer, &QTimer::timeout, this, &ProgressWatch::check);
        mTimer.start(std::max(10, mWindow / 8));
    }

private:
    enum class Phase { Moving, Draining };

    qint64 progress() const { return mSentBefore + mSent + mReceived + mHeaderSignals; }

    void startPhase(Phase phase) {
        mPhase = phase;
        mPhaseStart = mClock.elapsed();
        mSamples.clear();
        mSamples.push_back({mPhaseStart, progress()});
    }

    void sent(qint64 bytes, qint64 total) {
        if (total <= 0 && bytes <= 0)
            return; // the report Qt may give at the end, of nothing
        if (bytes < mSent)
            mSentBefore += mSent; // the body sent again on a new connection
        mSent = bytes;
        const qint64 now = mClock.elapsed();
        // From here on Qt hands bytes over as fast as the peer takes them.
        if (mFullFrom < 0 && total > 0 && bytes >= std::min(total, mSendBuffer))
            mFullFrom = now, mSentWhenFull = bytes;
        if (total <= 0 || bytes < total || mAnswered || mPhase == Phase::Draining)
            return;
        // All handed over: what still sits in the buffers drains unseen.
        const qint64 unseen = std::min(total, mSendBuffer);
        double rate = double(mRule.minimumBytesPerSecond);
        const qint64 measuredFor = now - mFullFrom;
        if (mFullFrom >= 0 && measuredFor >= 2000 && total > mSentWhenFull)
            rate = std::max(rate, 0.5 * double(total - mSentWhenFull) * 1000.0 / double(measuredFor));
        mDrainMilliseconds = qint64(double(unseen) * 1000.0 / std::max(rate, 1.0));
        startPhase(Phase::Draining);
    }

    void answered() {
        if (mAnswered)
            return;
        mAnswered = true;
        startPhase(Phase::Moving);
    }

    void check() {
        if (mReply->isFinished())
            return;
        const qint64 now = mClock.elapsed();
        if (mPhase == Phase::Draining) {
            if (now - mPhaseStart < mDrainMilliseconds)
                return;
            // The buffers have had their time: the store must now answer.
            startPhase(Phase::Moving);
            return;
        }
        mSamples.push_back({now, progress()});
        if (now - mPhaseStart < mWindow)
            return;
        // The progress over the last window: from the latest sample at least a window old.
        while (mSamples.size() > 1 && now - mSamples[1].time >= mWindow)
            mSamples.pop_front();
        if (progress() - mSamples.front().bytes >= mMinimumBytes)
            return;
        mTimer.stop();
        mReply->abort();
    }

    struct Sample {
        qint64 time;
        qint64 bytes;
    };
    QNetworkReply* const mReply;
    const StalledRequest::Rule mRule;
    const int mWindow;
    const qint64 mMinimumBytes;
    const qint64 mSendBuffer;
    QElapsedTimer mClock;
    QTimer mTimer;
    Phase mPhase = Phase::Moving;
    qint64 mPhaseStart = 0;
    std::deque<Sample> mSamples;
    qint64 mSentBefore = 0;
    qint64 mSent = 0;
    qint64 mReceived = 0;
    qint64 mHeaderSignals = 0;
    bool mAnswered = false;
    qint64 mFullFrom = -1;
    qint64 mSentWhenFull = 0;
    qint64 mDrainMilliseconds = 0;
};

} // namespace

void StalledRequest::watch(QNetworkReply* reply, const Rule& rule) {
    if (reply && !reply->isFinished())
        new ProgressWatch(reply, rule);
}

qint64 StalledRequest::systemSendBufferBytes() {
    static const qint64 bytes = [] {
        QFile file(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
        qint64 largest = 0;
        if (file.open(QIODevice::ReadOnly))
            largest = file.readAll().simplified().split(' ').value(2).toLongLong();
        return largest > 0 ? largest : qint64(4 * 1024 * 1024);
    }();
    return bytes;
}
