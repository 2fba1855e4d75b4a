#include "platform/RequestLink.h"
#include "platform/WatchedNetworkAccess.h"

#include "ForwardProxy.h"
#include "HttpStandIn.h"
#include "MisbehavingPeer.h"
#include "TestCertificate.h"

#include <QElapsedTimer>

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

// Qt reads a head that keeps coming without looking at an abort: a request the rule ends for its pace
// while a head floods in must still let go of its connection, or the network thread reads the peer for
// as long as it sends. The bounds here are past anything a flood on loopback reaches, so the pace is
// what ends it, as on a machine too busy to read the flood fast enough.
TEST(RequestLink, ARequestEndedForItsPaceLetsGoOfItsConnectionWhileAHeadFloods) {
    const platform::RequestRule rule{.windowMilliseconds = 300,
                                     .minimumBytesPerSecond = qint64(1) << 40,
                                     .maximumAnswerBytes = qint64(1) << 50,
                                     .maximumHeadBytes = qint64(1) << 50};
    MisbehavingPeer peer(MisbehavingPeer::FloodsAHeadLine);
    platform::WatchedNetworkAccess access(nullptr, rule);
    QNetworkReply* reply = access.get(QNetworkRequest(QUrl(peer.baseURL())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    // Too slow, or on a loaded machine stopped before the flood's first bytes: ended for its pace either way.
    const auto ending = platform::RequestLink::ending(reply);
    EXPECT_TRUE(ending == platform::RequestLink::Ending::Slow ||
                ending == platform::RequestLink::Ending::Stalled)
        << int(ending);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return peer.requests > 0 && peer.connectionsEnded == peer.requests; }, 5000))
        << "the connection outlived its request";
    reply->deleteLater();
}

