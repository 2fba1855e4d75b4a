/*
 * Drives the JPEG-based deck drivers over a fake transport and checks the exact bytes they send
 * and the events they raise. The parameterized tests draw an image, join its reports back into a
 * JPEG with reassemble, read the frame header with frameOf, then decode the picture to see how it
 * was scaled and turned. Later tests cover the report splitter alone, the Neo's strip and touch
 * lines, and the Studio's encoding, reset and input reports. Reports pile up in the transport, so
 * a test clears the records before a second step whose reports it checks alone.
 */
#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include "streamdeck/drivers/QTRStreamDeckDeviceNeo.h"
#include "streamdeck/drivers/QTRStreamDeckDeviceStudioUSB.h"
#include "streamdeck/drivers/QTRStreamDeckJpegReports.h"

#include <gtest/gtest.h>

using namespace streamdecktest;

namespace {

// One row of the parameter table. factoryType is what the fixture is built with and reportedType
// what deviceType() must answer; they differ for ClassicV2, which reports Classic. turned means
// the picture is sent rotated by 180 degrees. The %1 in description takes the serial number.
struct JpegModel {
    const char* name;
    int factoryType;
    int reportedType;
    QSize keySize;
    bool turned;
    QString description;
};

const JpegModel kModels[] = {
    {"ClassicV2",
     QTRStreamDeckDevice::ClassicV2,
     QTRStreamDeckDevice::Classic,
     {72, 72},
     true,
     "Stream Deck Classic (%1)"},
    {"XL", QTRStreamDeckDevice::XL, QTRStreamDeckDevice::XL, {96, 96}, true, "Stream Deck XL (%1)"},
    {"Neo", QTRStreamDeckDevice::Neo, QTRStreamDeckDevice::Neo, {96, 96}, true, "Stream Deck Neo (%1)"},
    {"Studio",
     QTRStreamDeckDevice::Studio,
     QTRStreamDeckDevice::Studio,
     {144, 112},
     false,
     "Stream Deck Studio USB (%1)"},
};

// The JPEG file of one image from its reports, checking each header on the way.
QByteArray reassemble(const QList<QByteArray>& reports, char command, int key) {
    QByteArray jpeg;
    for (int part = 0; part < reports.size(); ++part) {
        const QByteArray& report = reports[part];
        EXPECT_EQ(report.size(), 1024);
        EXPECT_EQ(report[0], 0x02);
        EXPECT_EQ(report[1], command);
        EXPECT_EQ(report[2], char(key));
        EXPECT_EQ(report[3], char(part == reports.size() - 1 ? 1 : 0)) << "part " << part;
        // The length is little-endian: a full part of 1016 bytes is F8 03. The casts matter where
        // char is signed, since F8 would otherwise widen to -8 and spoil the sum.
        const int length = uint8_t(report[4]) | (uint8_t(report[5]) << 8);
        EXPECT_EQ(uint8_t(report[6]) | (uint8_t(report[7]) << 8), part);
        jpeg += report.mid(8, length);
        EXPECT_EQ(report.mid(8 + length), QByteArray(1024 - 8 - length, '\0')) << "zero tail";
    }
    return jpeg;
}

// The SOF0 segment of a JPEG file: precision, height, width and the components' sampling bytes.
struct Frame {
    bool baseline = false;
    int height = 0;
    int width = 0;
    QList<uint8_t> sampling;
};

// Walks the JPEG segments from offset 2, just past the start-of-image marker, until a frame header
// turns up. If none does, the default Frame comes back with zero sizes and no sampling, which
// fails the callers' size checks.
Frame frameOf(const QByteArray& jpeg) {
    Frame frame;
    for (int at = 2; at + 4 < jpeg.size();) {
        if (uint8_t(jpeg[at]) != 0xFF)
            break;
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        const int length = (uint8_t(jpeg[at + 2]) << 8) | uint8_t(jpeg[at + 3]);
        // C4, C8 and CC lie inside the C0 to CF range but are not frame headers (C4 holds Huffman
        // tables), so they are stepped over. Other frame types are still parsed, with baseline
        // false, so a progressive file fails on that flag and not for lack of a frame.
        if (marker == 0xC0 ||
            (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) {
            frame.baseline = marker == 0xC0;
            frame.height = (uint8_t(jpeg[at + 5]) << 8) | uint8_t(jpeg[at + 6]);
            frame.width = (uint8_t(jpeg[at + 7]) << 8) | uint8_t(jpeg[at + 8]);
            const int components = uint8_t(jpeg[at + 9]);
            // Each component takes three bytes: id, sampling factors, quantization table number.
            // The first id is at offset 10, so the sampling bytes are at 11, 14 and 17.
            for (int c = 0; c < components; ++c)
                frame.sampling.append(uint8_t(jpeg[at + 11 + 3 * c]));
            return frame;
        }
        // The big-endian length counts its own two bytes but not the two marker bytes, hence the
        // extra 2.
        at += 2 + length;
    }
    return frame;
}

class JpegDriverTest : public ::testing::TestWithParam<JpegModel> {
protected:
    // As a fixture member it is built before the test body creates its DriverFixture and destroyed
    // after it.
    TestHome home;
};

TEST_P(JpegDriverTest, KeyImagesAreJpegOfTheKeySizeAndOrientation) {
    const JpegModel& m = GetParam();
    DriverFixture fixture(m.factoryType);
    EXPECT_EQ(fixture.device->deviceType(), m.reportedType);
    // A wide image: scaled to the key, not cropped.
    const QSize source(m.keySize.width() * 2, m.keySize.height());
    fixture.device->drawImage(quadrantImage(source, QPoint(0, 0)), 3);
    const QByteArray jpeg = reassemble(fixture.transport->outputReports(), 0x07, 3);
    const Frame frame = frameOf(jpeg);
    EXPECT_TRUE(frame.baseline);
    EXPECT_EQ(QSize(frame.width, frame.height), m.keySize);
    // The high four bits are the horizontal factor and the low four the vertical one, so 0x21 with
    // two 0x11 stores colour at half the horizontal resolution and full height.
    EXPECT_EQ(frame.sampling, QList<uint8_t>({0x21, 0x11, 0x11})) << "luminance 2 by 1";

    const QImage decoded = QImage::fromData(jpeg, "JPG");
    ASSERT_EQ(decoded.size(), m.keySize);
    // Both sample points lie four pixels in from their corners, away from blurred edges: on a 72
    // pixel key they are (4, 4) and (67, 67). Swapping them is exactly a turn by 180 degrees.
    const QPoint topLeft(4, 4);
    const QPoint bottomRight(m.keySize.width() - 5, m.keySize.height() - 5);
    // The source's top-left quadrant is red: turned models show it at the bottom right.
    EXPECT_TRUE(near(decoded.pixel(m.turned ? bottomRight : topLeft), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(decoded.pixel(m.turned ? topLeft : bottomRight), qRgb(255, 255, 255)));

    // A black key fits one report: part 0 with the last flag.
    fixture.transport->clearRecords();
    // A null image must still be uploaded, as a black key, and not skipped.
    fixture.device->drawImage(QImage(), 0);
    const auto black = fixture.transport->outputReports();
    ASSERT_EQ(black.size(), 1);
    const QImage blackKey = QImage::fromData(reassemble(black, 0x07, 0), "JPG");
    EXPECT_TRUE(near(blackKey.pixel(10, 10), qRgb(0, 0, 0), 8));

    fixture.transport->clearRecords();
    // Keys count from 0, so numberOfKeys() is the first index out of range.
    fixture.device->drawImage(QImage(), fixture.device->numberOfKeys());
    EXPECT_TRUE(fixture.transport->outputReports().isEmpty()) << "no key past the model's count";
}

TEST_P(JpegDriverTest, BrightnessAndSerialNumberReports) {
    const JpegModel& m = GetParam();
    // The reply carries more characters than belong to the serial number, so a wrong cut shows.
    // With the length byte 8, "CL12345678" must end as "CL123456"; without one, "ST1234567890ZZ"
    // must lose its "ZZ". There the 'x' would read as a length of 120.
    QByteArray reply(32, '\0');
    reply[0] = 6;
    if (m.factoryType == QTRStreamDeckDevice::ClassicV2 || m.factoryType == QTRStreamDeckDevice::Neo) {
        reply[1] = 8; // the length byte
        reply.replace(2, 10, "CL12345678");
    } else {
        reply[1] = 'x'; // no length byte: twelve characters from offset 2
        reply.replace(2, 14, "ST1234567890ZZ");
    }
    DriverFixture fixture(m.factoryType, reply, 6);
    const QString serial =
        m.factoryType == QTRStreamDeckDevice::ClassicV2 || m.factoryType == QTRStreamDeckDevice::Neo
            ? "CL123456"
            : "ST1234567890";
    EXPECT_EQ(fixture.device->serialNumber(), serial);
    EXPECT_EQ(fixture.device->description(), m.description.arg(serial));

    fixture.device->setBrightness(0.42);
    // 0.42 becomes 42 percent, 0x2A. The Neo's report is 17 bytes with its own prefix; the other
    // models send 32 bytes.
    QByteArray expected;
    if (m.factoryType == QTRStreamDeckDevice::Neo)
        expected = QByteArray("\x05\x55\xAA\xD1\x01\x2A", 6) + QByteArray(11, '\0');
    else
        expected = QByteArray("\x03\x08\x2A", 3) + QByteArray(29, '\0');
    EXPECT_EQ(fixture.transport->featureReports(), QList<QByteArray>{expected});
}

// The generator puts the model name into the test name. GoogleTest requires these names to be
// unique and made of plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Models, JpegDriverTest, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegReports, SplitIntoReports) {
    struct Case {
        int length;
        QList<int> parts;
    };
    // A report holds 1024 - 8 = 1016 bytes of JPEG, so the cases sit on both sides of that limit.
    // 10000 bytes make nine full parts (9144) and one of 856.
    const Case cases[] = {{1, {1}},
                          {1016, {1016}},
                          {1017, {1016, 1}},
                          {10000, {1016, 1016, 1016, 1016, 1016, 1016, 1016, 1016, 1016, 856}}};
    for (const Case& c : cases) {
        QByteArray jpeg(c.length, '\0');
        // The pattern makes a swapped or repeated part visible: part 0 starts with byte 1, part 1
        // with 1016 * 7 + 1 = 7113, which is 201 in one byte.
        for (int i = 0; i < c.length; ++i)
            jpeg[i] = char(i * 7 + 1);
        const auto reports = QTRStreamDeckJpegReports::imageReports(jpeg, 0x07, 5);
        ASSERT_EQ(reports.size(), c.parts.size()) << c.length;
        QList<int> lengths;
        for (const QByteArray& report : reports)
            lengths.append(uint8_t(report[4]) | (uint8_t(report[5]) << 8));
        EXPECT_EQ(lengths, c.parts) << c.length;
        EXPECT_EQ(reassemble(reports, 0x07, 5), jpeg);
    }
    // No data means no reports at all, not one empty report with the last flag.
    EXPECT_TRUE(QTRStreamDeckJpegReports::imageReports({}, 0x07, 0).isEmpty());
}

TEST(NeoDriver, StripAndTouchLines) {
    TestHome home;
    DriverFixture fixture(QTRStreamDeckDevice::Neo);
    auto* neo = static_cast<QTRStreamDeckDeviceNeo*>(fixture.device.get());

    neo->setTouchLineColor(QColor(255, 128, 0), 1);
    neo->setTouchLineColor(QColor(0, 0, 255), 0);
    // The explicit length is needed because the tail starts with a zero byte, where a plain C
    // string would end. Six bytes of head and 26 of tail make a 32 byte report.
    const QByteArray tail(
        "\x00\x00\x78\x73\xDB\x00\x00\x60\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x29\x05\x06\x01"
        "\x01\x00\x00\x00",
        26);
    EXPECT_EQ(fixture.transport->featureReports(),
              QList<QByteArray>({QByteArray("\x03\x06\x09\xFF\x80\x00", 6) + tail,
                                 QByteArray("\x03\x06\x08\x00\x00\xFF", 6) + tail}));

    fixture.transport->clearRecords();
    neo->drawLCDImage(quadrantImage(QTRStreamDeckDeviceNeo::lcdSize, QPoint(0, 0)));
    // The strip has its own command, 0x0B, and the byte that holds the key index for keys is 9
    // here.
    const QImage strip = QImage::fromData(reassemble(fixture.transport->outputReports(), 0x0B, 9), "JPG");
    ASSERT_EQ(strip.size(), QSize(248, 59));
    EXPECT_TRUE(near(strip.pixel(240, 52), qRgb(255, 0, 0))) << "turned like the keys";

    // Capturing redraws the keys, then sets both touch lines white and shows the logo on the strip.
    fixture.transport->close();
    fixture.transport->clearRecords();
    fixture.device->setShouldUseDevice(true);
    fixture.device->flushUploads();
    const auto records = fixture.transport->records();
    QList<QByteArray> features;
    int keyImages = 0;
    // The first feature and strip positions are kept but the last key position, so one comparison
    // proves that no key image follows a feature report. A feature or strip report that never came
    // stays at -1 and fails its comparison.
    int firstFeature = -1, lastKey = -1, firstStrip = -1;
    for (int i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        if (record.kind == platform::FakeHidTransport::Kind::Feature) {
            features.append(record.bytes);
            if (firstFeature < 0)
                firstFeature = i;
        } else if (record.kind == platform::FakeHidTransport::Kind::Output) {
            if (record.bytes[1] == 0x07) {
                ++keyImages;
                lastKey = i;
            } else if (record.bytes[1] == 0x0B && firstStrip < 0) {
                firstStrip = i;
            }
        }
    }
    EXPECT_EQ(keyImages, 10) << "ten black keys of one report each";
    EXPECT_EQ(features, QList<QByteArray>({QByteArray("\x03\x06\x08\xFF\xFF\xFF", 6) + tail,
                                           QByteArray("\x03\x06\x09\xFF\xFF\xFF", 6) + tail}));
    EXPECT_GT(firstFeature, lastKey);
    // Without a logo image there may be no strip upload, so its order is checked only when one
    // loads.
    if (!QTRStreamDeckDeviceNeo::logoImage().isNull())
        EXPECT_GT(firstStrip, firstFeature);
}

TEST(StudioDriver, EncodesUprightWithTheAskedSampling) {
    const QImage source = quadrantImage(QSize(144, 112), QPoint(0, 0));
    const QByteArray jpeg = QTRStreamDeckDeviceStudioUSB::jpegDataFromImage(source, 95);
    const Frame frame = frameOf(jpeg);
    EXPECT_TRUE(frame.baseline);
    EXPECT_EQ(QSize(frame.width, frame.height), QSize(144, 112));
    EXPECT_EQ(frame.sampling, QList<uint8_t>({0x21, 0x11, 0x11}));
    const QImage decoded = QImage::fromData(jpeg, "JPG");
    // Red at the left and green at the right of the top edge rule out a half turn and mirroring
    // either way.
    EXPECT_TRUE(near(decoded.pixel(5, 5), qRgb(255, 0, 0)));
    EXPECT_TRUE(near(decoded.pixel(140, 5), qRgb(0, 255, 0)));
}

TEST(StudioDriver, ResetReport) {
    TestHome home;
    DriverFixture fixture(QTRStreamDeckDevice::Studio);
    static_cast<QTRStreamDeckDeviceStudioUSB*>(fixture.device.get())->reset();
    EXPECT_EQ(fixture.transport->featureReports(),
              QList<QByteArray>{QByteArray("\x03\x02", 2) + QByteArray(30, '\0')});
}

TEST(StudioDriver, KeysAndEncodersKeepTheirOwnState) {
    TestHome home;
    DriverFixture fixture(QTRStreamDeckDevice::Studio);
    struct Recorder : QTRStreamDeckDeviceDelegate {
        QStringList events;
        void keyAtIndex(int index, bool pressed, QTRStreamDeckDevice*) override {
            events.append(QStringLiteral("key %1 %2").arg(index).arg(pressed ? "down" : "up"));
        }
        void stepperAtIndexRotatedBy(int index, int amount, QTRStreamDeckDevice*) override {
            events.append(QStringLiteral("rotate %1 %2").arg(index).arg(amount));
        }
        void stepperAtIndexPushed(int index, bool pushed, QTRStreamDeckDevice*) override {
            events.append(QStringLiteral("push %1 %2").arg(index).arg(pushed ? "yes" : "no"));
        }
        std::shared_ptr<QTRStreamDeckActionPage> actionPageWithName(const QString&, int) const override {
            return nullptr;
        }
    } recorder;
    fixture.device->setDelegate(&recorder);
    fixture.device->setShouldUseDevice(true);

    // Builds a key report: the key count in byte 2, then one byte per key from offset 4. The count
    // can be overridden to make a report the driver must ignore.
    const auto keys = [](std::initializer_list<int> down, int count = 0x20) {
        QByteArray report(72, '\0');
        report[0] = 1;
        report[2] = char(count);
        for (int key : down)
            report[4 + key] = 1;
        return report;
    };
    // Builds an encoder report, told from a key report by the 3 in byte 1. Byte 4 is the kind, 0
    // for pushes and 1 for rotations, and the values of the first two encoders follow.
    const auto encoders = [](int kind, int first, int second) {
        QByteArray report(72, '\0');
        report[0] = 1;
        report[1] = 3;
        report[2] = 3;
        report[4] = char(kind);
        report[5] = char(first);
        report[6] = char(second);
        return report;
    };
    struct Step {
        QByteArray report;
        QStringList events;
    };
    // Keys 0 and 5 are already down when this is sent, so only the byte for index 40 is new and no
    // event may follow.
    QByteArray beyond = keys({0, 5});
    beyond[4 + 40] = 1; // inside the 72 bytes, but no key
    // The steps share one device, so their order matters: each expects only the changes against
    // the state left before it. The wrong counts 31 and 33 must leave no state, or the third step
    // would be silent. Likewise kind 7 must not clear the pushes, or the next step would also
    // report "push 1 yes". The last step is silent because key 0 has stayed down through the
    // encoder reports.
    const Step steps[] = {
        {keys({0, 5}, 31), {}},
        {keys({0, 5}, 33), {}},
        {keys({0, 5}), {"key 0 down", "key 5 down"}},
        {beyond, {}},
        {encoders(1, 0, 1), {"rotate 1 1"}},
        {encoders(1, 0xFF, 0), {"rotate 0 255"}},
        {keys({}), {"key 0 up", "key 5 up"}},
        // After a rotation report, a press of key 0 is still a change.
        {encoders(1, 1, 0), {"rotate 0 1"}},
        {keys({0}), {"key 0 down"}},
        {encoders(0, 1, 0), {"push 0 yes"}},
        {encoders(0, 1, 0), {}},
        // A rotation between push and release loses no release.
        {encoders(1, 2, 0), {"rotate 0 2"}},
        {encoders(0, 0, 0), {"push 0 no"}},
        {encoders(1, 1, 1), {"rotate 0 1", "rotate 1 1"}},
        {encoders(0, 1, 1), {"push 0 yes", "push 1 yes"}},
        {encoders(7, 0, 0), {}},
        {encoders(0, 0, 1), {"push 0 no"}},
        {keys({0}), {}},
    };
    for (const Step& step : steps) {
        recorder.events.clear();
        fixture.device->deviceInputReport(step.report);
        EXPECT_EQ(recorder.events, step.events) << step.report.toHex().left(20).toStdString();
    }
    // recorder is declared after fixture and so destroyed first; detaching it keeps the device
    // from holding a dangling delegate during its own teardown.
    fixture.device->setDelegate(nullptr);
}

} // namespace
