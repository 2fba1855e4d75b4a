// What the store has taken of an upload, for its sheet: the parts it accepted, plus what it acknowledged
// of the parts in flight, as the kernel counts it on the upload's connections. Bytes sent on a connection
// that closed without its part being accepted are not the store's: they leave the tally, and only they.
// Nor are those of a try answered before the store could have had it all (a proxy's 407, after which
// the network layer sends the part again on the same connection): such a connection counts only what it
// carried beyond the longest try there can be. Main thread.
#pragma once

#include "platform/RequestLink.h"

#include <QtGlobal>

#include <optional>
#include <vector>

class StoredBytesTally {
public:
    // A request's head and a small request's body stay under this: a connection that carried no more is
    // not a part's, and a part's head is not counted.
    static constexpr qint64 HeadBytes = 4096;
    static constexpr qint64 UsualHeadBytes = 600;
    // A connection can close before its part's end is handed on: its bytes stay that long, and the end
    // of a part comes this soon after its answer closed it.
    static constexpr qint64 SettleMilliseconds = 1000;
    static constexpr qint64 AnswerMilliseconds = 100;

    void reset(quint64 largestPart);
    // The connections open now.
    void observe(const std::vector<platform::RequestLink::Connection>& open, qint64 now);
    // A part's try ended, accepted or not (refused, dropped, cut, cancelled).
    void partEnded(quint64 length, bool accepted, qint64 now);
    quint64 bytes(qint64 now);

private:
    struct Body {
        quint64 inode = 0;
        quint64 delivered = 0; // acknowledged of the part
        quint64 written = 0;   // of the part, acknowledged or not
        bool answered = false; // its answer has come in
        qint64 received = 0;
        qint64 sent = 0;         // acknowledged or not, since it opened
        qint64 sentAtAnswer = 0; // when its answer was first seen
        // A try on it was answered before the store could have had it all: it went on sending after
        // the answer, or the answer came while bytes still waited.
        bool refused = false;
        qint64 receivedAtRefusal = 0; // what had come in when it was seen refused
        enum { Running, Accepted, Lost } state = Running;
        quint64 acceptedLength = 0;
        qint64 closedAt = -1; // closed while its part still ran
        qint64 claimedAt = 0; // when a part's end took it
    };
    struct Fit {
        int kind;
        qint64 key;
    };
    // Takes in what the connection counts now.
    void see(Body& body, const platform::RequestLink::Connection& connection) const;
    void expire(qint64 now);
    std::optional<Fit> fit(const Body& body, quint64 length, qint64 now) const;
    void claim(Body& body, quint64 length, bool accepted, qint64 now);

    quint64 mLargestPart = 0;
    quint64 mSettled = 0;      // parts accepted whose connections have closed
    std::vector<Body> mBodies; // open, or closed and not yet settled
    std::vector<quint64> mSettledConnections;
};
