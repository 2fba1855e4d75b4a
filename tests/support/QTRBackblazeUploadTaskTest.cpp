#include "B2StandIn.h"
#include "FixtureFiles.h"
#include "RunUntil.h"

#include "support/QTRBackblazeUploadTask.h"

#include "common/TestHome.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <tuple>

namespace {

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SystemLog::setHookForTesting([this](const QString& line) {
            std::lock_guard lock(logMutex);
            logLines.append(line);
        });
    }
    void TearDown() override {
        platform::SystemLog::setHookForTesting({});
        EXPECT_TRUE(server.problems.isEmpty()) << server.problems.join("\n").toStdString();
        for (const QString& line : logLines)
            for (const QByteArray& secret : {B2StandIn::ApplicationKey, B2StandIn::AccountToken,
                                             QByteArray("upload-token"), QByteArray("part-token")})
                EXPECT_FALSE(line.contains(QString(secret))) << line.toStdString();
    }

    QTRBackblazeSettings settings() const {
        return {server.baseURL(), QString(B2StandIn::ApplicationKey), QString(B2StandIn::BucketID)};
    }

    QString makeFile(const QString& name, qint64 size) { return writeFixtureArchive(home, name, size); }

    struct Outcome {
        int completions = 0;
        bool success = false;
        std::optional<QTRTaskError> error;
        std::vector<float> progress;
        bool progressOnMainThread = true;
    };

    // Runs one upload to its end; a second completion would show up in the count.
    Outcome upload(QTRBackblazeUploadTask& task, const QString& path,
                   const std::function<void()>& afterStart = {}, int boundMilliseconds = 30000) {
        Outcome outcome;
        QObject::connect(&task, &QTRBaseTask::taskProgressRatioChanged, &task, [&outcome](float ratio) {
            outcome.progress.push_back(ratio);
            outcome.progressOnMainThread &= QThread::currentThread() == qApp->thread();
        });
        task.uploadZippedFileAtPath(path, quint64(QFileInfo(path).size()),
                                    [&outcome](bool success, std::optional<QTRTaskError> error) {
                                        ++outcome.completions;
                                        outcome.success = success;
                                        outcome.error = error;
                                    });
        if (afterStart)
            afterStart();
        EXPECT_TRUE(runUntil([&] { return outcome.completions > 0; }, boundMilliseconds));
        runUntil([] { return false; }, 100); // late status changes, and any second completion
        QObject::disconnect(&task, &QTRBaseTask::taskProgressRatioChanged, &task, nullptr);
        return outcome;
    }

    std::vector<B2StandIn::Request> requestsTo(const QByteArray& prefix) const {
        std::vector<B2StandIn::Request> found;
        for (const auto& request : server.requests)
            if (request.path.startsWith(prefix))
                found.push_back(request);
        return found;
    }

    TestHome home;
    B2StandIn server;
    std::mutex logMutex;
    QStringList logLines;
};

QByteArray fileSHA1(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
}

} // namespace

