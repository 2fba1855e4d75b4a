// The 10-key model with an LCD strip (248x59) and two touch lines: JPEG images turned by 180 degrees in
// 1024-byte reports. Drawing, the strip and the touch lines run on the upload worker.
#pragma once

#include "streamdeck/drivers/QTRStreamDeckJpegDevice.h"

class QTRStreamDeckDeviceNeo : public QTRStreamDeckJpegDevice {
    Q_OBJECT
public:
    static constexpr int lcdKeyIndex = 9;
    static constexpr QSize lcdSize{248, 59};

    QTRStreamDeckDeviceNeo(std::shared_ptr<platform::HidTransport> transport, uint32_t location);

    int numberOfKeys() const override { return 10; }
    QSize pixelDimensions() const override { return {96, 96}; }
    QString getSerialNumber() override;
    // The first generation's 17-byte form.
    void setBrightness(double brightness) override;
    void setTouchLineColor(const QColor& color, int index) override;
    void drawLCDImage(const QImage& image) override;
    void writeLCDImage(const QByteArray& data);
    void updateLCD() override;
    QString description() const override;

    static QByteArray touchLineReport(const QColor& color, int index);
    // The framework's strip logo, or a null image.
    static QImage logoImage();
};
