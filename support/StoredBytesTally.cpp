#include "support/StoredBytesTally.h"

#include <algorithm>
#include <array>
#include <cstdlib>

void StoredBytesTally::reset(quint64 largestPart) {
    mLargestPart = largestPart;
    mSettled = 0;
    mBodies.clear();
    mSettledConnections.clear();
}

void StoredBytesTally::see(Body& body, const platform::RequestLink::Connection& connection) const {
    body.inode = connection.inode;
    body.sent = connection.acknowledged + connection.queued;
    bool refused = body.refused;
    if (connection.received > body.received) {
        if (!body.answered)
            body.sentAtAnswer = body.sent;
        // An answer while bytes still wait to be acknowledged came before the store could have had all.
        refused = refused || connection.queued > 0;
        body.answered = true;
        body.received = connection.received;
    }
    // Or it went on sending after its answer.
    refused = refused || (body.answered && body.sent > body.sentAtAnswer);
    if (refused && !body.refused)
        body.receivedAtRefusal = body.received;
    // A connection carries one try, unless one was refused and sent again on it.
    body.refused = refused || body.sent > qint64(mLargestPart) + 2 * HeadBytes;
    // What a refused try carried, its head with it, is no more than the longest part and a head.
    const qint64 before = HeadBytes + (body.refused ? qint64(mLargestPart) + HeadBytes : 0);
    const auto ofPart = [this, before](qint64 bytes) {
        return quint64(std::clamp<qint64>(bytes - before, 0, qint64(mLargestPart)));
    };
    const quint64 delivered = ofPart(connection.acknowledged);
    const quint64 written = ofPart(body.sent);
    body.delivered = body.refused ? delivered : std::max(body.delivered, delivered);
    body.written = body.refused ? written : std::max(body.written, written);
}

void StoredBytesTally::observe(const std::vector<platform::RequestLink::Connection>& open, qint64 now) {
    for (Body& body : mBodies) {
        const auto found =
            std::find_if(open.begin(), open.end(), [&](const auto& c) { return c.inode == body.inode; });
        if (found != open.end()) {
            see(body, *found);
            // Seen again: the look that missed it could not read it, it had not closed.
            body.closedAt = -1;
        } else if (body.state == Body::Running) {
            if (body.closedAt < 0)
                body.closedAt = now; // its part's end may be on the way
        } else if (body.state == Body::Accepted && now - body.claimedAt <= AnswerMilliseconds) {
            // Kept a moment: the next part's end may show it was that part's.
        } else {
            if (body.state == Body::Accepted)
                mSettled += body.acceptedLength;
            // Settled: a look that missed it open, and sees it again, does not count it again.
            mSettledConnections.push_back(body.inode);
            body.inode = 0;
        }
    }
    std::erase_if(mBodies, [](const Body& body) { return body.inode == 0; });
    for (const auto& connection : open) {
        Body seen;
        see(seen, connection);
        // A part's, or one whose try was refused at its head already.
        if ((seen.sent > HeadBytes || seen.refused) &&
            std::none_of(mBodies.begin(), mBodies.end(),
                         [&](const Body& body) { return body.inode == connection.inode; }) &&
            std::find(mSettledConnections.begin(), mSettledConnections.end(), connection.inode) ==
                mSettledConnections.end())
            mBodies.push_back(seen);
    }
    expire(now);
}

