#include "FixtureFiles.h"
#include "HttpStandIn.h"
#include "RunUntil.h"

#include "support/older/AmazonUploaderController.h"

#include <QMessageAuthenticationCode>

#include <gtest/gtest.h>

namespace {

const QString AccessKey = "AKIAIOSFODNN7EXAMPLE";
const QString SecretKey = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
constexpr qint64 Part = AmazonUploaderController::SegmentSize;

struct Recorder : AmazonUploaderControllerDelegate {
    QStringList events;
    QString address;
    qint64 lastWritten = 0;
    void amazonFileUploadedSuccessfully(const QString& objectAddress, const QUrl&,
                                        const QString& bucket) override {
        events << "uploaded " + bucket;
        address = objectAddress;
    }
    void amazonFileUploadError(const QString& description) override { events << "error " + description; }
    void amazonSegmentFileUploadError(const QString& description) override {
        events << "segment " + description;
    }
    void uploadDataReceived(qint64, qint64 written, qint64) override { lastWritten = written; }
    void cancelMultipartUploadSuccessfully() override { events << "aborted"; }
    void cancelUpload() override { events << "cancel"; }
};

// The object store: checks each request's signature against what it received.
class ObjectStoreTest : public ::testing::Test {
protected:
    HttpStandIn::Response answer(const HttpStandIn::Request& request) {
        const QString toSign = QString::fromLatin1(request.method) + "\n\n" + request.header("Content-Type") +
                               "\n" + request.header("Date") + "\n" + request.target;
        const QByteArray expected =
            "AWS " + AccessKey.toLatin1() + ":" +
            QMessageAuthenticationCode::hash(toSign.toUtf8(), SecretKey.toUtf8(), QCryptographicHash::Sha1)
                .toBase64();
        if (request.header("Authorization") != expected)
            problems << request.target + " signature";
        if (failPart && request.query().startsWith("partNumber=" + QByteArray::number(failPart))) {
            failPart = 0;
            return {500, "", {}};
        }
        if (request.query() == "uploads")
            return {200,
                    "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>UP-7</UploadId>"
                    "</InitiateMultipartUploadResult>",
                    {}};
        if (request.query().startsWith("partNumber="))
            return {200, "", {{"ETag", "\"etag" + request.query().split('&')[0].mid(11) + "\""}}};
        if (request.method == "DELETE")
            return {204, "", {}};
        return {200, "", {}};
    }
    ObjectStoreSettings settings() const {
        return {server.baseURL(), AccessKey, SecretKey, "quintar-support"};
    }
    QString makeFile(const QString& name, qint64 size) {
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            data[i] = char(i * 7 + i / 4096);
        return writeFixtureFile(home, name, data);
    }
    std::vector<HttpStandIn::Request> parts() const {
        std::vector<HttpStandIn::Request> found;
        for (const auto& request : server.requests)
            if (request.query().startsWith("partNumber="))
                found.push_back(request);
        return found;
    }

    TestHome home;
    QStringList problems;
    int failPart = 0;
    HttpStandIn server{[this](const HttpStandIn::Request& request) { return answer(request); }};
    Recorder recorder;
    AmazonUploaderController controller{&recorder, settings()};
};

} // namespace

