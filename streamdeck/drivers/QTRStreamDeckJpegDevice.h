// The common part of the XL, Neo and Studio drivers: JPEG key images in 1024-byte reports with an 8-byte
// header, 36-byte input reports whose keys start at byte 4, and the 32-byte brightness report.
// Drawing on the upload worker, the rest on the main thread.
#pragma once

#include "streamdeck/QTRStreamDeckDevice.h"

class QTRStreamDeckJpegDevice : public QTRStreamDeckDevice {
    Q_OBJECT
public:
    int reportSizeInBytes() const override { return 36; }
    int pageBufferSize() const override { return 1024; }
    void drawImage(const QImage& image, int index) override;
    void writeImage(const QByteArray& data, int index) override;
    void writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex, int bodyLength,
                                     bool isLast) const override;
    int commandHeaderSizeWithPartIndex(int) const override { return 8; }
    int convertedKeyIndex(int position) const override { return position - 4; }
    void setBrightness(double brightness) override;

protected:
    using QTRStreamDeckDevice::QTRStreamDeckDevice;
    // The models that are mounted upside down take their images turned by 180 degrees.
    virtual bool turnsKeyImages() const { return true; }
};
