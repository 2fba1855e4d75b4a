/*
 * Checks how a version text is parsed and ordered, which release is announced for a given running
 * version, and how the request for the release list is made. The tests build up in that order:
 * versions alone, then the decision from a status and a body, then a whole check. A whole check
 * takes its fetcher from outside, so one test answers at once from memory while the last goes over
 * real connections to peers that misbehave. The last test also collects log lines through a
 * process-wide hook, which it has to remove again.
 */
#include "app/ReleaseNotesCheck.h"
#include "app/QuintarVersion.h"

#include "common/MisbehavingPeer.h"
#include "platform/SystemLog.h"

#include <QElapsedTimer>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Wraps entries as the service's answer. The caller writes the commas between entries, and empty
// input gives a valid answer with an empty list.
QByteArray results(const QByteArray& entries) {
    return "{\"results\": [" + entries + "]}";
}

} // namespace

TEST(QuintarVersionTest, ParsesAndOrdersReleasesAndBetas) {
    const QuintarVersion beta = QuintarVersion::fromString("2.3.1b5");
    EXPECT_EQ(beta.major(), 2);
    EXPECT_EQ(beta.minor(), 3);
    EXPECT_EQ(beta.patch(), 1);
    EXPECT_EQ(beta.betaNumber(), 5);
    EXPECT_TRUE(beta.isBeta());
    // A beta number may follow the minor directly; the patch that is left out then counts as 0.
    const QuintarVersion minorBeta = QuintarVersion::fromString("2.4b1");
    EXPECT_EQ(minorBeta.minor(), 4);
    EXPECT_EQ(minorBeta.patch(), 0);
    EXPECT_EQ(minorBeta.betaNumber(), 1);
    // Text that is no version gives 0 instead of failing.
    EXPECT_EQ(QuintarVersion::fromString("x.y").major(), 0);

    struct Case {
        const char* held;
        const char* candidate;
        const char* kept;
    };
    // Pairs appear in both directions where the order of arguments could matter. A release beats
    // its own betas, 2.10 beats 2.9 because parts compare as numbers, and for equals such as 2.3
    // and 2.3.0 the held one stays, which the kept text reveals.
    for (const Case& c : {Case{"2.3.1b5", "2.3.2b1", "2.3.2b1"}, Case{"2.3.2b1", "2.3.1b5", "2.3.2b1"},
                          Case{"2.3.1b5", "2.3.1", "2.3.1"}, Case{"2.3.1", "2.3.1b5", "2.3.1"},
                          Case{"2.3.1b4", "2.3.1b5", "2.3.1b5"}, Case{"2.3", "2.3.0", "2.3"},
                          Case{"3.0", "2.9.9", "3.0"}, Case{"2.10", "2.9", "2.10"}}) {
        const QuintarVersion held = QuintarVersion::fromString(c.held);
        const QuintarVersion candidate = QuintarVersion::fromString(c.candidate);
        EXPECT_EQ(QuintarVersion::newer(held, candidate).text(), c.kept) << c.held << " vs " << c.candidate;
    }
}