TEST(UploadParts, Layout) {
    struct Case {
        quint64 size, partSize;
        std::vector<quint64> lengths;
    };
    const std::vector<Case> cases = {
        {17000000, 6000000, {6000000, 6000000, 5000000}},
        {250000000, 100000000, {100000000, 100000000, 50000000}},
        {204999999, 100000000, {100000000, 104999999}},
        {100000001, 100000000, {100000001}},
        {200000000, 100000000, {100000000, 100000000}},
        {3000000, 6000000, {3000000}},
        {1000, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<quint64> lengths;
        quint64 next = 0;
        for (const auto& range : QTRBackblazeUploadTask::partRanges(c.size, c.partSize)) {
            EXPECT_EQ(range.location, next);
            next += range.length;
            lengths.push_back(range.length);
        }
        EXPECT_EQ(lengths, c.lengths);
    }
}

TEST(UploadParts, FileNameHeaderAndChecksums) {
    EXPECT_EQ(QTRBackblazeUploadTask::encodedFileName("log 1,2.zip"), "log%201%2C2.zip");
    EXPECT_EQ(QTRBackblazeUploadTask::encodedFileName("é+$.zip"), "%C3%A9+$.zip");
    EXPECT_EQ(QTRBackblazeUploadPart::SHA1ChecksumForData("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    QTRBackblazeUploadTask task("Upload Task",
                                {"api.example.com", QString(58, 'k'), "0123456789abcdef01234567"});
    // A key longer than 57 bytes must still give a single header line.
    EXPECT_FALSE(task.authenticationHeader().contains('\n'));
    EXPECT_EQ(task.authorizeAccountRequest().url().toString(),
              "https://api.example.com/b2api/v2/b2_authorize_account");
}

TEST_F(UploadTest, AFileOfThePartSizeGoesInOnePiece) {
    server.recommendedPartSize = 1000000;
    const QString path = makeFile("log 1,2.zip", 1000000);
    QTRBackblazeUploadTask task("Upload Task", settings());
    const Outcome outcome = upload(task, path);

    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(task.taskStatus(), 2);
    EXPECT_EQ(task.taskStatusString(), "Done !");
    EXPECT_FALSE(task.taskRequiresProgress());
    EXPECT_FALSE(task.isLargeUpload());
    const auto uploads = requestsTo("/upload/file");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].header("X-Bz-File-Name"), "log%201%2C2.zip");
    EXPECT_EQ(server.receivedFileSHA1, fileSHA1(path));
    EXPECT_EQ(server.count("/b2api/v2/b2_start_large_file"), 0);
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_FLOAT_EQ(outcome.progress.back(), 1.0f);
    EXPECT_TRUE(outcome.progressOnMainThread);
}

TEST_F(UploadTest, OneByteMoreGoesAsALargeFileOfOnePart) {
    server.recommendedPartSize = 1000000;
    const QString path = makeFile("log 1,2.zip", 1000001);
    QTRBackblazeUploadTask task("Upload Task", settings());
    const Outcome outcome = upload(task, path);

    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(task.isLargeUpload());
    const auto start = requestsTo("/b2api/v2/b2_start_large_file");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(start[0].body).object().value("fileName"), "log 1,2.zip");
    const auto parts = requestsTo("/upload/part/");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].body.size(), 1000001);
    EXPECT_EQ(server.receivedPartSHA1.value(1), fileSHA1(path));
}

TEST_F(UploadTest, PartsAnsweredOutOfOrderAreFinishedInPartOrder) {
    const QString path = makeFile("archive.zip", 17000000);
    server.partDelayMilliseconds = {{1, 400}, {2, 200}, {3, 0}};
    QTRBackblazeUploadTask task("Upload Task", settings());
    const Outcome outcome = upload(task, path);

    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(task.taskStatusString(), "Done !");
    EXPECT_EQ(task.totalParts(), 3u);
    std::map<int, qsizetype> partSizes;
    for (const auto& part : requestsTo("/upload/part/"))
        partSizes[part.header("X-Bz-Part-Number").toInt()] = part.body.size();
    EXPECT_EQ(partSizes, (std::map<int, qsizetype>{{1, 6000000}, {2, 6000000}, {3, 5000000}}));
    const auto finish = requestsTo("/b2api/v2/b2_finish_large_file");
    ASSERT_EQ(finish.size(), 1u);
    const QJsonArray sums = QJsonDocument::fromJson(finish[0].body).object().value("partSha1Array").toArray();
    ASSERT_EQ(sums.size(), 3);
    for (const auto& part : task.partsBeingUploaded())
        EXPECT_EQ(sums[qsizetype(part->partNumber())].toString(), part->SHA1String());
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
    EXPECT_FLOAT_EQ(outcome.progress.back(), 1.0f);
    EXPECT_TRUE(outcome.progressOnMainThread);
}

