#include "streamdeck/drivers/QTRStreamDeckJpegDevice.h"

#include "platform/hid/HidTransport.h"
#include "streamdeck/drivers/QTRStreamDeckJpegReports.h"

void QTRStreamDeckJpegDevice::drawImage(const QImage& image, int index) {
    if (!transport() || index < 0 || index >= numberOfKeys())
        return;
    writeImage(QTRStreamDeckJpegReports::keyImageJpeg(image, pixelDimensions(), turnsKeyImages()), index);
}

void QTRStreamDeckJpegDevice::writeImage(const QByteArray& data, int index) {
    if (index < 0 || index >= numberOfKeys())
        return;
    QTRStreamDeckJpegReports::sendImage(transport(), data, QTRStreamDeckJpegReports::keyImageCommand, index);
}

void QTRStreamDeckJpegDevice::writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex,
                                                          int bodyLength, bool isLast) const {
    QTRStreamDeckJpegReports::writeHeader(buffer, QTRStreamDeckJpegReports::keyImageCommand, keyIndex,
                                          partIndex, bodyLength, isLast);
}

void QTRStreamDeckJpegDevice::setBrightness(double brightness) {
    QTRStreamDeckDevice::setBrightness(brightness);
    if (transport())
        transport()->sendFeature(QTRStreamDeckJpegReports::brightnessReport(brightness));
}
