#include "streamdeck/drivers/QTRStreamDeckJpegReports.h"

#include "platform/hid/HidTransport.h"
#include "streamdeck/QTRStreamDeckDevice.h"
#include "streamdeck/drivers/JpegEncoder.h"
#include "streamdeck/drivers/QTRStreamDeckFirstGenerationReports.h"

#include <QList>
#include <QPainter>

#include <cstring>

void QTRStreamDeckJpegReports::writeHeader(char* buffer, uint8_t command, int keyIndex, int partIndex,
                                           int bodyLength, bool isLast) {
    buffer[0] = 0x02;
    buffer[1] = char(command);
    buffer[2] = char(keyIndex);
    buffer[3] = isLast ? 0x01 : 0x00;
    buffer[4] = char(bodyLength & 0xFF);
    buffer[5] = char((bodyLength >> 8) & 0xFF);
    buffer[6] = char(partIndex & 0xFF);
    buffer[7] = char((partIndex >> 8) & 0xFF);
}

QList<QByteArray> QTRStreamDeckJpegReports::imageReports(const QByteArray& jpeg, uint8_t command,
                                                         int keyIndex) {
    QList<QByteArray> reports;
    int offset = 0;
    for (int part = 0; offset < jpeg.size(); ++part) {
        const int length = qMin(reportSize - headerSize, int(jpeg.size()) - offset);
        QByteArray report(reportSize, '\0');
        writeHeader(report.data(), command, keyIndex, part, length, offset + length == jpeg.size());
        std::memcpy(report.data() + headerSize, jpeg.constData() + offset, size_t(length));
        reports.append(report);
        offset += length;
    }
    return reports;
}

void QTRStreamDeckJpegReports::sendImage(platform::HidTransport* transport, const QByteArray& jpeg,
                                         uint8_t command, int keyIndex) {
    if (!transport)
        return;
    for (const QByteArray& report : imageReports(jpeg, command, keyIndex))
        transport->writeOutput(report);
}

QImage QTRStreamDeckJpegReports::flipImage(const QImage& image) {
    // Mirroring both ways is the 180-degree turn without resampling.
    return image.mirrored(true, true);
}

QByteArray QTRStreamDeckJpegReports::keyImageJpeg(const QImage& image, const QSize& size, bool turned) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    if (!image.isNull()) {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), turned ? flipImage(image) : image);
    }
    return JpegEncoder::encode(canvas, jpegQuality);
}

QByteArray QTRStreamDeckJpegReports::brightnessReport(double brightness) {
    QByteArray report(32, '\0');
    report[0] = 0x03;
    report[1] = 0x08;
    report[2] = char(QTRStreamDeckFirstGenerationReports::brightnessPercent(brightness));
    return report;
}

QString QTRStreamDeckJpegReports::serialWithLengthByte(const QByteArray& reply) {
    if (reply.size() < 2)
        return {};
    const int length = qMin(int(uint8_t(reply[1])), 30);
    return QTRStreamDeckFirstGenerationReports::serialFromReply(reply, 2, length);
}