TEST_F(UploadTest, APartRefusedFourTimesFailsAfterThreeRetries) {
    const QString path = makeFile("archive.zip", 12000000);
    server.intercept = [](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
        if (request.path.startsWith("/upload/part/") && request.header("X-Bz-Part-Number") == "2")
            return B2StandIn::Response{503,
                                       R"({"status":503,"code":"service_unavailable","message":"busy"})"};
        return std::nullopt;
    };
    QTRBackblazeUploadTask task("Upload Task", settings());
    task.setRetryDelayMilliseconds(20);
    const Outcome outcome = upload(task, path);

    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(task.taskStatus(), 3);
    EXPECT_EQ(task.taskStatusString(), "Error ! Some parts failed.");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "com.quintar.upload");
    EXPECT_EQ(outcome.error->code, 503);
    EXPECT_EQ(outcome.error->userInfo.value("code"), "service_unavailable");
    QStringList retries = logLines.filter("Retrying");
    // Each names what answered, and which way.
    const QString cause = ": HTTP status 503 (to 127.0.0.1)";
    EXPECT_EQ(retries,
              QStringList({"BackBlazeUploadTask: Error: Retrying upload for part 1, attempt 1" + cause,
                           "BackBlazeUploadTask: Error: Retrying upload for part 1, attempt 2" + cause,
                           "BackBlazeUploadTask: Error: Retrying upload for part 1, attempt 3" + cause}));
    EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 0);
}

