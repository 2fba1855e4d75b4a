#include "support/StoredBytesTally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

namespace {

// Generated uploads over a line that drops connections, a store that refuses parts, Qt sending a dropped
// body again on a new connection, a proxy that answers a try with a 407 (at its head while it still goes,
// or once it has all of it) and Qt sending the part again on the same connection, answers whose
// connection closes before or after the part's end is handed on, and looks at the connections at random
// moments (some come and go between two, and a look may miss one that is open). Every value the tally
// gives is checked against what the store holds then.
class Upload {
public:
    explicit Upload(unsigned seed) : mRandom(seed) {
        const int parts = pick(1, 6);
        for (int i = 0; i < parts; ++i)
            mParts.push_back({quint64(pick(5000, 400000))});
        quint64 largest = 0;
        for (const Part& part : mParts)
            largest = std::max(largest, part.length);
        mTally.reset(largest);
        mRefusing = chance(0.3);
    }

    // Runs to the end; returns a description of the first broken rule, or nothing.
    std::string run() {
        for (mNow = 0; mNow < 600000; mNow += 10) {
            step();
            if (mNow >= mNextLook) {
                auto open = openConnections();
                // A look that cannot read one of the connections a moment; the next one sees it again.
                const quint64 missedLast = std::exchange(mMissed, 0);
                if (!open.empty() && chance(0.05)) {
                    const auto missed = open.begin() + pick(0, int(open.size()) - 1);
                    if (missed->inode != missedLast) {
                        mMissed = missed->inode;
                        open.erase(missed);
                    }
                }
                mTally.observe(open, mNow);
                if (auto broken = check(); !broken.empty())
                    return broken;
                // The link looks every 50 ms while an answer's head is awaited, as it is for a part whose
                // 407 the network layer answers itself: an upload through such a proxy is looked at so.
                mNextLook = mNow + (mRefusing ? pick(10, 50) : pick(10, 1500));
            }
            if (std::all_of(mParts.begin(), mParts.end(), [](const Part& p) { return p.accepted; }) &&
                mOpen.empty() && mEndsDue.empty())
                break;
        }
        mTally.observe({}, mNow + StoredBytesTally::SettleMilliseconds);
        const quint64 total = stored();
        if (mTally.bytes(mNow + StoredBytesTally::SettleMilliseconds) != total)
            return "at the end the tally is " +
                   std::to_string(mTally.bytes(mNow + StoredBytesTally::SettleMilliseconds)) +
                   ", the store holds " + std::to_string(total);
        return {};
    }

private:
    struct Part {
        quint64 length;
        bool accepted = false;
        bool running = false;
        qint64 retryAt = 0;
        quint64 sent = 0; // what Qt says it wrote of the try
    };
    struct Connection {
        quint64 inode;
        size_t part;
        qint64 head;
        qint64 written = 0;
        qint64 acknowledged = 0;
        qint64 closesAt = -1; // answered: it closes then
        qint64 received = 0;
        // A proxy's 407 for the current try: at its head (while it still goes), or once it has all of it.
        enum class Refusal { None, AtHead, AfterBody } refusal = Refusal::None;
        bool refused = false; // the 407 came: nothing of this try reaches the store
        qint64 tryStart = 0;  // where the current try starts on the connection
        qint64 againAt = -1;  // Qt sends the part again on it then
    };
    struct End {
        qint64 at;
        size_t part;
        bool accepted;
    };

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(mRandom); }
    bool chance(double p) { return std::bernoulli_distribution(p)(mRandom); }

    // What the store holds of a connection's current try.
    static quint64 held(const Connection& c) {
        return c.refused ? 0 : quint64(std::max<qint64>(0, c.acknowledged - c.tryStart - c.head));
    }

    // What the store holds: parts it accepted, and what it acknowledged of open connections' parts.
    quint64 stored() const {
        quint64 total = 0;
        for (const Part& part : mParts)
            total += part.accepted ? part.length : 0;
        for (const Connection& c : mOpen)
            if (c.closesAt < 0)
                total += held(c);
        return total;
    }

    std::vector<platform::RequestLink::Connection> openConnections() const {
        std::vector<platform::RequestLink::Connection> open;
        for (const Connection& c : mOpen)
            open.push_back({c.inode, c.acknowledged, c.received, c.written - c.acknowledged});
        return open;
    }

