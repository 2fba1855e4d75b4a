#include "streamdeck/drivers/QTRStreamDeckDeviceMini.h"

#include "platform/hid/HidTransport.h"
#include "streamdeck/drivers/QTRStreamDeckFirstGenerationReports.h"

QTRStreamDeckDeviceMini::QTRStreamDeckDeviceMini(std::shared_ptr<platform::HidTransport> transport,
                                                 uint32_t location)
    : QTRStreamDeckDevice(Mini, std::move(transport), location) {}

QString QTRStreamDeckDeviceMini::getSerialNumber() {
    return QTRStreamDeckFirstGenerationReports::serialFromReply(readFeatureWhileOpen(3, 17), 5, 12);
}

QByteArray QTRStreamDeckDeviceMini::bitmapBytes(const QImage& image) {
    const int width = image.width();
    const int height = image.height();
    QByteArray bytes(width * height * 3, '\0');
    char* out = bytes.data();
    for (int x = width - 1; x >= 0; --x) {
        for (int y = 0; y < height; ++y) {
            const QRgb pixel = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            *out++ = char(qBlue(pixel));
            *out++ = char(qGreen(pixel));
            *out++ = char(qRed(pixel));
        }
    }
    return bytes;
}

void QTRStreamDeckDeviceMini::drawImage(const QImage& image, int index) {
    if (!transport() || index < 0 || index >= numberOfKeys())
        return;
    writeImage(bitmapBytes(renderKeyImage(image, pixelDimensions())), index);
}

void QTRStreamDeckDeviceMini::writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex, int,
                                                          bool isLast) const {
    buffer[0] = 0x02;
    buffer[1] = 0x01;
    buffer[2] = char(partIndex & 0xFF);
    buffer[3] = 0x00;
    buffer[4] = isLast ? 0x01 : 0x00;
    buffer[5] = char(keyIndex + 1);
    if (partIndex == 0)
        QTRStreamDeckFirstGenerationReports::writeBitmapHeader(buffer + 16, 80, 80, 2835);
}

void QTRStreamDeckDeviceMini::setBrightness(double brightness) {
    QTRStreamDeckDevice::setBrightness(brightness);
    if (transport())
        transport()->sendFeature(QTRStreamDeckFirstGenerationReports::brightnessReport(brightness));
}

QString QTRStreamDeckDeviceMini::description() const {
    return QStringLiteral("Stream Deck Mini (%1)").arg(identity());
}