// A peer that takes the request and never answers: the request ends for its pace, its connection ends with
// it, and Qt is not led to send it again on a new connection (as it does when a connection it waits on is
// closed under it before any answer).
TEST(RequestLink, ARequestEndedForItsPaceIsNotSentAgain) {
    MisbehavingPeer peer(MisbehavingPeer::Stalls);
    platform::WatchedNetworkAccess access(nullptr, platform::RequestRule{.windowMilliseconds = 300});
    QNetworkReply* reply = access.get(QNetworkRequest(QUrl(peer.baseURL())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(platform::RequestLink::ending(reply), platform::RequestLink::Ending::Stalled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.connectionsEnded == peer.requests; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(peer.requests, 1);
    EXPECT_EQ(peer.connectionsEnded, 1);
    reply->deleteLater();
}

namespace {

using Ending = platform::RequestLink::Ending;

// A peer that speaks https on loopback, with the certificate the process trusts; none without openssl.
std::optional<MisbehavingPeer::Tls> loopbackTls() {
    const auto& certificate = TestCertificate::loopback();
    if (!certificate)
        return std::nullopt;
    return MisbehavingPeer::Tls{certificate->certificate, certificate->key};
}

// A head flood that the busy machine kept under the bound ended for its pace, as a slow peer does.
void expectEnding(const QNetworkReply* reply, MisbehavingPeer::Kind kind, const MisbehavingPeer& target,
                  Ending expected) {
    if (kind == MisbehavingPeer::FloodsAHeadLine && expected == Ending::TooLarge &&
        target.bytesSent <= 64 * 1024)
        EXPECT_NE(platform::RequestLink::ending(reply), Ending::None);
    else
        EXPECT_EQ(platform::RequestLink::ending(reply), expected);
}

} // namespace

// Every connection a request opens keeps to the rule, the ones its redirects open too: Qt follows a
// redirect to another port or host, or from http to https, on a connection of its own. A redirect to a
// peer that misbehaves ends the request within the bounds and lets go of that peer's connection; a
// redirect to a less safe address than the request allows is not followed.
TEST(RequestLink, EveryConnectionARedirectOpensKeepsToTheRule) {
    const auto tls = loopbackTls();
    ASSERT_TRUE(tls) << "the openssl tool makes the test's certificate";
    struct Case {
        const char* name;
        MisbehavingPeer::Kind kind;
        bool targetTls;
        bool redirectorTls;
        Ending ending;
    };
    for (const Case& c : {
             Case{"to another port, a head without end", MisbehavingPeer::FloodsAHeadLine, false, false,
                  Ending::TooLarge},
             Case{"to https, a head without end", MisbehavingPeer::FloodsAHeadLine, true, false,
                  Ending::TooLarge},
             Case{"to https, a body without end", MisbehavingPeer::FloodsTheBody, true, false,
                  Ending::TooLarge},
             Case{"to https, one byte at a time", MisbehavingPeer::Trickles, true, false, Ending::Slow},
             Case{"to https, no answer", MisbehavingPeer::Stalls, true, false, Ending::Stalled},
             Case{"from https to http", MisbehavingPeer::FloodsAHeadLine, false, true, Ending::None},
         }) {
        SCOPED_TRACE(c.name);
        MisbehavingPeer target(c.kind, c.targetTls ? tls : std::nullopt);
        MisbehavingPeer redirector(MisbehavingPeer::Redirects, c.redirectorTls ? tls : std::nullopt,
                                   target.baseURL());
        platform::WatchedNetworkAccess access(
            nullptr,
            {.windowMilliseconds = 500, .maximumAnswerBytes = 1024 * 1024, .maximumHeadBytes = 64 * 1024});
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = access.get(QNetworkRequest(QUrl(redirector.baseURL())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        EXPECT_LT(clock.elapsed(), 5000);
        expectEnding(reply, c.kind, target, c.ending);
        EXPECT_EQ(redirector.requests, 1);
        if (c.ending == Ending::None) {
            EXPECT_EQ(reply->error(), QNetworkReply::InsecureRedirectError);
            EXPECT_EQ(target.requests, 0);
        } else // Qt sends a request again, three times at most, when its connection is cut mid-head
            EXPECT_TRUE(target.requests >= 1 && target.requests <= 4) << target.requests;
        EXPECT_TRUE(QTest::qWaitFor([&] { return target.connectionsEnded == target.requests; }, 5000))
            << "nothing goes on reading the peer it was redirected to";
        reply->deleteLater();
    }
}

// A redirect that loops, as a portal's can, ends at the request's bound on redirects.
TEST(RequestLink, ARedirectLoopEndsAtTheBoundOnRedirects) {
    MisbehavingPeer loop(MisbehavingPeer::Redirects, std::nullopt, "/again");
    platform::WatchedNetworkAccess access;
    QNetworkRequest request{QUrl(loop.baseURL())};
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = access.get(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->error(), QNetworkReply::TooManyRedirectsError);
    EXPECT_EQ(loop.requests, 6);
    reply->deleteLater();
}

namespace {

// The proxies the environment names (http_proxy, https_proxy), as the desktop's system settings give
// them: unlike the application's default, also to loopback, where the test's peers are.
class EnvironmentProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        return systemProxyForQuery(query);
    }
};

} // namespace

// Through a proxy, the request's connections are the proxy's, for http (the request in absolute form)
// and for https (a CONNECT tunnel): a peer behind it that floods, trickles or stops is ended within the
// bounds as a peer met straight is, and nothing of the request goes on through the proxy afterwards.
TEST(RequestLink, ThroughAProxyTheRequestsConnectionsKeepToTheRule) {
    const auto tls = loopbackTls();
    ASSERT_TRUE(tls) << "the openssl tool makes the test's certificate";
    struct Case {
        const char* name;
        MisbehavingPeer::Kind kind;
        bool tls;
        Ending ending;
    };
    for (const Case& c : {
             Case{"http, a head without end", MisbehavingPeer::FloodsAHeadLine, false, Ending::TooLarge},
             Case{"http, a body without end", MisbehavingPeer::FloodsTheBody, false, Ending::TooLarge},
             Case{"http, one byte at a time", MisbehavingPeer::Trickles, false, Ending::Slow},
             Case{"http, no answer", MisbehavingPeer::Stalls, false, Ending::Stalled},
             Case{"https, a head without end", MisbehavingPeer::FloodsAHeadLine, true, Ending::TooLarge},
             Case{"https, one byte at a time", MisbehavingPeer::Trickles, true, Ending::Slow},
             Case{"https, no answer", MisbehavingPeer::Stalls, true, Ending::Stalled},
         }) {
        SCOPED_TRACE(c.name);
        MisbehavingPeer peer(c.kind, c.tls ? tls : std::nullopt);
        // The proxy is another machine: its own connection to the peer must not be the request's. The
        // request names a port where nothing listens, which the proxy takes to the peer's.
        QUrl address(peer.baseURL());
        const quint16 peerPort = quint16(address.port());
        address.setPort(9);
        ForwardProxy proxy({.everyServerAt = peerPort});
        qputenv(c.tls ? "https_proxy" : "http_proxy", proxy.address());
        platform::WatchedNetworkAccess access(
            nullptr,
            {.windowMilliseconds = 500, .maximumAnswerBytes = 1024 * 1024, .maximumHeadBytes = 64 * 1024});
        access.setProxyFactory(new EnvironmentProxies);
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = access.get(QNetworkRequest(address));
        const bool finished = QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        ASSERT_TRUE(finished);
        EXPECT_LT(clock.elapsed(), 5000);
        // Qt sends a request again, three times at most, when its connection is cut mid-head.
        const int carried = c.tls ? proxy.tunnels.load() : proxy.forwarded.load();
        EXPECT_TRUE(carried >= 1 && carried <= 4) << carried << " through the proxy";
        expectEnding(reply, c.kind, peer, c.ending);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return peer.requests > 0 && peer.connectionsEnded == peer.requests; }, 5000))
            << "nothing goes on reading the peer through the proxy";
        reply->deleteLater();
    }
}

