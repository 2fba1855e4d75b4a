#include "streamdeck/drivers/QTRStreamDeckFirstGenerationReports.h"

#include <QtGlobal>

#include <cstring>

namespace {
void put32(char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xFF);
}
void put16(char* at, uint16_t value) {
    at[0] = char(value & 0xFF);
    at[1] = char(value >> 8);
}
} // namespace

void QTRStreamDeckFirstGenerationReports::writeBitmapHeader(char* buffer, int width, int height,
                                                            int pixelsPerMetre) {
    const uint32_t imageSize = uint32_t(width * height * 3);
    buffer[0] = 'B';
    buffer[1] = 'M';
    put32(buffer + 2, imageSize + 54);
    put32(buffer + 6, 0);
    put32(buffer + 10, 54);
    put32(buffer + 14, 40);
    put32(buffer + 18, uint32_t(width));
    put32(buffer + 22, uint32_t(height));
    put16(buffer + 26, 1);
    put16(buffer + 28, 24);
    put32(buffer + 30, 0);
    put32(buffer + 34, imageSize);
    put32(buffer + 38, uint32_t(pixelsPerMetre));
    put32(buffer + 42, uint32_t(pixelsPerMetre));
    put32(buffer + 46, 0);
    put32(buffer + 50, 0);
}

int QTRStreamDeckFirstGenerationReports::brightnessPercent(double brightness) {
    return int(qBound(0.0, brightness, 1.0) * 100.0);
}

QByteArray QTRStreamDeckFirstGenerationReports::brightnessReport(double brightness) {
    QByteArray report(17, '\0');
    const char head[] = {0x05, 0x55, char(0xAA), char(0xD1), 0x01};
    std::memcpy(report.data(), head, sizeof head);
    report[5] = char(brightnessPercent(brightness));
    return report;
}

QString QTRStreamDeckFirstGenerationReports::serialFromReply(const QByteArray& reply, int offset,
                                                             int length) {
    QString serial;
    const int end = qMin(int(reply.size()), offset + qMax(0, length));
    for (int i = offset; i < end; ++i) {
        const char c = reply[i];
        if (c == '\0')
            break;
        if (c >= 0x20 && c < 0x7F)
            serial.append(QLatin1Char(c));
    }
    return serial.trimmed();
}
