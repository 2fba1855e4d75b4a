#include "streamdeck/drivers/QTRStreamDeckDeviceXL.h"

#include "streamdeck/drivers/QTRStreamDeckFirstGenerationReports.h"

QTRStreamDeckDeviceXL::QTRStreamDeckDeviceXL(std::shared_ptr<platform::HidTransport> transport,
                                             uint32_t location)
    : QTRStreamDeckJpegDevice(XL, std::move(transport), location) {}

QString QTRStreamDeckDeviceXL::getSerialNumber() {
    return QTRStreamDeckFirstGenerationReports::serialFromReply(readFeatureWhileOpen(6, 32), 2, 12);
}

QString QTRStreamDeckDeviceXL::description() const {
    return QStringLiteral("Stream Deck XL (%1)").arg(identity());
}