TEST_F(UploadTest, FailuresEndWithStatusThreeAndOneCompletion) {
    struct Case {
        const char* name;
        qint64 fileSize;
        qint64 partSize;
        QByteArray refusedPath; // answered with `refusal`
        B2StandIn::Response refusal;
        bool keySet;
        QString statusText;
        bool expectError;
    };
    const std::vector<Case> cases = {
        {"non-JSON 500 on the one-piece upload",
         1000,
         1000000,
         "/upload/file",
         {500, "oops"},
         true,
         "Error !",
         false},
        {"JSON refusal of the one-piece upload",
         1000,
         1000000,
         "/upload/file",
         {400, R"({"status":400,"code":"bad_request","message":"bad"})"},
         true,
         "Error !",
         true},
        {"no file id", 3000000, 1000000, "/b2api/v2/b2_start_large_file", {200, "{}"}, true, "Error !", true},
        {"part size 0", 1000, 0, "", {}, true, "Error !", true},
        {"authorisation refused",
         1000,
         1000000,
         "/b2api/v2/b2_authorize_account",
         {401, "{}"},
         true,
         "Error !",
         false},
        {"no key set", 1000, 1000000, "", {}, false, "Error !", true},
        {"part address without its token",
         3000000,
         1000000,
         "/b2api/v2/b2_get_upload_part_url",
         {200, R"({"uploadUrl":"http://127.0.0.1:1/x"})"},
         true,
         "Error ! Some parts failed.",
         true},
        {"part address refused",
         3000000,
         1000000,
         "/b2api/v2/b2_get_upload_part_url",
         {500, "{}"},
         true,
         "Error !",
         false},
        {"finish refused",
         3000000,
         1000000,
         "/b2api/v2/b2_finish_large_file",
         {400, "{}"},
         true,
         "Error !",
         false},
        {"finish refused with the store's reason",
         3000000,
         1000000,
         "/b2api/v2/b2_finish_large_file",
         {500, R"({"status":500,"code":"internal_error","message":"Part 2 was not received."})"},
         true,
         "Error !",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        server.recommendedPartSize = c.partSize;
        server.intercept = [&c](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
            if (!c.refusedPath.isEmpty() && request.path == c.refusedPath)
                return c.refusal;
            return std::nullopt;
        };
        QTRBackblazeSettings taskSettings = settings();
        if (!c.keySet)
            taskSettings.applicationKey.clear();
        QTRBackblazeUploadTask task("Upload Task", taskSettings);
        const Outcome outcome = upload(task, makeFile("archive.zip", c.fileSize));
        EXPECT_EQ(outcome.completions, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(task.taskStatus(), 3);
        EXPECT_EQ(task.taskStatusString(), c.statusText);
        EXPECT_FALSE(task.taskRequiresProgress());
        EXPECT_EQ(bool(outcome.error), c.expectError);
        // The store's reason, where it gives one, is the error's text.
        const QJsonValue reason = QJsonDocument::fromJson(c.refusal.body).object().value("message");
        if (outcome.error && reason.isString())
            EXPECT_EQ(outcome.error->localizedDescription, reason.toString());
        if (!c.keySet)
            EXPECT_TRUE(server.requests.empty());
        // A large file that cannot be finished is cancelled, once.
        const int cancels = c.refusedPath == "/b2api/v2/b2_get_upload_part_url" ||
                                    c.refusedPath == "/b2api/v2/b2_finish_large_file"
                                ? 1
                                : 0;
        runUntil([&] { return server.count("/b2api/v2/b2_cancel_large_file") >= cancels; }, 10000);
        EXPECT_EQ(server.count("/b2api/v2/b2_cancel_large_file"), cancels);
    }
}

TEST_F(UploadTest, CancellingAOnePieceUpload) {
    server.intercept = [](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
        if (request.path == "/upload/file")
            return B2StandIn::Response{200, "{}", -1}; // never answers: only the cancel ends it
        return std::nullopt;
    };
    QTRBackblazeUploadTask task("Upload Task", settings());
    const Outcome outcome =
        upload(task, makeFile("archive.zip", 2000000), [&] { task.setShouldCancel(true); });
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(task.taskStatus(), 3);
    EXPECT_EQ(task.taskStatusString(), "Cancelled");
}

TEST_F(UploadTest, CancellingALargeUploadCancelsTheLargeFile) {
    server.recommendedPartSize = 1000000;
    server.intercept = [](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
        if (request.path.startsWith("/upload/part/"))
            return B2StandIn::Response{200, "{}", -1};
        return std::nullopt;
    };
    QTRBackblazeUploadTask task("Upload Task", settings());
    task.setRetryDelayMilliseconds(20);
    const Outcome outcome =
        upload(task, makeFile("archive.zip", 2500000), [&] { task.setShouldCancel(true); });
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(task.taskStatusString(), "Error ! Some parts failed.");
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain, "QNetworkReply");
    EXPECT_GE(server.count("/b2api/v2/b2_cancel_large_file"), 1);
    EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 0);
}

namespace {
struct StallCase {
    const char* name;
    QByteArray stalledPath;
    qint64 fileSize;
    int attempts; // the first and the retries
};
struct StalledUploadTest : UploadTest, ::testing::WithParamInterface<StallCase> {};
} // namespace

// A store that stops answering mid-request: the request fails once no byte has moved for the stall
// timeout, is retried as a part is, and the upload ends with the reason, once.
TEST_P(StalledUploadTest, FailsWithTheServerStoppedAnswering) {
    server.recommendedPartSize = 1000000;
    server.stallMidwayOnPathPrefix = GetParam().stalledPath;
    QTRBackblazeUploadTask task("Upload Task", settings());
    task.setRetryDelayMilliseconds(20);
    // The stop alone is judged: a line that moves at all is never too slow for a byte a second, however
    // slowly a loaded machine's store reads before it stops.
    task.setProgressRule({300, 1});
    const Outcome outcome = upload(task, makeFile("archive.zip", GetParam().fileSize));

    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.success);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->localizedDescription, "The support server stopped answering.");
    EXPECT_EQ(task.taskStatus(), 3);
    EXPECT_EQ(server.stalledRequests, GetParam().attempts);
    EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 0);
}

