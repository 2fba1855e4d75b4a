/*
 * Draws key images by sending uncompressed bitmaps to the keypad in numbered output reports.
 * drawImage renders the picture at the key's size, bitmapBytes turns it into raw pixels, and
 * writeImage cuts those into parts, each behind a header from writeFillImageCommandHeader. Serial
 * number and brightness travel as feature reports instead. Without a transport, drawing and
 * brightness send nothing.
 */
#include "streamdeck/drivers/QTRStreamDeckDeviceClassic.h"

#include "platform/hid/HidTransport.h"
#include "streamdeck/drivers/QTRStreamDeckFirstGenerationReports.h"

#include <cstring>

namespace {
// Pixel bytes in part 0; later parts use all the space after their header. A 72 by 72 image has
// 15552 bytes, so 7803 remain after part 0.
constexpr int kFirstPartPixelBytes = 7749;
}

QTRStreamDeckDeviceClassic::QTRStreamDeckDeviceClassic(std::shared_ptr<platform::HidTransport> transport,
                                                       uint32_t location)
    : QTRStreamDeckDevice(Classic, std::move(transport), location) {}

QTRStreamDeckDeviceClassic::QTRStreamDeckDeviceClassic(int type,
                                                       std::shared_ptr<platform::HidTransport> transport,
                                                       uint32_t location)
    : QTRStreamDeckDevice(type, std::move(transport), location) {}

QString QTRStreamDeckDeviceClassic::getSerialNumber() {
    return QTRStreamDeckFirstGenerationReports::serialFromReply(readFeatureWhileOpen(3, 17), 5, 12);
}

// Writes blue, green, red per pixel, with each row reversed from right to left. The image must
// have 32-bit pixels, as rows are read as QRgb. No row padding is added; at 72 pixels a row is 216
// bytes, already a multiple of four.
QByteArray QTRStreamDeckDeviceClassic::bitmapBytes(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    QByteArray bytes(width * height * 3, '\0');
    char* out = bytes.data();
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = width - 1; x >= 0; --x) {
            *out++ = char(qBlue(row[x]));
            *out++ = char(qGreen(row[x]));
            *out++ = char(qRed(row[x]));
        }
    }
    return bytes;
}

void QTRStreamDeckDeviceClassic::drawImage(const QImage& image, int index) {
    if (!transport() || index < 0 || index >= numberOfKeys())
        return;
    writeImage(bitmapBytes(renderKeyImage(image, pixelDimensions())), index);
}

void QTRStreamDeckDeviceClassic::writeImage(const QByteArray& data, int index) {
    if (data.isEmpty() || index < 0 || index >= numberOfKeys() || !transport())
        return;
    // The index counts from 0 here, while convertedKeyIndex takes positions from 1.
    const int deviceKey = keyConversionTable[size_t(index)];
    QByteArray buffer(pageBufferSize(), '\0');
    int offset = 0;
    for (int part = 0; offset < data.size(); ++part) {
        const int header = commandHeaderSizeWithPartIndex(part);
        const int room = part == 0 ? kFirstPartPixelBytes : pageBufferSize() - header;
        const int length = qMin(room, int(data.size()) - offset);
        // Clears the previous part, so a short last part is followed by zeros.
        buffer.fill('\0');
        writeFillImageCommandHeader(buffer.data(), deviceKey, part, length, offset + length == data.size());
        std::memcpy(buffer.data() + header, data.constData() + offset, size_t(length));
        transport()->writeOutput(buffer);
        offset += length;
    }
}

void QTRStreamDeckDeviceClassic::writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex, int,
                                                             bool isLast) const {
    buffer[0] = 0x02;
    buffer[1] = 0x01;
    // Parts and keys are numbered from 1 in the report: part 0 is sent as 1.
    buffer[2] = char(partIndex + 1);
    buffer[3] = 0x00;
    buffer[4] = isLast ? 0x01 : 0x00;
    buffer[5] = char(keyIndex + 1);
    // Only the first part carries the bitmap header, placed after the 16 bytes of command header.
    if (partIndex == 0)
        QTRStreamDeckFirstGenerationReports::writeBitmapHeader(buffer + 16, 72, 72, 3780);
}

// Position 1 reads table entry 0; positions outside the table give -1.
int QTRStreamDeckDeviceClassic::convertedKeyIndex(int position) const {
    if (position < 1 || position > int(keyConversionTable.size()))
        return -1;
    return keyConversionTable[size_t(position - 1)];
}

void QTRStreamDeckDeviceClassic::setBrightness(double brightness) {
    QTRStreamDeckDevice::setBrightness(brightness);
    if (transport())
        transport()->sendFeature(QTRStreamDeckFirstGenerationReports::brightnessReport(brightness));
}

QString QTRStreamDeckDeviceClassic::description() const {
    return QStringLiteral("Stream Deck Classic (%1)").arg(identity());
}