// How surely a connection carried the try of a part that ended: the lower the kind, the surer; of one
// kind, the lower the key. The store reads a part whole before it answers, and an answer may close its
// connection before the end is handed on; a look may have missed the answer, or last seen the connection
// well before it closed, so what it shows of a closed one may be old.
std::optional<StoredBytesTally::Fit> StoredBytesTally::fit(const Body& body, quint64 length,
                                                           qint64 now) const {
    const qint64 part = qint64(length);
    const bool closedNow = body.closedAt >= 0 && now - body.closedAt <= AnswerMilliseconds;
    // Closed a while ago and not seen since: had its answer closed it, its end would have come.
    if (body.closedAt >= 0 && !closedNow)
        return std::nullopt;
    // Refused, then the part again: it carried two tries.
    const bool twice =
        body.refused && body.answered && body.sent >= 2 * part && body.sent <= 2 * (part + HeadBytes);
    const qint64 twiceOff = std::abs(body.sent - 2 * (part + UsualHeadBytes));
    const bool oneTry = !body.refused && qint64(body.written) <= part;
    // Heads are alike: of two answered ones, the one whose head is nearest a head's usual size.
    if (oneTry && body.answered && qint64(body.delivered) + HeadBytes >= part)
        return Fit{0, std::abs(qint64(body.delivered) + HeadBytes - part - UsualHeadBytes)};
    if (twice && body.received > body.receivedAtRefusal)
        return Fit{0, twiceOff / 2};
    if (!closedNow)
        return twice ? std::optional(Fit{3, twiceOff}) : std::nullopt;
    // Closed just now, last seen with all of the part written: of such, the one that counts most, so that
    // what stays counted of the others (lost, or another part's) is never this part's bytes again.
    if ((oneTry && body.sent >= part) || twice)
        return Fit{1, -qint64(body.delivered)};
    // Seen short of the part; not one answered once it had written all it would.
    if (oneTry && !body.answered)
        return Fit{2, part - body.sent};
    // Refused all it wrote, no more than one try of the part.
    if (body.refused && body.sent - HeadBytes <= part)
        return Fit{4, part - body.sent};
    return std::nullopt;
}

// A part's end belongs to the running connection that fits it surest. A lost one's goes to the one that
// counts least of those that fit it whole, so that what leaves the sheet was lost, whichever it was. A
// part whose connection came and went between two looks has none; one that failed with its connection
// still sending loses its bytes when that closes.
void StoredBytesTally::partEnded(quint64 length, bool accepted, qint64 now) {
    expire(now);
    const auto rank = [&](const Body& body, Fit fit) {
        return accepted ? std::array<qint64, 3>{fit.kind, fit.key, -body.closedAt}
                        : std::array<qint64, 3>{qint64(body.delivered), fit.kind, -body.closedAt};
    };
    Body* claimed = nullptr;
    std::array<qint64, 3> claimedRank{};
    for (Body& body : mBodies) {
        const auto found = body.state == Body::Running ? fit(body, length, now) : std::nullopt;
        if (!found || (!accepted && found->kind == 2))
            continue;
        if (!claimed || rank(body, *found) < claimedRank) {
            claimed = &body;
            claimedRank = rank(body, *found);
        }
    }
    if (!claimed && accepted) {
        // None fits: the connection an end just before took may be this part's, if that end has another.
        for (Body& taken : mBodies) {
            if (taken.state != Body::Accepted || now - taken.claimedAt > AnswerMilliseconds ||
                !fit(taken, length, now))
                continue;
            Body* other = nullptr;
            std::array<qint64, 3> otherRank{};
            for (Body& body : mBodies) {
                // As it was when that end came.
                const auto found = body.state == Body::Running
                                       ? fit(body, taken.acceptedLength, taken.claimedAt)
                                       : std::nullopt;
                if (found && (!other || rank(body, *found) < otherRank)) {
                    other = &body;
                    otherRank = rank(body, *found);
                }
            }
            if (other) {
                claim(*other, taken.acceptedLength, true, now);
                taken.acceptedLength = length;
                return;
            }
        }
    }
    if (claimed) {
        claim(*claimed, length, accepted, now);
        return;
    }
    if (accepted)
        mSettled += length;
}

void StoredBytesTally::claim(Body& body, quint64 length, bool accepted, qint64 now) {
    // Counted as the part until its connection is gone (a closed one may only have been missed by a look).
    body.state = accepted ? Body::Accepted : Body::Lost;
    body.acceptedLength = length;
    body.claimedAt = now;
}

void StoredBytesTally::expire(qint64 now) {
    // Closed with no part's end to claim it: what it carried is lost.
    std::erase_if(mBodies, [now](const Body& body) {
        return body.state == Body::Running && body.closedAt >= 0 && now - body.closedAt >= SettleMilliseconds;
    });
}

quint64 StoredBytesTally::bytes(qint64 now) {
    expire(now);
    quint64 total = mSettled;
    for (const Body& body : mBodies)
        total += body.state == Body::Accepted  ? body.acceptedLength
                 : body.state == Body::Running ? body.delivered
                                               : 0;
    return total;
}