INSTANTIATE_TEST_SUITE_P(Upload, StalledUploadTest,
                         ::testing::Values(StallCase{"Authorisation", "/b2api/v2/b2_authorize_account", 2000,
                                                     1},
                                           StallCase{"OnePiece", "/upload/file", 900000, 1},
                                           StallCase{"Part", "/upload/part/", 2500000,
                                                     2 * (1 + QTRBackblazeUploadTask::MaximumRetries)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cancel ends an upload whose store has stopped answering, at once: the part is aborted, the large file
// is cancelled on the store, and the completion says it was cancelled.
TEST_F(UploadTest, CancelEndsAStalledLargeUploadAndCancelsTheLargeFile) {
    server.recommendedPartSize = 1000000;
    server.stallMidwayOnPathPrefix = "/upload/part/";
    QTRBackblazeUploadTask task("Upload Task", settings());
    const Outcome outcome = upload(task, makeFile("archive.zip", 2500000), [&] {
        EXPECT_TRUE(runUntil([&] { return server.stalledRequests > 0; }, 30000));
        task.cancel();
    });
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(QTRBackblazeUploadTask::isCancellation(outcome.error));
    EXPECT_EQ(task.taskStatusString(), "Cancelled");
    EXPECT_EQ(server.count("/b2api/v2/b2_cancel_large_file"), 1);
    EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 0);
}

namespace {
struct ProgressCase {
    const char* name;
    qint64 readBytesPerSecond; // a line shared by every connection to the store; 0: loopback speed
    QByteArray tricklePath;    // answered one byte every 100 ms
    qint64 fileSize;
    qint64 partSize; // 0: one piece
    RequestProgressRule rule;
    bool succeeds;
    int boundMilliseconds; // from the start to the completion
};
struct RequestProgressTest : UploadTest, ::testing::WithParamInterface<ProgressCase> {};
} // namespace

// Requests that share a line are judged on what the line delivers, together: any line at the minimum
// rate or above completes, however many parts share it, and the sheet shows no more than the store has
// taken. An answer that trickles, however often a byte comes, ends the request.
TEST_P(RequestProgressTest, ARequestFailsOnlyWhenItMovesTooLittleOverAWindow) {
    const ProgressCase& c = GetParam();
    if (c.readBytesPerSecond > 0)
        server.setReadBytesPerSecond(c.readBytesPerSecond);
    if (c.partSize > 0)
        server.recommendedPartSize = c.partSize;
    server.trickleOnPathPrefix = c.tricklePath;
    server.trickleMilliseconds = 100;
    QTRBackblazeUploadTask task("Upload Task", settings());
    task.setRetryDelayMilliseconds(20);
    task.setProgressRule(c.rule);
    const QString path = makeFile("archive.zip", c.fileSize);
    // What the sheet showed, against what the store had read by then.
    std::vector<std::pair<float, qint64>> shown;
    QObject::connect(&task, &QTRBaseTask::taskProgressRatioChanged, &task, [&](float ratio) {
        shown.push_back({ratio, server.bytesRead});
    });
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = upload(task, path, {}, c.boundMilliseconds + 10000);
    const qint64 took = clock.elapsed();

    EXPECT_EQ(outcome.completions, 1);
    EXPECT_EQ(outcome.success, c.succeeds)
        << (outcome.error ? outcome.error->localizedDescription.toStdString() : "");
    if (!c.succeeds) {
        // Something comes: the line is slow, not stopped.
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->localizedDescription.startsWith("The connection is too slow"))
            << outcome.error->localizedDescription.toStdString();
    } else {
        EXPECT_EQ(server.count("/upload/"), c.partSize > 0 ? c.fileSize / c.partSize : 1)
            << "no request was sent again";
        if (c.partSize == 0)
            EXPECT_EQ(server.receivedFileSHA1, fileSHA1(path));
    }
    if (c.readBytesPerSecond > 0 && c.partSize == 0) {
        // Bytes in the store's small buffers, and the request's head, are delivered but not yet read.
        bool midway = false;
        for (const auto& [ratio, read] : shown) {
            EXPECT_LE(qint64(ratio * float(c.fileSize)), read + 32 * 1024) << "shown " << ratio;
            midway |= ratio > 0.2f && ratio < 0.8f;
        }
        EXPECT_TRUE(midway) << "the sheet moved with the upload";
    }
    EXPECT_LT(took, c.boundMilliseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Upload, RequestProgressTest,
    ::testing::Values(
        // Ten to twenty seconds each at the shipped minimum rate, judged over windows of several seconds:
        // a slow reader's TCP window reopens in steps, and on a busy machine the stand-in reads late, which
        // a short window would take for stalls. Each part alone moves less than the minimum.
        ProgressCase{"TwentyPartsShareA64KiBLine", 64 * 1024, {}, 640000, 32000, {6000}, true, 40000},
        ProgressCase{"OnePieceThroughA16KiBLine", 16 * 1024, {}, 160000, 0, {6000}, true, 40000},
        ProgressCase{"OnePieceThroughA9KiBLine", 9 * 1024, {}, 180000, 0, {8000}, true, 60000},
        ProgressCase{"TricklingAuthorisationFails",
                     0,
                     "/b2api/v2/b2_authorize_account",
                     1000,
                     0,
                     {1000},
                     false,
                     20000},
        ProgressCase{"TricklingAnswerToTheUploadFails", 0, "/upload/file", 200000, 0, {1000}, false, 20000}),
    [](const auto& info) { return std::string(info.param.name); });

// The alert's figures never read as meeting the bound the rate failed: a rate just under the minimum
// shows under it (rounded to a tenth, both read 8.2 KB/s from 8150 to 8191 B/s).
TEST(SlowAlert, TheRateShownIsUnderTheMinimumShown) {
    const auto figures = [](const QString& text) {
        const QRegularExpressionMatch match =
            QRegularExpression(
                R"(moved ([0-9.]+) KB/s .* last ([0-9]+) seconds, and at least ([0-9.]+) KB/s)")
                .match(text);
        return std::tuple(match.captured(1).toDouble(), match.captured(2).toInt(),
                          match.captured(3).toDouble());
    };
    for (const qint64 minimum : {qint64(8192), qint64(8000), qint64(10240)})
        for (qint64 rate = std::max<qint64>(0, minimum - 200); rate < minimum; ++rate) {
            const QString text = StalledRequest::slowMessage({rate, 120000, minimum});
            const auto [shown, seconds, needed] = figures(text);
            ASSERT_LT(shown, needed) << text.toStdString();
            EXPECT_EQ(seconds, 120);
            EXPECT_LE(shown * 1000, double(rate) + 0.01) << text.toStdString();
            EXPECT_GE(needed * 1000, double(minimum) - 0.01) << text.toStdString();
        }
    EXPECT_EQ(StalledRequest::slowMessage({8191, 120000, 8192}),
              "The connection is too slow: it moved 8.1 KB/s on average over the last 120 seconds, and at "
              "least 8.2 KB/s is needed.");
    EXPECT_TRUE(StalledRequest::slowMessage({0, 120000, 8192}).contains("moved 0.0 KB/s"));
}

// A store that stops reading mid-part is noticed within a window of its last progress, and the parts
// are sent again on new connections; the sheet never shows more than the store took.
TEST_F(UploadTest, AStoreThatStopsReadingMidPartIsNoticedWithinAWindow) {
    server.setReadBytesPerSecond(64 * 1024);
    server.recommendedPartSize = 64000;
    QTRBackblazeUploadTask task("Upload Task", settings());
    task.setRetryDelayMilliseconds(20);
    task.setProgressRule({1000});
    std::vector<std::pair<float, qint64>> shown;
    QObject::connect(&task, &QTRBaseTask::taskProgressRatioChanged, &task, [&](float ratio) {
        shown.push_back({ratio, server.bytesRead});
    });
    const auto endedLines = [this] {
        std::lock_guard lock(logMutex);
        return logLines.filter("was ended").size();
    };
    qint64 noticedAfter = -1;
    const QString path = makeFile("archive.zip", 640000);
    const Outcome outcome = upload(task, path, [&] {
        ASSERT_TRUE(runUntil([&] { return server.bytesRead > 200000; }, 30000));
        server.stopReading();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(runUntil([&] { return endedLines() > 0; }, 30000));
        noticedAfter = clock.elapsed();
    });
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.success) << (outcome.error ? outcome.error->localizedDescription.toStdString() : "");
    EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 1);
    // A window, and the look that sees it.
    EXPECT_GE(noticedAfter, 0);
    EXPECT_LT(noticedAfter, 4000);
    // Ten connections, each with bytes in the store's buffers that it has not read.
    for (const auto& [ratio, read] : shown)
        if (ratio < 1.0f)
            EXPECT_LE(qint64(ratio * 640000.0f), read + 10 * 16 * 1024) << "shown " << ratio;
}

