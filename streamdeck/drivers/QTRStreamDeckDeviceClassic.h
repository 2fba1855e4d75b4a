// The first-generation 15-key model: 72x72 bitmaps in two 8191-byte reports, keys numbered from the top
// right on the device. Drawing runs on the upload worker, the rest on the main thread.
#pragma once

#include "streamdeck/QTRStreamDeckDevice.h"

#include <array>

class QTRStreamDeckDeviceClassic : public QTRStreamDeckDevice {
    Q_OBJECT
public:
    QTRStreamDeckDeviceClassic(std::shared_ptr<platform::HidTransport> transport, uint32_t location);

    // Framework key k is device key table[k], and input byte n is framework key table[n-1].
    static constexpr std::array<int, 15> keyConversionTable{4, 3, 2, 1, 0, 9, 8, 7, 6, 5, 14, 13, 12, 11, 10};

    int numberOfKeys() const override { return 15; }
    int reportSizeInBytes() const override { return 16; }
    int pageBufferSize() const override { return 8191; }
    QSize pixelDimensions() const override { return {72, 72}; }
    QString getSerialNumber() override;
    void drawImage(const QImage& image, int index) override;
    void writeImage(const QByteArray& data, int index) override;
    void writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex, int bodyLength,
                                     bool isLast) const override;
    int commandHeaderSizeWithPartIndex(int partIndex) const override { return partIndex == 0 ? 70 : 16; }
    int convertedKeyIndex(int position) const override;
    void setBrightness(double brightness) override;
    QString description() const override;

    // The 24-bit pixel bytes of a key, B, G, R: rows from the top, each from the right.
    static QByteArray bitmapBytes(const QImage& image);

protected:
    QTRStreamDeckDeviceClassic(int type, std::shared_ptr<platform::HidTransport> transport,
                               uint32_t location);
};
