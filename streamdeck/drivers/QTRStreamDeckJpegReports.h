// Report pieces of the JPEG models (ClassicV2, XL, Neo, Studio): the 8-byte image header, the split of a
// JPEG file into 1024-byte reports, the key image encoding and the 32-byte feature reports. Any thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

namespace platform {
class HidTransport;
}

class QTRStreamDeckJpegReports {
public:
    static constexpr int reportSize = 1024;
    static constexpr int headerSize = 8;
    static constexpr uint8_t keyImageCommand = 0x07;
    static constexpr uint8_t lcdImageCommand = 0x0B;
    static constexpr int jpegQuality = 95;

    // 02 command key last lenLE16 partLE16.
    static void writeHeader(char* buffer, uint8_t command, int keyIndex, int partIndex, int bodyLength,
                            bool isLast);
    // Every report of one image, each zero-filled; none for empty data.
    static QList<QByteArray> imageReports(const QByteArray& jpeg, uint8_t command, int keyIndex);
    static void sendImage(platform::HidTransport* transport, const QByteArray& jpeg, uint8_t command,
                          int keyIndex);
    // The image (black when null), turned by 180 degrees when asked, scaled to fill the size, as JPEG.
    static QByteArray keyImageJpeg(const QImage& image, const QSize& size, bool turned);
    // The image turned by 180 degrees: exact, no resampling.
    static QImage flipImage(const QImage& image);

    // 03 08 p, 32 bytes.
    static QByteArray brightnessReport(double brightness);
    // The text of a serial number reply whose byte 1 gives its length (at most 30).
    static QString serialWithLengthByte(const QByteArray& reply);
};
