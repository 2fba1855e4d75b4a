#include "support/StoredBytesTally.h"

#include <algorithm>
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

// A part's end belongs to a running connection that wrote no more than the part: to an open one that has
// its answer and delivered all of the part (the store reads a part whole before it answers), else to one
// that closed just before (an answer may close its connection before Qt hands the end on); but before a
// closed one whose first try was refused, to an answered one that carried the part twice. A part whose
// connection came and went between two looks has none; one that failed with its connection still sending
// loses its bytes when that closes. Of two alike, which is taken changes nothing of the sum.
void StoredBytesTally::partEnded(quint64 length, bool accepted, qint64 now) {
    expire(now);
    Body* closed = nullptr;
    Body* answered = nullptr;
    Body* twice = nullptr;
    // Heads are alike: of two answered ones, the one whose head is nearest a head's usual size.
    const auto distance = [length](const Body& body) {
        const qint64 head = qint64(body.delivered) + HeadBytes - qint64(length);
        return std::abs(head - UsualHeadBytes);
    };
    for (Body& body : mBodies) {
        if (body.state != Body::Running)
            continue;
        // One answered that carried the part twice: its first try was refused (a look may have seen
        // neither that answer nor the part sent again). Of those, one seen refused that was answered
        // again since, or closed just now (its answer may close it before a look sees the answer), else
        // one seen refused, else the nearest.
        const auto twiceRank = [now](const Body& body) {
            const bool ended = body.received > body.receivedAtRefusal ||
                               (body.closedAt >= 0 && now - body.closedAt <= AnswerMilliseconds);
            return body.refused ? (ended ? 2 : 1) : 0;
        };
        const auto twiceOff = [length](const Body& body) {
            return std::abs(body.sent - 2 * (qint64(length) + UsualHeadBytes));
        };
        if (body.answered && body.sent >= 2 * qint64(length) && body.sent <= 2 * (qint64(length) + HeadBytes) &&
            (!twice || twiceRank(body) > twiceRank(*twice) ||
             (twiceRank(body) == twiceRank(*twice) && twiceOff(body) < twiceOff(*twice))))
            twice = &body;
        if (body.written > length)
            continue;
        // An answered one that delivered the part, closed or not (a look may have missed it open).
        if (body.answered && !body.refused && body.delivered + quint64(HeadBytes) >= length) {
            if (!answered || distance(body) < distance(*answered))
                answered = &body;
        } else if (body.closedAt >= 0) {
            // Of those closed just now that wrote no more than one try of the part, the one that wrote
            // nearest its length (one refused all it wrote).
            const auto wrote = [](const Body& body) {
                return body.refused ? std::max<qint64>(0, body.sent - HeadBytes) : qint64(body.written);
            };
            if (now - body.closedAt <= AnswerMilliseconds && wrote(body) <= qint64(length) &&
                (!closed || wrote(body) > wrote(*closed) ||
                 (wrote(body) == wrote(*closed) && body.closedAt > closed->closedAt)))
                closed = &body;
        }
    }
    if (Body* claimed = answered ? answered : closed && !closed->refused ? closed : twice ? twice : closed) {
        // Counted as the part until its connection is gone (a closed one may only have been missed by a
        // look).
        claimed->state = accepted ? Body::Accepted : Body::Lost;
        claimed->acceptedLength = length;
        claimed->closedAt = -1;
        return;
    }
    if (accepted)
        mSettled += length;
}

void StoredBytesTally::expire(qint64 now) {
    // Closed with no part's end to claim it: what it carried is lost.
    std::erase_if(mBodies, [now](const Body& body) {
        return body.closedAt >= 0 && now - body.closedAt >= SettleMilliseconds;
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
