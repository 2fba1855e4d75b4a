// The 32-key model: 96x96 JPEG key images turned by 180 degrees. Drawing on the upload worker.
#pragma once

#include "streamdeck/drivers/QTRStreamDeckJpegDevice.h"

class QTRStreamDeckDeviceXL : public QTRStreamDeckJpegDevice {
    Q_OBJECT
public:
    QTRStreamDeckDeviceXL(std::shared_ptr<platform::HidTransport> transport, uint32_t location);

    int numberOfKeys() const override { return 32; }
    QSize pixelDimensions() const override { return {96, 96}; }
    QString getSerialNumber() override;
    QString description() const override;
};
