#include "streamdeck/drivers/QTRStreamDeckDeviceStudioUSB.h"

#include "platform/hid/HidTransport.h"
#include "streamdeck/drivers/JpegEncoder.h"
#include "streamdeck/drivers/QTRStreamDeckFirstGenerationReports.h"
#include "streamdeck/drivers/QTRStreamDeckJpegReports.h"

namespace {
constexpr int kKeyReportKeys = 0x20;
constexpr int kFirstKeyByte = 4;
constexpr uint8_t kEncoderPush = 0;
constexpr uint8_t kEncoderRotation = 1;
} // namespace

QTRStreamDeckDeviceStudioUSB::QTRStreamDeckDeviceStudioUSB(std::shared_ptr<platform::HidTransport> transport,
                                                           uint32_t location)
    : QTRStreamDeckJpegDevice(Studio, std::move(transport), location) {}

QString QTRStreamDeckDeviceStudioUSB::getSerialNumber() {
    return QTRStreamDeckFirstGenerationReports::serialFromReply(readFeatureWhileOpen(6, 32), 2, 12);
}

QByteArray QTRStreamDeckDeviceStudioUSB::jpegDataFromImage(const QImage& image, int quality) {
    return JpegEncoder::encode(image, quality);
}

void QTRStreamDeckDeviceStudioUSB::reset() {
    QByteArray report(32, '\0');
    report[0] = 0x03;
    report[1] = 0x02;
    if (transport())
        transport()->sendFeature(report);
}

QString QTRStreamDeckDeviceStudioUSB::description() const {
    return QStringLiteral("Stream Deck Studio USB (%1)").arg(identity());
}

void QTRStreamDeckDeviceStudioUSB::deviceInputReport(const QByteArray& report) {
    if (report.size() < 5)
        return;
    if (report[1] == 0x00)
        keyReport(report);
    else if (report[1] == 0x03)
        encoderReport(report);
}

void QTRStreamDeckDeviceStudioUSB::keyReport(const QByteArray& report) {
    if (uint8_t(report[2]) != kKeyReportKeys)
        return;
    // Only the 32 key bytes: the rest of the 72-byte report is no key.
    const int end = qMin(int(report.size()), kFirstKeyByte + int(mKeyStates.size()));
    for (int offset = kFirstKeyByte; offset < end; ++offset) {
        const int key = offset - kFirstKeyByte;
        const uint8_t value = uint8_t(report[offset]);
        if (value == mKeyStates[size_t(key)])
            continue;
        mKeyStates[size_t(key)] = value;
        deviceKeyAtIndex(key, value != 0);
    }
}

void QTRStreamDeckDeviceStudioUSB::encoderReport(const QByteArray& report) {
    if (report[2] != 0x03 || report.size() < 5 + encoderCount)
        return;
    const uint8_t kind = uint8_t(report[4]);
    if (kind != kEncoderPush && kind != kEncoderRotation)
        return;
    for (int encoder = 0; encoder < encoderCount; ++encoder) {
        const uint8_t value = uint8_t(report[5 + encoder]);
        if (kind == kEncoderRotation) {
            // Passed on unsigned, 1 to 255, as the device's maker has it: 0xFF is 255, not -1.
            if (value != 0)
                stepperAtIndexRotatedBy(encoder, value);
            continue;
        }
        // Push states come only from push reports, so a rotation in between loses no release.
        const uint8_t stored = mPushStates[size_t(encoder)];
        if (value != 0 && stored == 0)
            stepperAtIndexPushed(encoder, true);
        else if (value == 0 && stored != 0)
            stepperAtIndexPushed(encoder, false);
        mPushStates[size_t(encoder)] = value;
    }
    mLastEncoderKind = kind;
}
