/*
 * Checks the bytes that two keypad models, Classic and Mini, write for key images, brightness and
 * serial number requests, and how their key reports map to framework keys. Expected bytes are
 * built by hand from a Model, so the driver's own constants cannot hide a mistake. Key drawings
 * are recorded by a fake transport, compared with the layout by expectReportsOfOneKey, then joined
 * by pixelStream and turned back into a picture by imageFromStream. The last test sends a whole
 * page through the device instead of single drawing calls, and needs flushUploads before its
 * reports are read.
 */
#include "StreamDeckTestSupport.h"
#include "TestHome.h"

#include "streamdeck/drivers/QTRStreamDeckDeviceClassic.h"

#include <gtest/gtest.h>

using namespace streamdecktest;

namespace {

// Lowest byte first, whatever the host's byte order: 15606 is 0x3CF6 and becomes F6 3C 00 00.
QByteArray le32(uint32_t v) {
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
QByteArray le16(uint16_t v) {
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

// The bitmap header as the keypads expect it, field by field.
QByteArray bitmapHeader(int side, uint32_t fileSize, uint32_t imageSize, uint32_t resolution) {
    // The fields add up to 54 bytes, which is also the pixel data offset written in the fourth
    // field. The file size passed in must therefore be the image size plus 54.
    return QByteArray("BM") + le32(fileSize) + le32(0) + le32(54) + le32(40) + le32(side) + le32(side) +
           le16(1) + le16(24) + le32(0) + le32(imageSize) + le32(resolution) + le32(resolution) + le32(0) +
           le32(0);
}

struct Model {
    int type;
    int side;
    int reportSize;
    // One entry per report, so the list's length is also the number of reports expected for a key.
    // The entries must sum to side * side * 3.
    QList<int> payloads; // pixel bytes per report
    QByteArray header;   // the bitmap header
    // Offset in the pixel stream of pixel (x, y).
    std::function<int(int x, int y)> offsetOf;
};

// 7749 + 7803 = 15552 = 72 * 72 * 3. Both reports end their pixels at byte 7819, since the first
// also carries the 54 header bytes. Rows run top to bottom but are mirrored: pixel (0, 0) is the
// last of its row, at offset 71 * 3 = 213.
Model classic() {
    return {QTRStreamDeckDevice::Classic,
            72,
            8191,
            {7749, 7803},
            bitmapHeader(72, 15606, 15552, 3780),
            [](int x, int y) { return (72 * y + 71 - x) * 3; }};
}

// 954 + 18 * 1008 + 102 = 19200 = 80 * 80 * 3, in 20 reports. The image lies on its side: each run
// of 80 pixels in the stream is one column, the rightmost first. Pixel (79, 0) is at offset 0 and
// pixel (0, 0) at 80 * 79 * 3 = 18960.
Model mini() {
    QList<int> payloads{954};
    for (int i = 0; i < 18; ++i)
        payloads.append(1008);
    payloads.append(102);
    return {QTRStreamDeckDevice::Mini,
            80,
            1024,
            payloads,
            bitmapHeader(80, 19254, 19200, 2835),
            [](int x, int y) { return (80 * (79 - x) + y) * 3; }};
}

// Pixels start after the 16 byte report header, and in the first report after the 54 byte bitmap
// header too, hence 70. Reports beyond the model's list add nothing, because value() gives 0 for
// them.
QByteArray pixelStream(const QList<QByteArray>& reports, const Model& model) {
    QByteArray stream;
    for (int part = 0; part < reports.size(); ++part)
        stream += reports[part].mid(part == 0 ? 70 : 16, model.payloads.value(part));
    return stream;
}

// The key image back from the pixel stream, undoing the model's order.
QImage imageFromStream(const QByteArray& stream, const Model& model) {
    QImage image(model.side, model.side, QImage::Format_RGB32);
    for (int y = 0; y < model.side; ++y)
        for (int x = 0; x < model.side; ++x) {
            const int at = model.offsetOf(x, y);
            image.setPixel(x, y, qRgb(uint8_t(stream[at + 2]), uint8_t(stream[at + 1]), uint8_t(stream[at])));
        }
    return image;
}

void expectReportsOfOneKey(const QList<QByteArray>& reports, const Model& model, int deviceKey) {
    // The counts must agree before the loop indexes payloads by part. A failed ASSERT leaves only
    // this helper, not the test that called it.
    ASSERT_EQ(reports.size(), model.payloads.size());
    for (int part = 0; part < reports.size(); ++part) {
        SCOPED_TRACE(part);
        const QByteArray& report = reports[part];
        ASSERT_EQ(report.size(), model.reportSize);
        const bool last = part == reports.size() - 1;
        // Classic counts its parts from 1, Mini from 0. Byte 4 marks the last part, and byte 5
        // holds the device key plus one, so device key 4 is sent as 5.
        const char partByte = char(model.type == QTRStreamDeckDevice::Classic ? part + 1 : part);
        EXPECT_EQ(report.left(6),
                  QByteArray("\x02\x01", 2) + partByte + '\0' + char(last ? 1 : 0) + char(deviceKey + 1));
        EXPECT_EQ(report.mid(6, 10), QByteArray(10, '\0'));
        if (part == 0)
            EXPECT_EQ(report.mid(16, 54), model.header);
        // Reports keep their full size even when the pixels run out: the last Mini report ends its
        // pixels at 16 + 102 = 118 and the other 906 bytes must be zero. For a full Mini report
        // the tail is empty.
        const int end = (part == 0 ? 70 : 16) + model.payloads[part];
        EXPECT_EQ(report.mid(end), QByteArray(model.reportSize - end, '\0')) << "zero tail";
    }
}

class FirstGenerationDriverTest : public ::testing::TestWithParam<int> {
protected:
    Model model() const { return GetParam() == QTRStreamDeckDevice::Classic ? classic() : mini(); }
    TestHome home;
};

TEST_P(FirstGenerationDriverTest, KeyImageReportsAreByteExact) {
    const Model m = model();
    DriverFixture fixture(m.type);
    // Off the centre and off both diagonals, so a mirrored or turned image puts it elsewhere. Its
    // offset is (72 * 5 + 61) * 3 = 1263 on a Classic and (80 * 69 + 5) * 3 = 16575 on a Mini.
    const QPoint marked(10, 5);
    fixture.device->drawImage(quadrantImage(QSize(m.side, m.side), marked), 0);
    const auto reports = fixture.transport->outputReports();
    // Framework key 0 of a Classic is device key 4, top right of the keypad.
    const int deviceKey = m.type == QTRStreamDeckDevice::Classic ? 4 : 0;
    expectReportsOfOneKey(reports, m, deviceKey);

    const QByteArray stream = pixelStream(reports, m);
    ASSERT_EQ(stream.size(), m.side * m.side * 3);
    const int at = m.offsetOf(marked.x(), marked.y());
    EXPECT_EQ(stream.mid(at, 3), QByteArray("\x03\x02\x01", 3)) << "B, G, R of the marked pixel";
    const QImage back = imageFromStream(stream, m);
    // Four different corner colours tell every mirroring and rotation from the upright image.
    EXPECT_EQ(back.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(m.side - 1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(back.pixel(0, m.side - 1), qRgb(0, 0, 255));
    EXPECT_EQ(back.pixel(m.side - 1, m.side - 1), qRgb(255, 255, 255));
}

TEST_P(FirstGenerationDriverTest, BlackAndResizedKeys) {
    const Model m = model();
    DriverFixture fixture(m.type);
    // A null image blanks the key: the usual reports with the bitmap header are still sent, with
    // zero pixels.
    fixture.device->drawImage(QImage(), 1);
    auto reports = fixture.transport->outputReports();
    const int deviceKey = m.type == QTRStreamDeckDevice::Classic ? 3 : 1;
    expectReportsOfOneKey(reports, m, deviceKey);
    EXPECT_EQ(pixelStream(reports, m), QByteArray(m.side * m.side * 3, '\0'));

    fixture.transport->clearRecords();
    // Three by two, unlike the square key. The coloured bottom right corner below shows that the
    // image is stretched to fill, with no black bars left.
    QImage big(m.side * 3, m.side * 2, QImage::Format_RGB32);
    big.fill(qRgb(10, 200, 30));
    fixture.device->drawImage(big, 1);
    reports = fixture.transport->outputReports();
    expectReportsOfOneKey(reports, m, deviceKey);
    const QImage back = imageFromStream(pixelStream(reports, m), m);
    EXPECT_EQ(back.pixel(m.side / 2, m.side / 2), qRgb(10, 200, 30));
    EXPECT_EQ(back.pixel(m.side - 1, m.side - 1), qRgb(10, 200, 30)) << "scaled to fill the key";

    // Keys the model does not have draw nothing.
    fixture.transport->clearRecords();
    // Keys count from 0, so the number of keys is the first index out of range.
    fixture.device->drawImage(big, fixture.device->numberOfKeys());
    EXPECT_TRUE(fixture.transport->outputReports().isEmpty());
}

TEST_P(FirstGenerationDriverTest, BrightnessAndSerialNumberReports) {
    const Model m = model();
    struct Case {
        double brightness;
        char percent;
    };
    // The percentage is cut off, not rounded (0.999 gives 99), and kept within 0 to 100. A new
    // fixture for each case leaves exactly one feature report to compare.
    for (const Case c : {Case{0.5, 50}, Case{0.999, 99}, Case{1.7, 100}, Case{-0.2, 0}}) {
        DriverFixture fixture(m.type);
        fixture.device->setBrightness(c.brightness);
        const QByteArray expected = QByteArray("\x05\x55\xAA\xD1\x01", 5) + c.percent + QByteArray(11, '\0');
        EXPECT_EQ(fixture.transport->featureReports(), QList<QByteArray>{expected}) << c.brightness;
    }

    struct SerialCase {
        QByteArray text;
        QString serial;
    };
    // The serial number ends at a zero byte, and trailing control characters and spaces are
    // dropped. The explicit length of 7 keeps the bytes after the zero in the test data.
    for (const SerialCase& c :
         {SerialCase{"AL12K1A01234", "AL12K1A01234"}, SerialCase{QByteArray("AB12\0ZZ", 7), "AB12"},
          SerialCase{"CD34\x01\x7F  ", "CD34"}}) {
        DriverFixture fixture(m.type, classicSerialReply(c.text));
        EXPECT_EQ(fixture.device->serialNumber(), c.serial);
        EXPECT_EQ(fixture.device->description(),
                  QString::fromLatin1(m.type == QTRStreamDeckDevice::Classic ? "Stream Deck Classic (%1)"
                                                                             : "Stream Deck Mini (%1)")
                      .arg(c.serial));
        EXPECT_FALSE(fixture.transport->openCount() > 2) << "opened for the read, then closed";
    }
    // A short reply is read only as far as it goes.
    auto transport = std::make_shared<platform::FakeHidTransport>();
    // The text begins at byte 5, so this 7 byte reply has room for two characters only.
    transport->setFeatureReply(3, QByteArray("\x03\0\0\0\0XY", 7));
    auto device = QTRStreamDeckDevice::deviceWithType(m.type, transport, 1);
    EXPECT_EQ(device->serialNumber(), "XY");
    EXPECT_FALSE(transport->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Models, FirstGenerationDriverTest,
                         ::testing::Values(int(QTRStreamDeckDevice::Classic), int(QTRStreamDeckDevice::Mini)),
                         [](const auto& info) { return info.param == 1 ? "Classic" : "Mini"; });

TEST(FirstGenerationInput, KeyNumbering) {
    TestHome home;
    struct Recorder : QTRStreamDeckDeviceDelegate {
        QList<int> keys;
        void keyAtIndex(int index, bool pressed, QTRStreamDeckDevice*) override {
            // Presses alone are recorded, so the list is the order in which keys went down.
            if (pressed)
                keys.append(index);
        }
        void stepperAtIndexRotatedBy(int, int, QTRStreamDeckDevice*) override {}
        void stepperAtIndexPushed(int, bool, QTRStreamDeckDevice*) override {}
        std::shared_ptr<QTRStreamDeckActionPage> actionPageWithName(const QString&, int) const override {
            return nullptr;
        }
    };
    for (int type : {int(QTRStreamDeckDevice::Classic), int(QTRStreamDeckDevice::Mini)}) {
        DriverFixture fixture(type);
        Recorder recorder;
        fixture.device->setDelegate(&recorder);
        fixture.device->setShouldUseDevice(true);
        // Byte 0 is the report number and byte n the state of device key n - 1. With all bytes
        // set, the recorded order is the key mapping itself: on a Classic, byte 1 is device key 0,
        // which is framework key 4, as each row of five is reversed.
        QByteArray report(16, '\0');
        report[0] = 1;
        for (int n = 1; n < 16; ++n)
            report[n] = 1;
        fixture.device->deviceInputReport(report);
        if (type == QTRStreamDeckDevice::Classic)
            EXPECT_EQ(recorder.keys, QList<int>({4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 14, 13, 12, 11, 10}));
        else
            EXPECT_EQ(recorder.keys, QList<int>({0, 1, 2, 3, 4, 5})) << "bytes 7 to 15 are no keys";
        // The recorder is destroyed before the fixture, which was declared first, so the device
        // must let go of it here.
        fixture.device->setDelegate(nullptr);
    }
}

} // namespace

namespace {

// A full page through capture: every framework key reaches its device key, upright and unmirrored.
TEST(FirstGenerationPage, AFullPageIsDrawnInKeyOrder) {
    TestHome home;
    const Model m = classic();
    DriverFixture fixture(QTRStreamDeckDevice::Classic);
    fixture.transport->close();
    auto page = std::make_shared<QTRStreamDeckActionPage>();
    page->setDeviceType(QTRStreamDeckDevice::Classic);
    page->setDisplayName("Full");
    QList<std::shared_ptr<QTRStreamDeckAction>> actions;
    QList<QImage> images;
    for (int k = 0; k < 15; ++k) {
        // The marked pixel and its colour both depend on k, so no two images are equal and a
        // swapped key shows. The red value reaches 14 * 16 = 224, within a byte.
        QImage image = quadrantImage(QSize(72, 72), QPoint(k, 70 - k), qRgb(k * 16, 7, 200));
        auto action = std::make_shared<QTRStreamDeckAction>();
        action->setCustomEnabledImage(image);
        action->setStatus(QTRStreamDeckAction::Enabled);
        actions.append(action);
        images.append(image);
    }
    page->setActions(actions);
    fixture.device->setActionPage(page);
    // Uploads caused by setting the page are finished and their records cleared, so that the
    // reports counted below come from setShouldUseDevice alone.
    fixture.device->flushUploads();
    fixture.transport->clearRecords();
    fixture.device->setShouldUseDevice(true);
    fixture.device->flushUploads();

    const auto reports = fixture.transport->outputReports();
    ASSERT_EQ(reports.size(), 30);
    QList<int> order;
    // A key takes two reports, so 15 keys make the 30 asserted above.
    for (int first = 0; first < reports.size(); first += 2) {
        const int deviceKey = uint8_t(reports[first][5]) - 1;
        // The table gives the device key for a framework key; its inverse is found by position.
        // Device key 4 is the table's first value, so it yields framework key 0.
        const int key = int(std::find(QTRStreamDeckDeviceClassic::keyConversionTable.begin(),
                                      QTRStreamDeckDeviceClassic::keyConversionTable.end(), deviceKey) -
                            QTRStreamDeckDeviceClassic::keyConversionTable.begin());
        order.append(key);
        expectReportsOfOneKey(reports.mid(first, 2), m, deviceKey);
        const QImage back = imageFromStream(pixelStream(reports.mid(first, 2), m), m);
        // Image comparison takes the pixel format into account, so the source is brought to the
        // format of the rebuilt image.
        EXPECT_EQ(back, images.value(key).convertToFormat(QImage::Format_RGB32)) << "key " << key;
    }
    EXPECT_EQ(order, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
}

} // namespace