TEST(ReleaseNotesCheckTest, DecidesWhatToAnnounce) {
    // One body serves two kinds of user: a running release is offered 2.3.2 and not the higher
    // 2.4b1, while a running beta is offered 2.4b1.
    const QByteArray both = results(R"({"version": "2.3.2", "min_os_version": ""}, {"version": "2.4b1"})");
    struct Case {
        const char* running;
        QByteArray body;
        int status;
        const char* title; // empty: nothing announced
        bool major;
    };
    // Besides plain answers, the rows cover a failed status, cut-off JSON, a wrong outer shape and
    // a list with bad entries. In that list 7, "3.0" and the numeric version 3 are passed over,
    // and 2.4 is still announced although its minimum system is a number instead of text.
    for (const Case& c : {
             Case{"2.3.1", both, 200, "Version 2.3.2 is now available!", false},
             Case{"2.3.1b4", both, 200, "Version 2.4b1 is now available!", false},
             Case{"2.3.2", both, 200, "", false},
             Case{"2.3.1", results(R"({"version": "3.0"})"), 200, "Version 3.0 is now available!", true},
             Case{"2.3.1", results(R"({"version": "3.0", "min_os_version": "12"})"), 200,
                  "Version 3.0 is now available!", true},
             Case{"2.3.1", both, 404, "", false},
             Case{"2.3.1", both, 0, "", false},
             Case{"2.3.1", "{\"results\": [", 200, "", false},
             Case{"2.3.1", "[1, 2]", 200, "", false},
             Case{"2.3.1", R"({"results": {"version": "3.0"}})", 200, "", false},
             Case{"2.3.1", results(R"(7, "3.0", {"version": 3}, {"version": "2.4", "min_os_version": 14})"),
                  200, "Version 2.4 is now available!", false},
             Case{"2.3.1", results(""), 200, "", false},
         }) {
        const auto announcement =
            ReleaseNotesCheck::decide(QuintarVersion::fromString(c.running), c.status, c.body);
        const std::string context = std::string(c.running) + " " + c.body.toStdString();
        if (QByteArray(c.title).isEmpty()) {
            EXPECT_FALSE(announcement.has_value()) << context;
            continue;
        }
        // Stops the test here, because the lines below read through the optional.
        ASSERT_TRUE(announcement.has_value()) << context;
        EXPECT_EQ(announcement->title, c.title) << context;
        // The message opens this way when the first number rises, as from 2.3.1 to 3.0, but not
        // from 2.3.1 to 2.4.
        EXPECT_EQ(announcement->message.startsWith("It's a major version upgrade."), c.major) << context;
    }
}

TEST(ReleaseNotesCheckTest, TheMinimumSystemFilterAppliesOnlyWithASystemBucket) {
    const QByteArray body = results(R"({"version": "2.5", "min_os_version": " 12.1 "}, {"version": "2.4"})");
    const QuintarVersion running = QuintarVersion::fromString("2.3");
    // 1100 is below the minimum of 12.1, so 2.5 drops out and 2.4 is the best left; 1201 meets it.
    // The spaces around 12.1 in the body must not defeat the comparison. Without the last argument
    // the minimum is ignored.
    EXPECT_EQ(ReleaseNotesCheck::decide(running, 200, body, 1100)->title, "Version 2.4 is now available!");
    EXPECT_EQ(ReleaseNotesCheck::decide(running, 200, body, 1201)->title, "Version 2.5 is now available!");
    EXPECT_EQ(ReleaseNotesCheck::decide(running, 200, body)->title, "Version 2.5 is now available!");
}