    void open(size_t part) {
        mParts[part].running = true;
        mParts[part].sent = 0;
        Connection connection{mNextInode++, part, pick(300, 900)};
        if (mRefusing && chance(0.3))
            connection.refusal = chance(0.7) ? Connection::Refusal::AtHead : Connection::Refusal::AfterBody;
        mOpen.push_back(connection);
    }

    void lose(const Connection& c) { mLost.push_back({mNow, held(c)}); }

    void step() {
        for (size_t i = 0; i < mParts.size(); ++i)
            if (!mParts[i].accepted && !mParts[i].running && mNow >= mParts[i].retryAt)
                open(i);
        for (size_t k = 0; k < mOpen.size();) {
            Connection& c = mOpen[k];
            Part& part = mParts[c.part];
            if (c.closesAt >= 0) {
                if (mNow >= c.closesAt)
                    mOpen.erase(mOpen.begin() + k);
                else
                    ++k;
                continue;
            }
            if (c.inode == mMissed) {
                ++k;
                continue;
            }
            if (c.againAt >= 0 && mNow >= c.againAt) {
                // The part again, with the credentials, after all of the refused try. A look that saw
                // the 407 only once all of the try was acknowledged could not tell it from an
                // acceptance: until the part goes again, what it carried may be shown, as if held.
                mLost.push_back({mNow, quint64(std::max<qint64>(0, c.acknowledged - c.tryStart - c.head))});
                c.againAt = -1;
                c.tryStart = c.written;
                c.head = pick(300, 900);
                c.refusal = Connection::Refusal::None;
                c.refused = false;
            }
            const qint64 whole = c.tryStart + c.head + qint64(part.length);
            if (c.againAt < 0)
                c.written = std::min(whole, c.written + pick(0, 20000));
            part.sent = quint64(std::max<qint64>(0, c.written - c.tryStart - c.head));
            c.acknowledged = std::min(c.written, c.acknowledged + pick(0, 3000));
            if (c.refusal == Connection::Refusal::AtHead && !c.refused &&
                c.acknowledged >= c.tryStart + c.head && c.written > c.acknowledged) {
                // The proxy has the head and answers while the body still goes; it reads the rest and
                // drops it, and what it acknowledged before its answer came, as if held, is lost.
                lose(c);
                c.refused = true;
                c.received += 120;
            }
            if (c.refused && c.written == whole && c.againAt < 0) {
                // Qt reads the 407 once it has written the whole try.
                c.againAt = mNow + pick(0, 60);
                ++k;
                continue;
            }
            if (c.acknowledged < whole && chance(0.0005)) {
                // The line drops it: Qt sends the part again on a new connection, or gives up.
                lose(c);
                const size_t which = c.part;
                mOpen.erase(mOpen.begin() + k);
                if (chance(0.5)) {
                    open(which);
                } else {
                    mParts[which].running = false;
                    mParts[which].retryAt = mNow + 1000;
                    mEndsDue.push_back({mNow + pick(0, 50), which, false});
                }
                continue;
            }
            if (c.acknowledged == whole && c.refusal != Connection::Refusal::None && !c.refused) {
                // The proxy took all of it, and answers with a 407: what it had is lost.
                lose(c);
                c.refused = true;
                c.received += 120;
                c.againAt = mNow + pick(0, 60);
                ++k;
                continue;
            }
            if (c.acknowledged == whole && !c.refused) {
                // Answered: the store holds the part, or refused it; its connection closes and its end
                // is handed on, either first.
                const bool accepted = chance(0.85);
                if (!accepted)
                    lose(c);
                part.accepted = accepted;
                mEndsDue.push_back({mNow + pick(0, 60), c.part, accepted});
                c.closesAt = mNow + pick(0, 60);
                c.received += 200;
            }
            ++k;
        }
        std::sort(mEndsDue.begin(), mEndsDue.end(), [](const End& a, const End& b) { return a.at < b.at; });
        while (!mEndsDue.empty() && mEndsDue.front().at <= mNow) {
            const End end = mEndsDue.front();
            mEndsDue.erase(mEndsDue.begin());
            Part& part = mParts[end.part];
            // Qt hands the end on after the link has looked at its connections.
            mTally.observe(openConnections(), mNow);
            mTally.partEnded(part.length, end.accepted, mNow);
            if (!end.accepted) {
                part.running = false;
                part.retryAt = mNow + 1000;
            } else {
                part.running = false;
            }
            if (auto broken = check(); !broken.empty() && mBroken.empty())
                mBroken = broken;
        }
    }