// A proxy that asks for credentials may close the connection as soon as it has a request without them,
// while its body still goes: what the proxy's address gives goes with a body's first send, to that proxy
// alone (a redirect to another origin, where the proxy might not be on the way, is not followed with
// them); a request without a body is asked first and then sent with them, and may follow a redirect to
// another origin (the helpdesk's address moves to https); nothing is made up when it gives none.
TEST(RequestLink, AProxysCredentialsGoWithTheFirstSendToItAlone) {
    struct Case {
        const char* name;
        bool credentials;
        bool redirects;
        bool body;
        QNetworkReply::NetworkError error;
        size_t exchanges = 1;
    };
    for (const Case& c : {
             Case{"given, a body", true, false, true, QNetworkReply::NoError},
             Case{"given, a redirect to another origin", true, true, true,
                  QNetworkReply::InsecureRedirectError},
             Case{"given, without a body, redirected to another origin", true, true, false,
                  QNetworkReply::NoError, 4},
             Case{"none given", false, false, false, QNetworkReply::ProxyAuthenticationRequiredError},
         }) {
        SCOPED_TRACE(c.name);
        HttpStandIn server([&](const HttpStandIn::Request& request) {
            if (c.redirects && request.path() != "/elsewhere")
                return HttpStandIn::Response{302, "", {{"Location", "http://127.0.0.1:10/elsewhere"}}};
            return HttpStandIn::Response{200, "taken", {}};
        });
        ForwardProxy proxy({.kind = ForwardProxy::Kind::AsksForCredentials,
                            .refusal = ForwardProxy::Refusal::Closes,
                            .everyServerAt = quint16(QUrl(server.baseURL()).port())});
        qputenv("http_proxy", proxy.address(c.credentials));
        platform::WatchedNetworkAccess access;
        access.setProxyFactory(new EnvironmentProxies);
        QNetworkRequest request(QUrl("http://127.0.0.1:9/upload"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        QNetworkReply* reply =
            c.body ? access.post(request, QByteArray(256 * 1024, 'x')) : access.get(request);
        const bool finished = QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
        qunsetenv("http_proxy");
        ASSERT_TRUE(finished);
        EXPECT_EQ(reply->error(), c.error) << reply->errorString().toStdString();
        const auto exchanges = proxy.exchanges();
        ASSERT_EQ(exchanges.size(), c.exchanges) << "one send, and no redirect followed";
        EXPECT_EQ(exchanges.back().refused, !c.credentials);
        EXPECT_EQ(exchanges.back().authorization.isEmpty(), !c.credentials);
        for (const auto& taken : server.requests)
            EXPECT_FALSE(taken.hasHeader("Proxy-Authorization"));
        reply->deleteLater();
    }
}
