#include "clips/ThumbnailCodec.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

namespace {

QImage testPicture() {
    QImage image(88, 66, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, 44, 66, QColor(200, 30, 30));
    painter.fillRect(44, 0, 44, 33, QColor(30, 160, 40));
    painter.fillRect(44, 33, 44, 33, QColor(20, 40, 190));
    return image;
}

// Largest channel difference between two images of one size.
int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    }
    return worst;
}

quint16 le16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                        << 8);
}

// The Compression tag of the first image directory of little-endian TIFF data.
int compressionOf(const QByteArray& tiff) {
    if (!tiff.startsWith("II*"))
        return -1;
    quint32 ifd = 0;
    std::memcpy(&ifd, tiff.constData() + 4, 4);
    const quint16 count = le16(tiff, ifd);
    for (quint16 i = 0; i < count; ++i) {
        const qsizetype entry = ifd + 2 + 12 * i;
        if (le16(tiff, entry) == 259)
            return le16(tiff, entry + 8);
    }
    return 0;
}

} // namespace

TEST(ThumbnailCodec, StoresJpegCompressedTiffThatReadsBack) {
    const QImage picture = testPicture();
    const QByteArray tiff = ThumbnailCodec::tiffDataWithImage(picture);
    ASSERT_FALSE(tiff.isEmpty());
    EXPECT_EQ(compressionOf(tiff), 7);
    const QImage back = ThumbnailCodec::imageWithData(tiff);
    ASSERT_FALSE(back.isNull());
    ASSERT_EQ(back.size(), picture.size());
    EXPECT_LE(maxDifference(back, picture), 24);

    // Transparent parts come back white, odd sizes survive the chroma subsampling.
    QImage clear(37, 21, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QImage clearBack = ThumbnailCodec::imageWithData(ThumbnailCodec::tiffDataWithImage(clear));
    ASSERT_EQ(clearBack.size(), clear.size());
    EXPECT_GE(clearBack.pixelColor(18, 10).lightness(), 250);
}

TEST(ThumbnailCodec, ReadsOtherImageDataAndRefusesDamage) {
    // Uncompressed TIFF and PNG, as other writers may have stored.
    for (const char* format : {"tiff", "png"}) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&buffer, format).write(testPicture())) << format;
        const QImage back = ThumbnailCodec::imageWithData(buffer.data());
        ASSERT_FALSE(back.isNull()) << format;
        EXPECT_LE(maxDifference(back, testPicture()), 0) << format;
    }
    const QByteArray tiff = ThumbnailCodec::tiffDataWithImage(testPicture());
    for (const QByteArray& bad : {QByteArray(), QByteArray("not an image"), tiff.left(40), tiff.left(8)})
        EXPECT_TRUE(ThumbnailCodec::imageWithData(bad).isNull()) << bad.size();
    EXPECT_TRUE(ThumbnailCodec::tiffDataWithImage(QImage()).isEmpty());
}
