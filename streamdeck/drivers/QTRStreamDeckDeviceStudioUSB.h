// The Studio model: 32 keys of 144x112 sent upright as JPEG, and two push encoders. Its input reports
// carry either key states or encoder events; they are parsed here on the main thread, drawing runs on
// the upload worker.
#pragma once

#include "streamdeck/drivers/QTRStreamDeckJpegDevice.h"

#include <array>

class QTRStreamDeckDeviceStudioUSB : public QTRStreamDeckJpegDevice {
    Q_OBJECT
public:
    QTRStreamDeckDeviceStudioUSB(std::shared_ptr<platform::HidTransport> transport, uint32_t location);

    static constexpr int encoderCount = 2;

    int numberOfKeys() const override { return 32; }
    int reportSizeInBytes() const override { return 72; }
    QSize pixelDimensions() const override { return {144, 112}; }
    QString getSerialNumber() override;
    void deviceInputReport(const QByteArray& report) override;
    QString description() const override;
    // 03 02, 32 bytes; nothing sends it.
    void reset();

    static QByteArray jpegDataFromImage(const QImage& image, int quality);

protected:
    // Upright: what the page shows upright is sent upright.
    bool turnsKeyImages() const override { return false; }

private:
    void keyReport(const QByteArray& report);
    void encoderReport(const QByteArray& report);

    // Kept apart: key states never share bytes with the encoders' state.
    std::array<uint8_t, 32> mKeyStates{};
    std::array<uint8_t, encoderCount> mPushStates{};
    int mLastEncoderKind = -1;
};