    std::string check() {
        if (!mBroken.empty())
            return mBroken;
        const quint64 shown = mTally.bytes(mNow);
        const quint64 holds = stored();
        // What the store lost lately may still be shown, for a settling moment and a look.
        quint64 lately = 0;
        quint64 lostSinceLast = 0;
        for (const auto& [at, bytes] : mLost) {
            if (mNow - at <= StoredBytesTally::SettleMilliseconds + 1500)
                lately += bytes;
            if (at > mLastCheck - StoredBytesTally::SettleMilliseconds - 1500)
                lostSinceLast += bytes;
        }
        // A refused try all of which was acknowledged so far: a look that saw its 407 only then could not
        // tell it from an acceptance. What could be shown so may be taken back once the try goes on.
        quint64 refusedShown = 0;
        for (const Connection& c : mOpen)
            if (c.refused && c.closesAt < 0 && c.acknowledged == c.written && c.written > c.tryStart + c.head)
                refusedShown += quint64(c.acknowledged - c.tryStart - c.head);
        lately += refusedShown;
        lostSinceLast += std::exchange(mRefusedShown, refusedShown);
        // A part in flight whose bytes the tally put on another part's connection: no more than one part.
        std::string context = " at " + std::to_string(mNow) + " ms";
        if (shown > holds + lately)
            return "shown " + std::to_string(shown) + " over the store's " + std::to_string(holds) + " (+" +
                   std::to_string(lately) + " lost lately)" + context;
        if (shown + lostSinceLast < mLastShown)
            return "shown " + std::to_string(shown) + " ran back from " + std::to_string(mLastShown) +
                   " by more than was lost (" + std::to_string(lostSinceLast) + ")" + context;
        mLastShown = shown;
        mLastCheck = mNow;
        return {};
    }

    std::mt19937 mRandom;
    StoredBytesTally mTally;
    std::vector<Part> mParts;
    std::vector<Connection> mOpen;
    std::vector<End> mEndsDue;
    std::vector<std::pair<qint64, quint64>> mLost;
    quint64 mNextInode = 1;
    quint64 mMissed = 0; // the connection the last look missed: it stays as it is until the next
    qint64 mNow = 0;
    qint64 mNextLook = 0;
    qint64 mLastCheck = 0;
    quint64 mLastShown = 0;
    quint64 mRefusedShown = 0; // refused bytes the last check let the tally show
    std::string mBroken;
    bool mRefusing = false; // through a proxy that answers some tries with a 407
};

} // namespace

TEST(StoredBytesTally, ShowsWhatTheStoreHoldsAndRunsBackOnlyByWhatWasLost) {
    // STORED_BYTES_TALLY_SEEDS=1-500000 runs those seeds.
    unsigned first = 1, last = 15000;
    if (const char* seeds = std::getenv("STORED_BYTES_TALLY_SEEDS"))
        std::sscanf(seeds, "%u-%u", &first, &last);
    for (unsigned seed = first; seed <= last; ++seed) {
        Upload upload(seed);
        const std::string broken = upload.run();
        ASSERT_TRUE(broken.empty()) << "seed " << seed << ": " << broken;
    }
}

// Two parts of near the same length: the first one's connection was last seen long before the line
// dropped it, with all of its part written but little acknowledged; the second one's was seen nearly
// done, then closed by its answer. Both are gone when the second part's end comes.
TEST(StoredBytesTally, APartsEndGoesToTheConnectionThatCountsMostOfThoseThatFitIt) {
    StoredBytesTally tally;
    tally.reset(300000);
    const qint64 dropped = 280057 + 884, answered = 278518 + 325;
    tally.observe({{1, 100000, 0, dropped - 100000}, {2, 50000, 0, answered - 50000}}, 0);
    tally.observe({{2, 274044, 0, answered - 274044}}, 1000);
    tally.observe({}, 1090);
    tally.partEnded(278518, true, 1090);
    // The dropped one held 100000 less its head; the tally may still show what it last saw of it.
    EXPECT_LE(tally.bytes(1090), 278518u + 100000 - 884);
    EXPECT_EQ(tally.bytes(1090 + StoredBytesTally::SettleMilliseconds), 278518u);
}
