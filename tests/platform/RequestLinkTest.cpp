#include "platform/RequestLink.h"
#include "platform/WatchedNetworkAccess.h"

#include "MisbehavingPeer.h"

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
    EXPECT_EQ(platform::RequestLink::ending(reply), platform::RequestLink::Ending::Stalled);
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