TEST(ObjectStoreSigning, KnownAnswerAndStringsToSign) {
    const QString example = AmazonUploader::stringToSign("GET", "", "Tue, 27 Mar 2007 19:36:42 +0000",
                                                         "johnsmith/photos/puppy.jpg");
    EXPECT_EQ(example, "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg");
    EXPECT_EQ(AmazonUploader::signature(example, SecretKey), "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
    EXPECT_EQ(AmazonUploader::dateHeader(QDateTime(QDate(2007, 3, 7), QTime(9, 6, 2), Qt::UTC)),
              "Wed, 7 Mar 2007 09:06:02 +0000");
    EXPECT_EQ(AmazonUploader::encodedObjectPath("quintar-support", "files/Ann Lee/a#b.zip"),
              "quintar-support/files/Ann%20Lee/a%23b.zip");
}

TEST_F(ObjectStoreTest, LargeFileGoesUpInNumberedPartsAndIsCompleted) {
    const QString path = makeFile("logs 1.zip", 2 * Part + Part / 2);
    controller.uploadFileToAmazon(path, "logs/");
    EXPECT_EQ(controller.amazonUploadType(), 1);
    ASSERT_TRUE(runUntil([&] { return !recorder.events.isEmpty(); }, 30000));
    EXPECT_EQ(recorder.events, QStringList{"uploaded quintar-support"});
    EXPECT_EQ(recorder.address, server.baseURL() + "/quintar-support/logs/logs%201.zip");
    EXPECT_EQ(recorder.lastWritten, 2 * Part + Part / 2);
    ASSERT_EQ(server.requests.front().target, "/quintar-support/logs/logs%201.zip?uploads");
    EXPECT_EQ(server.requests.front().method, "POST");
    const auto sent = parts();
    ASSERT_EQ(sent.size(), 3u);
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].query(), "partNumber=" + QByteArray::number(i + 1) + "&uploadId=UP-7");
        EXPECT_EQ(sent[i].header("Content-Size"), "10485760");
        EXPECT_EQ(sent[i].body, file.read(Part));
    }
    const HttpStandIn::Request& complete = server.requests.back();
    EXPECT_EQ(complete.query(), "uploadId=UP-7");
    EXPECT_EQ(complete.body,
              "<CompleteMultipartUpload>\n<Part>\n<PartNumber>1</PartNumber>\n<ETag>\"etag1\"</ETag>\n"
              "</Part>\n<Part>\n<PartNumber>2</PartNumber>\n<ETag>\"etag2\"</ETag>\n</Part>\n<Part>\n"
              "<PartNumber>3</PartNumber>\n<ETag>\"etag3\"</ETag>\n</Part>\n</CompleteMultipartUpload>");
    EXPECT_TRUE(controller.amazonUploader().multipartSegmentEtags().isEmpty());
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(ObjectStoreTest, SizeAtThePartSizeIsMultipartJustBelowIsOnePut) {
    controller.uploadFileToAmazon(makeFile("small.zip", Part - 1), "files/Studio/");
    EXPECT_EQ(controller.amazonUploadType(), 0);
    ASSERT_TRUE(runUntil([&] { return !recorder.events.isEmpty(); }, 30000));
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].method, "PUT");
    EXPECT_EQ(server.requests[0].target, "/quintar-support/files/Studio/small.zip");
    EXPECT_EQ(server.requests[0].header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(server.requests[0].body.size(), Part - 1);
    EXPECT_EQ(recorder.address, server.baseURL() + "/quintar-support/files/Studio/small.zip");

    recorder.events.clear();
    server.requests.clear();
    controller.uploadFileToAmazon(makeFile("exact.zip", Part), "logs/");
    EXPECT_EQ(controller.amazonUploadType(), 1);
    ASSERT_TRUE(runUntil([&] { return !recorder.events.isEmpty(); }, 30000));
    const auto sent = parts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body.size(), 0);
    EXPECT_EQ(recorder.events, QStringList{"uploaded quintar-support"});
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(ObjectStoreTest, FailedPartStopsAndResumeSendsItFromItsOffset) {
    failPart = 3;
    const QString path = makeFile("big.zip", 3 * Part - 100);
    controller.uploadFileToAmazon(path, "logs/");
    ASSERT_TRUE(runUntil([&] { return !recorder.events.isEmpty(); }, 30000));
    EXPECT_EQ(recorder.events, QStringList{"segment internal server error"});
    runUntil([] { return false; }, 50);
    EXPECT_EQ(parts().size(), 3u);
    recorder.events.clear();
    controller.resumeMultiPartUpload();
    ASSERT_TRUE(runUntil([&] { return !recorder.events.isEmpty(); }, 30000));
    EXPECT_EQ(recorder.events, QStringList{"uploaded quintar-support"});
    const auto sent = parts();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(sent[3].query().startsWith("partNumber=3&"));
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    file.seek(2 * Part);
    EXPECT_EQ(sent[3].body, file.readAll());
}

TEST_F(ObjectStoreTest, AbortsAreReportedAsTheUploadKindWants) {
    controller.uploadFileToAmazon(makeFile("big.zip", 2 * Part), "logs/");
    ASSERT_TRUE(runUntil([&] { return !parts().empty(); }, 30000));
    controller.abortAmazonUpload();
    ASSERT_TRUE(runUntil([&] { return recorder.events.contains("aborted"); }, 30000));
    const auto del = std::find_if(server.requests.begin(), server.requests.end(),
                                  [](const auto& request) { return request.method == "DELETE"; });
    ASSERT_NE(del, server.requests.end());
    EXPECT_EQ(del->target, "/quintar-support/logs/big.zip?uploadId=UP-7");
    EXPECT_FALSE(del->hasHeader("Content-Type")); // signed with an empty content-type line
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();

    recorder.events.clear();
    controller.uploadFileToAmazon(makeFile("small.zip", 1000), "logs/");
    controller.abortAmazonUpload();
    runUntil([] { return false; }, 200);
    EXPECT_EQ(recorder.events, QStringList{"cancel"});

    // Without credentials nothing is sent or reported.
    Recorder quiet;
    AmazonUploaderController unconfigured(&quiet, ObjectStoreSettings{server.baseURL(), "", "", "b"});
    const size_t before = server.requests.size();
    unconfigured.uploadFileToAmazon(makeFile("c.zip", 10), "logs/");
    runUntil([] { return false; }, 100);
    EXPECT_EQ(server.requests.size(), before);
    EXPECT_TRUE(quiet.events.isEmpty());
}

// An object store that takes the request and never answers: the upload fails after the stall timeout, with
// the reason, for a single PUT and for the start of a multipart upload.
TEST_F(ObjectStoreTest, AStoreThatStopsAnsweringFailsTheUploadWithTheReason) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const ObjectStoreSettings stalled{QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()),
                                      AccessKey, SecretKey, "quintar-support"};
    const struct {
        qint64 size;
        const char* heard;
    } cases[] = {{1000, "segment The support server stopped answering."},
                 {2 * Part, "error The support server stopped answering."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Recorder heard;
        AmazonUploaderController uploads(&heard, stalled);
        uploads.amazonUploader().setStallTimeoutMilliseconds(300);
        uploads.uploadFileToAmazon(makeFile("stalled.zip", c.size), "logs/");
        ASSERT_TRUE(runUntil([&] { return !heard.events.isEmpty(); }, 10000));
        EXPECT_EQ(heard.events, QStringList{c.heard});
    }
}
