/*
 * Runs the uploader against a local store and checks what its caller gets: a success flag, an
 * optional download link and an optional error. The fixture supplies settings that point at the
 * store and a recorder for the completion. A test starts an upload, turns the event loop until the
 * completion has come, and then compares the outcome with what the store received. The cases cover
 * a plain success, a name with reserved characters, paths that are no usable file, a refusal and
 * an unusable link base.
 */
#include "B2StandIn.h"
#include "FixtureFiles.h"
#include "RunUntil.h"

#include "support/BackblazeUploader.h"

#include "common/TestHome.h"

#include <gtest/gtest.h>

namespace {

class UploaderTest : public ::testing::Test {
protected:
    // Read from the running server, because its port is only known once it listens.
    QTRBackblazeSettings settings() const {
        return {server.baseURL(), QString(B2StandIn::ApplicationKey), QString(B2StandIn::BucketID)};
    }

    struct Outcome {
        // Counted, because a second completion would otherwise pass unseen behind the values of
        // the last one.
        int completions = 0;
        bool success = false;
        std::optional<QUrl> link;
        std::optional<QTRTaskError> error;
    };
    // The callback keeps a reference to outcome, which must therefore still exist when the
    // completion arrives.
    BackblazeUploader::Completion recordInto(Outcome& outcome) {
        return [&outcome](bool success, std::optional<QUrl> link, std::optional<QTRTaskError> error) {
            ++outcome.completions;
            outcome.success = success;
            outcome.link = link;
            outcome.error = error;
        };
    }

    TestHome home;
    B2StandIn server;
};

} // namespace

TEST_F(UploaderTest, UploadsAndAnswersTheDownloadLinkOfTheArchiveName) {
    const QString name = "251218-0905_Studio1_VelmoriaOmbrel_Ab3dE5gH9k.zip";
    const QString archive = writeFixtureFile(home, name, QByteArray(200000, 'z'));
    BackblazeUploader uploader("https://downloads.example/file/quintar-logs/", settings());
    // The progress of the listed upload, as the sheet would see it.
    std::vector<double> progress;
    int listedWhileRunning = 0;
    // A change that leaves the list empty offers no task to connect to and is passed over. Each
    // other change adds to the count and connects once more, so the expected count of one also
    // means that each progress value is recorded once.
    QObject::connect(&uploader, &BackblazeUploader::activeTasksChanged, &uploader, [&] {
        if (uploader.activeTasks().empty())
            return;
        ++listedWhileRunning;
        QObject::connect(uploader.activeTasks().front().get(),
                         &QTRBackblazeUploadTaskWrapper::progressChanged, &uploader,
                         [&](double value) { progress.push_back(value); });
    });
    Outcome outcome;
    uploader.upload(archive, recordInto(outcome));
    EXPECT_TRUE(uploader.activeTasks().empty()); // listed on the next turn of the main loop
    ASSERT_TRUE(runUntil([&] { return outcome.completions > 0; }, 20000));
    // Gives a second completion or a late change of the list time to show up before the counts are
    // checked.
    runUntil([] { return false; }, 50);

    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.success);
    ASSERT_TRUE(outcome.link);
    EXPECT_EQ(outcome.link->toString(), "https://downloads.example/file/quintar-logs/" + name);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(listedWhileRunning, 1);
    EXPECT_TRUE(uploader.activeTasks().empty());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(server.count("/upload/file"), 1);
    EXPECT_TRUE(server.problems.isEmpty()) << server.problems.join('\n').toStdString();
}

TEST_F(UploaderTest, TheLinkCarriesTheWholeNameWhateverItHolds) {
    // These characters have a meaning in a URL: % starts an escape, ? a query and # a fragment.
    // Put in unescaped, the name would be cut off at the #.
    const QString name = "251218-0905_50%#1?_VelmoriaOmbrel_Ab3dE5gH9k.zip";
    const QString archive = writeFixtureFile(home, name, "zip");
    BackblazeUploader uploader("https://downloads.example/file/quintar-logs/", settings());
    Outcome outcome;
    uploader.upload(archive, recordInto(outcome));
    ASSERT_TRUE(runUntil([&] { return outcome.completions > 0; }, 20000));
    ASSERT_TRUE(outcome.link);
    // path() returns the decoded form and so equals the plain name, while in the encoded form
    // below 50%#1? becomes 50%25%231%3F.
    EXPECT_EQ(outcome.link->path(), "/file/quintar-logs/" + name);
    EXPECT_FALSE(outcome.link->hasQuery());
    EXPECT_FALSE(outcome.link->hasFragment());
    EXPECT_EQ(
        outcome.link->toString(QUrl::FullyEncoded),
        "https://downloads.example/file/quintar-logs/251218-0905_50%25%231%3F_VelmoriaOmbrel_Ab3dE5gH9k.zip");
}

TEST_F(UploaderTest, AnArchiveThatCannotBeMeasuredFailsAtOnceAndSendsNothing) {
    BackblazeUploader uploader("https://downloads.example/file/quintar-logs/", settings());
    // The first path does not exist and the second is a directory.
    for (const QString& path : {home.filePath("gone.zip"), home.path()}) {
        SCOPED_TRACE(path.toStdString());
        Outcome outcome;
        uploader.upload(path, recordInto(outcome));
        // The event loop has not turned since the call, so this failure has to be reported from
        // within upload() itself.
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.link);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->domain, BackblazeUploader::FileErrorDomain);
        EXPECT_FALSE(outcome.error->localizedDescription.isEmpty());
    }
    // A wrongly started task would be listed, and its request sent, only in a later turn of the
    // loop.
    runUntil([] { return false; }, 50);
    EXPECT_TRUE(uploader.activeTasks().empty());
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(UploaderTest, RefusedUploadGivesTheTaskErrorAndABadBaseGivesNoLink) {
    const QString archive = writeFixtureFile(home, "logs.zip", "zip");
    {
        // Only the upload call is refused. An empty optional leaves the calls before it to the
        // store's own answers, so that the uploader gets this far.
        server.intercept = [](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
            if (request.path == "/upload/file")
                return B2StandIn::Response{400, R"({"status":400,"code":"bad_request","message":"refused"})"};
            return std::nullopt;
        };
        BackblazeUploader uploader("https://downloads.example/file/quintar-logs/", settings());
        Outcome outcome;
        uploader.upload(archive, recordInto(outcome));
        ASSERT_TRUE(runUntil([&] { return outcome.completions > 0; }, 20000));
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(outcome.link);
        ASSERT_TRUE(outcome.error);
        // Both values come from the body of the store's answer, so the caller sees the store's own
        // reason.
        EXPECT_EQ(outcome.error->code, 400);
        EXPECT_EQ(outcome.error->localizedDescription, "refused");
        EXPECT_TRUE(runUntil([&] { return uploader.activeTasks().empty(); }, 1000));
    }
    // The store accepts again, which leaves the base as the only thing wrong. The archive arrives,
    // but no link can be formed: success does not imply a link.
    server.intercept = {};
    BackblazeUploader uploader("not a base", settings());
    Outcome outcome;
    uploader.upload(archive, recordInto(outcome));
    ASSERT_TRUE(runUntil([&] { return outcome.completions > 0; }, 20000));
    EXPECT_TRUE(outcome.success);
    EXPECT_FALSE(outcome.link);
}
