#include "streamdeck/drivers/QTRStreamDeckDeviceNeo.h"

#include "platform/hid/HidTransport.h"
#include "streamdeck/drivers/QTRStreamDeckFirstGenerationReports.h"
#include "streamdeck/drivers/QTRStreamDeckJpegReports.h"

#include <cstring>

QTRStreamDeckDeviceNeo::QTRStreamDeckDeviceNeo(std::shared_ptr<platform::HidTransport> transport,
                                               uint32_t location)
    : QTRStreamDeckJpegDevice(Neo, std::move(transport), location) {}

QString QTRStreamDeckDeviceNeo::getSerialNumber() {
    return QTRStreamDeckJpegReports::serialWithLengthByte(readFeatureWhileOpen(6, 32));
}

void QTRStreamDeckDeviceNeo::setBrightness(double brightness) {
    QTRStreamDeckDevice::setBrightness(brightness);
    if (transport())
        transport()->sendFeature(QTRStreamDeckFirstGenerationReports::brightnessReport(brightness));
}

QByteArray QTRStreamDeckDeviceNeo::touchLineReport(const QColor& color, int index) {
    static const unsigned char tail[] = {0x00, 0x00, 0x78, 0x73, 0xDB, 0x00, 0x00, 0x60, 0x00,
                                         0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0x29, 0x05, 0x06, 0x01, 0x01, 0x00, 0x00, 0x00};
    QByteArray report(32, '\0');
    report[0] = 0x03;
    report[1] = 0x06;
    report[2] = index == 1 ? 0x09 : 0x08;
    const QColor rgb = color.toRgb();
    report[3] = char(int(qBound(0.0, rgb.redF(), 1.0) * 255.0));
    report[4] = char(int(qBound(0.0, rgb.greenF(), 1.0) * 255.0));
    report[5] = char(int(qBound(0.0, rgb.blueF(), 1.0) * 255.0));
    std::memcpy(report.data() + 6, tail, sizeof tail);
    return report;
}

void QTRStreamDeckDeviceNeo::setTouchLineColor(const QColor& color, int index) {
    if (transport())
        transport()->sendFeature(touchLineReport(color, index));
}

void QTRStreamDeckDeviceNeo::drawLCDImage(const QImage& image) {
    if (!transport())
        return;
    writeLCDImage(QTRStreamDeckJpegReports::keyImageJpeg(image, lcdSize, true));
}

void QTRStreamDeckDeviceNeo::writeLCDImage(const QByteArray& data) {
    QTRStreamDeckJpegReports::sendImage(transport(), data, QTRStreamDeckJpegReports::lcdImageCommand,
                                        lcdKeyIndex);
}

QImage QTRStreamDeckDeviceNeo::logoImage() {
    return QImage(QStringLiteral(":/QTRStreamDeck/SDQuintarLogo.png"));
}

void QTRStreamDeckDeviceNeo::updateLCD() {
    runOnUploadQueue([this] {
        setTouchLineColor(Qt::white, 0);
        setTouchLineColor(Qt::white, 1);
        const QImage logo = logoImage();
        if (!logo.isNull())
            drawLCDImage(logo);
    });
}

QString QTRStreamDeckDeviceNeo::description() const {
    return QStringLiteral("Stream Deck Neo (%1)").arg(identity());
}
