// The second-generation 15-key model: JPEG key images turned by 180 degrees in 1024-byte reports. It
// presents itself as a Classic (type 1, the Classic pages). Drawing on the upload worker.
#pragma once

#include "streamdeck/drivers/QTRStreamDeckDeviceClassic.h"

class QTRStreamDeckDeviceClassicV2 : public QTRStreamDeckDeviceClassic {
    Q_OBJECT
public:
    QTRStreamDeckDeviceClassicV2(std::shared_ptr<platform::HidTransport> transport, uint32_t location);

    int reportSizeInBytes() const override { return 36; }
    int pageBufferSize() const override { return 1024; }
    QString getSerialNumber() override;
    // Plain key indexes: the Classic's table is kept but not used.
    void drawImage(const QImage& image, int index) override;
    void writeImage(const QByteArray& data, int index) override;
    void writeFillImageCommandHeader(char* buffer, int keyIndex, int partIndex, int bodyLength,
                                     bool isLast) const override;
    int commandHeaderSizeWithPartIndex(int) const override { return 8; }
    int convertedKeyIndex(int position) const override { return position - 4; }
    void setBrightness(double brightness) override;
};