// Cancel ends a large upload at once: its completion, which lets the archive go, does not wait for the
// store's answer to the cancel of the large file, however slowly that answer comes.
TEST_F(UploadTest, CancelEndsALargeUploadAtOnceWhateverTheStoreAnswers) {
    server.recommendedPartSize = 1000000;
    server.stallMidwayOnPathPrefix = "/upload/part/";
    server.trickleOnPathPrefix = "/b2api/v2/b2_cancel_large_file";
    server.trickleMilliseconds = 100;
    QTRBackblazeUploadTask task("Upload Task", settings());
    QElapsedTimer clock;
    const Outcome outcome = upload(task, makeFile("archive.zip", 2500000), [&] {
        EXPECT_TRUE(runUntil([&] { return server.stalledRequests > 0; }, 30000));
        clock.start();
        task.cancel();
    });
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(QTRBackblazeUploadTask::isCancellation(outcome.error));
    EXPECT_TRUE(runUntil([&] { return server.count("/b2api/v2/b2_cancel_large_file") == 1; }, 10000));
}

// Cancel stops what the upload sends at once: its connections drop what they still hold instead of
// sending it all first, so that a slow line is free again for what shares it (a live stream).
TEST_F(UploadTest, CancelStopsWhatTheUploadSendsAtOnce) {
    server.setReadBytesPerSecond(64 * 1024);
    server.recommendedPartSize = 1000000;
    QTRBackblazeUploadTask task("Upload Task", settings());
    qint64 readAtCancel = 0;
    const Outcome outcome = upload(task, makeFile("archive.zip", 5000000), [&] {
        ASSERT_TRUE(runUntil([&] { return server.bytesRead > 300000; }, 30000));
        readAtCancel = server.bytesRead;
        task.cancel();
    });
    EXPECT_TRUE(QTRBackblazeUploadTask::isCancellation(outcome.error));
    runUntil([] { return false; }, 3000);
    // Five connections, each with the store's small buffers full: nothing comes from the sender's side.
    EXPECT_LT(server.bytesRead - readAtCancel, 5 * 12 * 1024) << "read after the cancel";
}

