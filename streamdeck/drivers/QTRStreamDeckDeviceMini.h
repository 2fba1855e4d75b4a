// The first-generation 6-key model: 80x80 bitmaps in twenty 1024-byte reports, sent column by column.
// Drawing runs on the upload worker, the rest on the main thread.
#pragma once

#include "streamdeck/QTRStreamDeckDevice.h"

class QTRStreamDeckDeviceMini : public QTRStreamDeckDevice {
    Q_OBJECT
public:
    QTRStreamDeckDeviceMini(std::shared_ptr<platform::HidTransport> transport, uint32_t location);

    int numberOfKeys() const override { return 6; }
    int reportSizeInBytes() const override { return 16; }
    int pageBufferSize() const override { return 1024; }
    QSize pixelDimensions() const override { return {80, 80}; }
    QString getSerialNumber() override;
    void drawImage(const QImage& image, int index) override;
    void writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex, int bodyLength,
                                     bool isLast) const override;
    int commandHeaderSizeWithPartIndex(int partIndex) const override { return partIndex == 0 ? 70 : 16; }
    int convertedKeyIndex(int position) const override { return position - 1; }
    void setBrightness(double brightness) override;
    QString description() const override;

    // The 24-bit pixel bytes of a key, B, G, R: columns from the right, each from the top.
    static QByteArray bitmapBytes(const QImage& image);
};
