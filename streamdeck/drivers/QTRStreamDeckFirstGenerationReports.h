// Report pieces shared by the bitmap models (Classic, Mini) and by the models that kept their feature
// reports (the Neo's brightness). Plain functions of bytes; any thread.
#pragma once

#include <QByteArray>
#include <QString>

class QTRStreamDeckFirstGenerationReports {
public:
    // The 54-byte bitmap header of a 24-bit image at buffer (little-endian).
    static void writeBitmapHeader(char* buffer, int width, int height, int pixelsPerMetre);
    // 05 55 AA D1 01 p, 17 bytes; p is the brightness 0 to 1 as a percentage, clamped.
    static QByteArray brightnessReport(double brightness);
    // The serial number from a feature reply: at most length bytes from offset, cut at the first NUL,
    // printable ASCII only, bounded by what the device actually returned.
    static QString serialFromReply(const QByteArray& reply, int offset, int length);
    static int brightnessPercent(double brightness);
};