// A large file that can no longer be finished is cancelled on the store, so that its parts do not stay
// there; a part whose archive cannot be read any more fails with that reason, without retries.
TEST_F(UploadTest, AnUnfinishableLargeFileIsCancelledWithThePartsReason) {
    struct Case {
        const char* name;
        bool archiveGoes; // removed when the first part is refused, else every part is refused
        QString reason;
    };
    for (const Case& c : {Case{"every part refused", false, "busy"},
                          Case{"archive removed before a retry", true, "No such file or directory"}}) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        server.recommendedPartSize = 1000000;
        const QString path = makeFile("archive.zip", 2500000);
        server.intercept = [&](const B2StandIn::Request& request) -> std::optional<B2StandIn::Response> {
            if (!request.path.startsWith("/upload/part/"))
                return std::nullopt;
            if (c.archiveGoes)
                QFile::remove(path);
            return B2StandIn::Response{503,
                                       R"({"status":503,"code":"service_unavailable","message":"busy"})"};
        };
        QTRBackblazeUploadTask task("Upload Task", settings());
        task.setRetryDelayMilliseconds(20);
        const Outcome outcome = upload(task, path);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(task.taskStatusString(), "Error ! Some parts failed.");
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(outcome.error->localizedDescription.contains(c.reason))
            << outcome.error->localizedDescription.toStdString();
        EXPECT_TRUE(runUntil([&] { return server.count("/b2api/v2/b2_cancel_large_file") == 1; }, 10000));
        EXPECT_EQ(server.count("/b2api/v2/b2_finish_large_file"), 0);
        if (c.archiveGoes) // each part was sent once, and not again from a file that is gone
            EXPECT_EQ(server.count("/upload/part/"), 2);
    }
}