TEST(ReleaseNotesCheckTest, AsksTheServiceForTheProductThroughTheFetcher) {
    QList<QNetworkRequest> requests;
    QStringList announced;
    // Answers inside the call, so the request and the announcement can be checked as soon as the
    // check returns, with no event loop.
    const auto fetcher = [&](const QNetworkRequest& request, ReleaseNotesCheck::Completion completion) {
        requests << request;
        completion(200, results(R"({"version": "1.1"})"));
    };
    const auto announce = [&](const ReleaseNotesCheck::Announcement& a) { announced << a.title; };
    ReleaseNotesCheck::check(QuintarVersion::fromString("1.0"), "ZUVK", QUrl("https://example.test"),
                             announce, fetcher);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].url().path(), "/support/release-notes/");
    // The product code goes out in lower case, though it was given in capitals.
    EXPECT_EQ(QUrlQuery(requests[0].url()).queryItemValue("product"), "zuvk");
    EXPECT_EQ(requests[0].rawHeader("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(announced, QStringList({"Version 1.1 is now available!"}));

    // The count is still 1 from the check above, so a request from one of these three calls would
    // raise it.
    ReleaseNotesCheck::check(QuintarVersion::fromString("1.0"), "????", QUrl("https://example.test"),
                             announce, fetcher);
    ReleaseNotesCheck::check(QuintarVersion::fromString("1.0"), "", QUrl("https://example.test"), announce,
                             fetcher);
    ReleaseNotesCheck::check(QuintarVersion::fromString("1.0"), "ZUVK", QUrl(), announce, fetcher);
    EXPECT_EQ(requests.size(), 1) << "no code or no address: no request";
}

// A portal or proxy that floods, floods a head line, trickles or stalls ends the check within a window
// or two, with one technical line, nothing announced and its connection closed, also when the service
// redirects to it; what the check keeps stays within its bound.
TEST(ReleaseNotesCheckTest, ABrokenPeerEndsTheCheckWithinItsBounds) {
    struct Case {
        const char* name;
        MisbehavingPeer::Kind kind;
        const char* line;
        bool redirected = false;
    };
    // Guards the collected lines, so a line logged on another thread cannot collide with the test
    // reading them.
    std::mutex mutex;
    QStringList lines;
    platform::SystemLog::setHookForTesting([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    });
    // The expected lines quote these values: 256 * 1024 is the 262144 bytes, and the window is the
    // 1000 ms. Change them together.
    const platform::RequestRule rule{.windowMilliseconds = 1000, .maximumAnswerBytes = 256 * 1024};
    for (const Case& c :
         {Case{"body without end", MisbehavingPeer::FloodsTheBody, "larger than 262144 bytes"},
          Case{"head line without end", MisbehavingPeer::FloodsAHeadLine, "larger than 262144 bytes"},
          Case{"one byte at a time", MisbehavingPeer::Trickles, "Fewer than 16384 bytes"},
          // A peer that took the whole request and never answers is the peer's wait, not the line's.
          Case{"no answer", MisbehavingPeer::Stalls, "No answer came in 1000 ms"},
          Case{"redirected to a head line without end", MisbehavingPeer::FloodsAHeadLine,
               "larger than 262144 bytes", true}}) {
        SCOPED_TRACE(c.name);
        {
            // The hook stays in place across cases, so the previous case's lines must go before
            // this one counts its own.
            std::lock_guard lock(mutex);
            lines.clear();
        }
        MisbehavingPeer peer(c.kind);
        // Built in each case but asked only in the redirected one, where it sends the check on to
        // the peer.
        MisbehavingPeer service(MisbehavingPeer::Redirects, std::nullopt, peer.baseURL());
        int completions = 0;
        int status = -1;
        QStringList announced;
        const ReleaseNotesCheck::Fetcher network = ReleaseNotesCheck::networkFetcher(rule);
        // Sits between the check and the real network to count completions and note the status
        // before passing both on. The completion is captured by copy because the answer arrives
        // after this call has returned.
        const auto fetcher = [&](const QNetworkRequest& request, ReleaseNotesCheck::Completion completion) {
            network(request, [&, completion](int answerStatus, const QByteArray& body) {
                ++completions;
                status = answerStatus;
                completion(answerStatus, body);
            });
        };
        QElapsedTimer clock;
        clock.start();
        ReleaseNotesCheck::check(
            QuintarVersion::fromString("1.0"), "ZUVK",
            QUrl(c.redirected ? service.baseURL() : peer.baseURL()),
            [&](const ReleaseNotesCheck::Announcement& a) { announced << a.title; }, fetcher);
        // Runs the event loop the network needs. The 20 seconds only keep a hung check from
        // blocking the test; the real limit is on the time taken, below.
        EXPECT_TRUE(QTest::qWaitFor([&] { return completions > 0; }, 20000));
        const qint64 took = clock.elapsed();
        // Gives a wrongly repeated completion time to arrive before the count is checked.
        QTest::qWait(50);
        EXPECT_EQ(completions, 1);
        // The status began as -1, so 0 shows that the failure was really reported.
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(announced.isEmpty());
        EXPECT_LT(took, 5000) << "a window, and the look that sees it";
        // The connection ends too: nothing goes on reading the peer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.connectionsEnded == peer.requests; }, 5000));
        // Taken after the last wait: the hook locks the same mutex, so holding it while events run
        // could block the logging.
        std::lock_guard lock(mutex);
        EXPECT_EQ(lines.filter("was ended").size(), 1) << lines.join("\n").toStdString();
        // A flood the busy machine kept under the bound ended for its pace, as a slow peer does.
        const bool floodReachedTheBound =
            c.kind != MisbehavingPeer::FloodsAHeadLine || peer.bytesSent > rule.maximumHeadBytes;
        if (floodReachedTheBound)
            EXPECT_EQ(lines.filter(c.line).size(), 1) << lines.join("\n").toStdString();
        else
            EXPECT_EQ(lines.filter(c.line).size() + lines.filter("Nothing moved on the link").size() +
                          lines.filter("No answer came").size() + lines.filter("Fewer than").size(),
                      1)
                << lines.join("\n").toStdString();
    }
    // The hook refers to this test's own list and mutex, so it must not outlive them.
    platform::SystemLog::setHookForTesting({});
}
