#include "support/StoredBytesTally.h"

#include <algorithm>
#include <cstdlib>

void StoredBytesTally::reset(quint64 largestPart) {
    mLargestPart = largestPart;
    mSettled = 0;
    mBodies.clear();
}

StoredBytesTally::Body StoredBytesTally::bodyOf(const platform::RequestLink::Connection& connection) const {
    const auto ofPart = [this](qint64 bytes) {
        return quint64(std::clamp<qint64>(bytes - HeadBytes, 0, qint64(mLargestPart)));
    };
    Body body;
    body.inode = connection.inode;
    body.delivered = ofPart(connection.acknowledged);
    body.written = ofPart(connection.acknowledged + connection.queued);
    body.answered = connection.received > 0;
    return body;
}

void StoredBytesTally::observe(const std::vector<platform::RequestLink::Connection>& open, qint64 now) {
    for (Body& body : mBodies) {
        const auto found =
            std::find_if(open.begin(), open.end(), [&](const auto& c) { return c.inode == body.inode; });
        if (found != open.end()) {
            const Body seen = bodyOf(*found);
            body.delivered = std::max(body.delivered, seen.delivered);
            body.written = std::max(body.written, seen.written);
            body.answered = body.answered || seen.answered;
            // Seen again: the look that missed it could not read it, it had not closed.
            body.closedAt = -1;
        } else if (body.state == Body::Running) {
            if (body.closedAt < 0)
                body.closedAt = now; // its part's end may be on the way
        } else {
            if (body.state == Body::Accepted)
                mSettled += body.acceptedLength;
            body.inode = 0;
        }
    }
    std::erase_if(mBodies, [](const Body& body) { return body.inode == 0; });
    for (const auto& connection : open) {
        const Body seen = bodyOf(connection);
        if (seen.written > 0 && std::none_of(mBodies.begin(), mBodies.end(), [&](const Body& body) {
                return body.inode == connection.inode;
            }))
            mBodies.push_back(seen);
    }
    expire(now);
}

// A part's end belongs to a running connection that wrote no more than the part: to an open one that has
// its answer and delivered all of the part (the store reads a part whole before it answers), else to one
// that closed just before (an answer may close its connection before Qt hands the end on). A part whose
// connection came and went between two looks has none; one that failed with its connection still sending
// loses its bytes when that closes. Of two alike, which is taken changes nothing of the sum.
void StoredBytesTally::partEnded(quint64 length, bool accepted, qint64 now) {
    expire(now);
    Body* closed = nullptr;
    Body* answered = nullptr;
    // Heads are alike: of two answered ones, the one whose head is nearest a head's usual size.
    const auto distance = [length](const Body& body) {
        const qint64 head = qint64(body.delivered) + HeadBytes - qint64(length);
        return std::abs(head - UsualHeadBytes);
    };
    for (Body& body : mBodies) {
        if (body.state != Body::Running || body.written > length)
            continue;
        // An answered one that delivered the part, closed or not (a look may have missed it open).
        if (body.answered && body.delivered + quint64(HeadBytes) >= length) {
            if (!answered || distance(body) < distance(*answered))
                answered = &body;
        } else if (body.closedAt >= 0) {
            // Of those closed just now, the one that wrote nearest the part's length.
            if (now - body.closedAt <= AnswerMilliseconds &&
                (!closed || body.written > closed->written ||
                 (body.written == closed->written && body.closedAt > closed->closedAt)))
                closed = &body;
        }
    }
    if (Body* claimed = answered ? answered : closed) {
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