// One-off figures with the shipped rule (run by hand, with --gtest_also_run_disabled_tests): how long a
// store trickling one byte every 20 s keeps a request, how soon a store that stops reading mid-part is
// noticed, and how long a 100 MB upload of 20 parts through a shared 64 KiB/s line takes.
TEST_F(UploadTest, DISABLED_FiguresOfTheShippedRule) {
    const auto run = [this](QTRBackblazeUploadTask& task, const QString& path, const char* what,
                            const std::function<void()>& whileRunning = {}) {
        QElapsedTimer clock;
        clock.start();
        Outcome outcome;
        task.uploadZippedFileAtPath(path, quint64(QFileInfo(path).size()),
                                    [&](bool success, std::optional<QTRTaskError> e) {
                                        ++outcome.completions;
                                        outcome.success = success;
                                        outcome.error = e;
                                    });
        if (whileRunning)
            whileRunning();
        runUntil([&] { return outcome.completions > 0; }, 3600000);
        std::cout << what << ": " << (outcome.success ? "completed" : "failed") << " after "
                  << clock.elapsed() / 1000.0 << " s"
                  << (outcome.error ? ": " + outcome.error->localizedDescription.toStdString() : "") << "\n";
        return outcome;
    };
    {
        server.trickleOnPathPrefix = "/b2api/v2/b2_authorize_account";
        server.trickleMilliseconds = 20000;
        QTRBackblazeUploadTask task("Upload Task", settings());
        run(task, makeFile("small.zip", 1000), "trickling store");
        server.trickleOnPathPrefix.clear();
    }
    server.setReadBytesPerSecond(64 * 1024);
    server.recommendedPartSize = 5000000;
    {
        B2StandIn stopping;
        stopping.setReadBytesPerSecond(64 * 1024);
        stopping.recommendedPartSize = 5000000;
        QTRBackblazeUploadTask task("Upload Task", {stopping.baseURL(), QString(B2StandIn::ApplicationKey),
                                                    QString(B2StandIn::BucketID)});
        run(task, makeFile("stopping.zip", 10 * 1000 * 1000), "store that stops reading", [&] {
            runUntil([&] { return stopping.bytesRead > 1000000; }, 600000);
            stopping.stopReading();
            QElapsedTimer clock;
            clock.start();
            const auto ended = [this] {
                std::lock_guard lock(logMutex);
                return logLines.filter("was ended").size();
            };
            const qsizetype before = ended();
            runUntil([&] { return ended() > before; }, 600000);
            std::cout << "store that stops reading: noticed after " << clock.elapsed() / 1000.0 << " s\n";
        });
    }
    QTRBackblazeUploadTask task("Upload Task", settings());
    const Outcome outcome = run(task, makeFile("large.zip", 100 * 1000 * 1000), "100 MB at 64 KiB/s");
    EXPECT_TRUE(outcome.success);
}

TEST(UploadSettings, ReadFromTheCredentialsFileWhichOnlyTheUserMayRead) {
    TestHome home;
    const QString path = QTRBackblazeSettings::credentialsFilePath();
    EXPECT_TRUE(path.startsWith(home.path()));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[SupportUpload]\napplicationKey=id:key\nbucketId=0123\n");
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    const QTRBackblazeSettings settings = QTRBackblazeSettings::load();
    EXPECT_EQ(settings.apiAddress, "api.backblazeb2.com");
    EXPECT_EQ(settings.applicationKey, "id:key");
    EXPECT_EQ(settings.bucketID, "0123");
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
}
