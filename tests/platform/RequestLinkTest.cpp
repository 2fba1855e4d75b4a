#include "platform/RequestLink.h"
#include "platform/WatchedNetworkAccess.h"

#include "MisbehavingPeer.h"
#include "TestCertificate.h"

#include <QElapsedTimer>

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

// Every connection a request opens keeps to the rule, the ones its redirects open too: Qt follows a
// redirect to another port or host, or from http to https, on a connection of its own. A redirect to a
// peer that misbehaves ends the request within the bounds and lets go of that peer's connection; a
// redirect to a less safe address than the request allows is not followed.
TEST(RequestLink, EveryConnectionARedirectOpensKeepsToTheRule) {
    const auto& certificate = TestCertificate::loopback();
    ASSERT_TRUE(certificate) << "the openssl tool makes the test's certificate";
    const MisbehavingPeer::Tls tls{certificate->certificate, certificate->key};
    using Ending = platform::RequestLink::Ending;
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
        MisbehavingPeer target(c.kind, c.targetTls ? std::optional(tls) : std::nullopt);
        MisbehavingPeer redirector(MisbehavingPeer::Redirects,
                                   c.redirectorTls ? std::optional(tls) : std::nullopt, target.baseURL());
        platform::WatchedNetworkAccess access(
            nullptr,
            {.windowMilliseconds = 500, .maximumAnswerBytes = 1024 * 1024, .maximumHeadBytes = 64 * 1024});
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = access.get(QNetworkRequest(QUrl(redirector.baseURL())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        EXPECT_LT(clock.elapsed(), 5000);
        // A head flood the busy machine kept under the bound ended for its pace, as a slow peer does.
        if (c.kind == MisbehavingPeer::FloodsAHeadLine && c.ending == Ending::TooLarge &&
            target.bytesSent <= 64 * 1024)
            EXPECT_NE(platform::RequestLink::ending(reply), Ending::None);
        else
            EXPECT_EQ(platform::RequestLink::ending(reply), c.ending);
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
