#include "streamdeck/drivers/QTRStreamDeckDeviceClassicV2.h"

#include "platform/hid/HidTransport.h"
#include "streamdeck/drivers/QTRStreamDeckJpegReports.h"

QTRStreamDeckDeviceClassicV2::QTRStreamDeckDeviceClassicV2(std::shared_ptr<platform::HidTransport> transport,
                                                           uint32_t location)
    : QTRStreamDeckDeviceClassic(Classic, std::move(transport), location) {}

QString QTRStreamDeckDeviceClassicV2::getSerialNumber() {
    return QTRStreamDeckJpegReports::serialWithLengthByte(readFeatureWhileOpen(6, 32));
}

void QTRStreamDeckDeviceClassicV2::drawImage(const QImage& image, int index) {
    if (!transport() || index < 0 || index >= numberOfKeys())
        return;
    writeImage(QTRStreamDeckJpegReports::keyImageJpeg(image, pixelDimensions(), true), index);
}

void QTRStreamDeckDeviceClassicV2::writeImage(const QByteArray& data, int index) {
    if (index < 0 || index >= numberOfKeys())
        return;
    QTRStreamDeckJpegReports::sendImage(transport(), data, QTRStreamDeckJpegReports::keyImageCommand, index);
}

void QTRStreamDeckDeviceClassicV2::writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex,
                                                               int bodyLength, bool isLast) const {
    QTRStreamDeckJpegReports::writeHeader(buffer, QTRStreamDeckJpegReports::keyImageCommand, keyIndex,
                                          partIndex, bodyLength, isLast);
}

void QTRStreamDeckDeviceClassicV2::setBrightness(double brightness) {
    QTRStreamDeckDevice::setBrightness(brightness);
    if (transport())
        transport()->sendFeature(QTRStreamDeckJpegReports::brightnessReport(brightness));
}
