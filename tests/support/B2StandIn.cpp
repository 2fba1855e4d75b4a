/*
 * Answers HTTP requests on a loopback port in the role of the storage service. Bytes gather per
 * connection in mPending until a request is complete; it is then recorded, checked and answered by
 * its path, and the answer goes out after its delay and closes the connection. With a read rate
 * set, a timer feeds this same path in place of the sockets' own signals. A failed check does not
 * end the exchange but adds a line to problems, which a test reads afterwards.
 */
#include "B2StandIn.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

QByteArray sha1(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

B2StandIn::B2StandIn() {
    mServer.listen(QHostAddress::LocalHost);
    connect(&mServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = mServer.nextPendingConnection()) {
            // The way of reading is chosen once, when the connection is accepted. That is why the
            // rate has to be set before the first request: readFrom leaves the reading to the
            // timer as soon as there is a rate.
            if (mReadBytesPerSecond > 0) {
                // With a bounded buffer Qt stops fetching at 2048 bytes; the rest stays with the
                // kernel and holds the client back.
                socket->setReadBufferSize(2048);
                mThrottled.append(socket);
            } else
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            // mPending is keyed by the socket's address, so the entry goes with the connection; a
            // later socket at the same address would otherwise inherit a half-read request.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                mPending.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

// Connections still open (a stalled one) close with the server, after this object's own members.
B2StandIn::~B2StandIn() {
    // mServer is declared before mPending and so is destroyed after it; a disconnected signal
    // raised at that point would reach a hash that is already gone.
    for (QTcpSocket* socket : mServer.findChildren<QTcpSocket*>())
        disconnect(socket, nullptr, this, nullptr);
}

QString B2StandIn::baseURL() const {
    return publicBaseURL.isEmpty() ? QStringLiteral("http://127.0.0.1:%1").arg(mServer.serverPort())
                                   : publicBaseURL;
}

// Adds three stages that do not overlap: accepted, read whole with the answer still waiting, and
// still being read. An accepted part of 1000 bytes counts 400 when 400 are in, and 1000 from its
// last byte on, also while its answer is delayed.
qint64 B2StandIn::heldBytes() const {
    qint64 held = acceptedBytes + mAwaitingBytes;
    for (const Pending& pending : mPending)
        if (pending.request && pending.request->path.startsWith("/upload/"))
            held += pending.data.size();
    return held;
}

// Counts requests that were read whole, including those an intercept answered or that got no
// answer. A stalled request is not recorded and so does not count.
int B2StandIn::count(const QByteArray& pathPrefix) const {
    return int(std::count_if(requests.begin(), requests.end(),
                             [&](const Request& r) { return r.path.startsWith(pathPrefix); }));
}

void B2StandIn::expect(bool condition, const QString& problem) {
    if (!condition)
        problems.append(problem);
}

void B2StandIn::setReadBytesPerSecond(qint64 bytesPerSecond) {
    mReadBytesPerSecond = bytesPerSecond;
    // Accepted connections take the listener's buffer size: a few kilobytes wait there, not megabytes.
    // Segments of a real line's size: the loopback's 64 KB ones would move the line's counters in
    // bursts of a whole buffer.
    const int bufferBytes = 4096;
    const int segmentBytes = 1448;
    // Set on the listener and ahead of any connection, because the kernel completes the handshake,
    // which already announces window and segment size, before this program sees the socket.
    const int listener = int(mServer.socketDescriptor());
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    ::setsockopt(listener, IPPROTO_TCP, TCP_MAXSEG, &segmentBytes, sizeof segmentBytes);
    // A later call only changes the rate; the timer, its clock and the allowance carry on.
    if (mThrottle)
        return;
    mThrottle = new QTimer(this);
    connect(mThrottle, &QTimer::timeout, this, &B2StandIn::readThrottled);
    mThrottleClock.start();
    mThrottle->start(20);
}

// The rate's share of the time that has passed, whatever the timer's lateness, split over the
// connections that have bytes waiting.
void B2StandIn::readThrottled() {
    const qint64 now = mThrottleClock.nsecsElapsed();
    // At 100000 bytes per second a tick after 20 ms adds 2000 bytes and one after 50 ms adds 5000.
    // The cap of one second's worth keeps an idle line from saving up for a long burst.
    mAllowance = std::min(mAllowance + double(mReadBytesPerSecond) * double(now - mThrottleLast) / 1e9,
                          double(mReadBytesPerSecond));
    mThrottleLast = now;
    // Sockets deleted since the last tick have left null pointers, which must go before the loop
    // below dereferences the entries.
    mThrottled.removeAll(nullptr);
    QList<QPointer<QTcpSocket>> waiting;
    for (const auto& socket : mThrottled)
        if (socket->bytesAvailable() > 0 && !mStopped.contains(socket))
            waiting.append(socket);
    // With 2000 bytes allowed and three connections waiting, each may read 666. The remainder, and
    // whatever a connection does not use, stays in the allowance for the next tick.
    const qint64 share = waiting.isEmpty() ? 0 : qint64(mAllowance / double(waiting.size()));
    for (const auto& socket : waiting) {
        // readFrom can run a test's intercept, so a socket further down the list is checked for
        // null again. A share below one byte waits for a later tick.
        if (!socket || share < 1)
            continue;
        const QByteArray bytes = socket->read(share);
        mAllowance -= double(bytes.size());
        bytesRead += bytes.size();
        mPending[socket].data += bytes;
        readFrom(socket);
    }
}

// Called on each arrival, it goes on from where the connection's request stands: first the
// headers, then the body up to Content-Length. While something is lacking it returns, and mPending
// keeps what has come so far.
void B2StandIn::readFrom(QTcpSocket* socket) {
    Pending& pending = mPending[socket];
    if (mReadBytesPerSecond <= 0)
        pending.data += socket->readAll();
    if (!pending.request) {
        const qsizetype headerEnd = pending.data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        // Lines are split at the line feed alone, and trimmed() takes off the carriage return.
        // value() gives an empty array for a missing word, so a malformed request line ends as an
        // unknown call and not as an access out of range.
        const QList<QByteArray> lines = pending.data.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // Bytes after the blank line already belong to the body, so only the headers and the four
        // separator bytes are cut off.
        pending.data.remove(0, headerEnd + 4);
        pending.request = request;
    }
    // A missing Content-Length converts to 0, so a GET is complete as soon as its headers are.
    const qsizetype length = pending.request->header("Content-Length").toLongLong();
    // A body of 1000 bytes stalls once 500 are in. This comes before the test for completeness, so
    // a body that arrives in one read stalls as well.
    if (!stallMidwayOnPathPrefix.isEmpty() && pending.request->path.startsWith(stallMidwayOnPathPrefix) &&
        pending.data.size() >= length / 2) {
        // What the client sends next fills the socket buffers, and then it can send no more.
        ++stalledRequests;
        socket->setReadBufferSize(1);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        return;
    }
    if (pending.data.size() < length)
        return;
    // Copied before the entry is removed, because pending refers into mPending and is invalid
    // afterwards.
    Request request = *pending.request;
    request.body = pending.data.left(length);
    mPending.remove(socket);
    requests.push_back(request);

    // The own answer is worked out even if intercept replaces it, so the checks run and the
    // checksums are recorded for replaced requests too.
    Response response = answer(request);
    if (intercept)
        if (auto replaced = intercept(request))
            response = *replaced;
    // The connection stays open without an answer, and the client has to give up by itself.
    if (response.delayMilliseconds < 0)
        return;
    if (!trickleOnPathPrefix.isEmpty() && request.path.startsWith(trickleOnPathPrefix)) {
        // The padding is blanks, which JSON allows after a value, so the body still parses. With
        // 4096 bytes at 10 ms each, the answer takes about 41 seconds.
        const QByteArray body = response.body.leftJustified(trickleBodyBytes, ' ');
        socket->write("HTTP/1.1 " + QByteArray::number(response.status) +
                      " Stand-in\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        trickle(socket, body);
        return;
    }
    // The client may hang up during the delay. The pointer is then null and the answer is dropped,
    // but the waiting bytes are still taken off the count.
    QPointer<QTcpSocket> target(socket);
    // A part read whole is the store's while its answer waits.
    const qint64 awaiting = response.status == 200 ? response.acceptsBytes : 0;
    mAwaitingBytes += awaiting;
    QTimer::singleShot(response.delayMilliseconds, this, [this, target, response, awaiting] {
        mAwaitingBytes -= awaiting;
        if (target)
            send(target, response);
    });
}

// Sends one byte and schedules itself with the rest, so the event loop keeps turning in between.
// The chain ends when the body is used up or the socket is gone.
void B2StandIn::trickle(QTcpSocket* socket, QByteArray rest) {
    QPointer<QTcpSocket> target(socket);
    QTimer::singleShot(trickleMilliseconds, this, [this, target, rest] {
        if (!target || rest.isEmpty())
            return;
        target->write(rest.left(1));
        trickle(target, rest.mid(1));
    });
}

// Bytes count as accepted only when a 200 is sent, so a part whose client left during the delay is
// not among them.
void B2StandIn::send(QTcpSocket* socket, const Response& response) {
    if (response.status == 200 && response.acceptsBytes > 0)
        acceptedBytes += response.acceptsBytes;
    socket->write("HTTP/1.1 " + QByteArray::number(response.status) +
                  " Stand-in\r\nContent-Type: application/json\r\n" + "Content-Length: " +
                  QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n" + response.body);
    // Qt closes the connection only after the written answer has gone out.
    socket->disconnectFromHost();
}

// Chooses the reply by exact path, or by prefix for parts, whose path ends in an address number. A
// known call is answered as a success even when a check fails, so that one wrong header does not
// hide what comes after it.
B2StandIn::Response B2StandIn::answer(const Request& request) {
    const QString where = QString::fromLatin1(request.path) + ": ";
    // A body that is not JSON, such as an archive, gives an empty object here; the upload branches
    // work on the raw bytes.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const auto accountCall = [&] {
        expect(request.method == "POST", where + "not a POST");
        expect(request.header("Authorization") == AccountToken, where + "account token");
    };
    if (request.path == "/b2api/v2/b2_authorize_account") {
        expect(request.method == "GET", where + "not a GET");
        expect(request.header("Authorization") == "Basic " + ApplicationKey.toBase64(),
               where + "basic authorisation");
        expect(request.header("Accept") == "application/json", where + "accept");
        expect(request.header("Content-Type") == "application/json; charset=utf-8", where + "content type");
        // The addresses handed out start with baseURL() too, so a client that came through
        // publicBaseURL stays on that line for its later calls.
        return {200, json({{"apiUrl", baseURL()},
                           {"authorizationToken", QString(AccountToken)},
                           {"downloadURL", baseURL() + "/download"},
                           {"recommendedPartSize", recommendedPartSize}})};
    }
    if (request.path == "/b2api/v2/b2_get_upload_url") {
        accountCall();
        expect(body.value("bucketId") == QString(BucketID), where + "bucket");
        return {200,
                json({{"uploadUrl", baseURL() + "/upload/file"}, {"authorizationToken", "upload-token"}})};
    }
    if (request.path == "/upload/file") {
        expect(request.header("Authorization") == "upload-token", where + "upload token");
        expect(request.header("Content-Type") == "b2/x-auto", where + "content type");
        expect(request.header("Content-Length").toLongLong() == request.body.size(), where + "length");
        receivedFileSHA1 = sha1(request.body);
        expect(request.header("X-Bz-Content-Sha1") == receivedFileSHA1, where + "checksum");
        return {200, json({{"fileId", "single-1"}}), 0, request.body.size()};
    }
    if (request.path == "/b2api/v2/b2_start_large_file") {
        accountCall();
        expect(body.value("bucketId") == QString(BucketID), where + "bucket");
        expect(body.value("contentType") == "b2/x-auto", where + "content type");
        return {200, json({{"fileId", "large-1"}})};
    }
    if (request.path == "/b2api/v2/b2_get_upload_part_url") {
        accountCall();
        expect(body.value("fileId") == "large-1", where + "file id");
        // Each call hands out a new number, and the token is tied to it: address 3 goes with
        // part-token-3. A client that mixes up two addresses therefore shows in problems.
        const QString address = QString::number(++mPartAddresses);
        return {200, json({{"uploadUrl", baseURL() + "/upload/part/" + address},
                           {"authorizationToken", "part-token-" + address}})};
    }
    if (request.path.startsWith("/upload/part/")) {
        const QByteArray address = request.path.mid(int(strlen("/upload/part/")));
        expect(request.header("Authorization") == "part-token-" + address, where + "part token");
        expect(request.header("Content-Length").toLongLong() == request.body.size(), where + "length");
        const int number = request.header("X-Bz-Part-Number").toInt();
        expect(number >= 1, where + "part number");
        const QByteArray checksum = sha1(request.body);
        expect(request.header("X-Bz-Content-Sha1") == checksum, where + "checksum");
        // Keyed by part number, so a part sent again replaces its checksum and does not add a
        // second one.
        receivedPartSHA1.insert(number, checksum);
        return {200, json({{"partNumber", number}}), partDelayMilliseconds.value(number),
                request.body.size()};
    }
    if (request.path == "/b2api/v2/b2_finish_large_file") {
        accountCall();
        expect(body.value("fileId") == "large-1", where + "file id");
        QJsonArray expected;
        // QMap iterates in key order, so parts that arrive as 2, 1, 3 are still expected in the
        // order 1, 2, 3.
        for (const QByteArray& checksum : receivedPartSHA1)
            expected.append(QString(checksum));
        expect(body.value("partSha1Array").toArray() == expected, where + "part checksums");
        return {200, json({{"fileId", "large-1"}})};
    }
    if (request.path == "/b2api/v2/b2_cancel_large_file") {
        accountCall();
        expect(body.value("fileId") == "large-1", where + "file id");
        return {200, json({{"fileId", "large-1"}})};
    }
    problems.append(where + "unknown call");
    return {404, json({{"status", 404}, {"code", "not_found"}, {"message", "unknown"}})};
}
