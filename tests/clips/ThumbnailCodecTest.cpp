/*
 * Checks that thumbnails are stored as JPEG-compressed TIFF and read back from that form, from
 * plain TIFF and PNG, and from the older JPEG-in-TIFF kind. The helpers read the compression tag
 * straight from the bytes and build the old-style file by hand, so the format is judged
 * independently of the codec. Lossy results are compared within a tolerance, lossless ones
 * exactly.
 */
#include "clips/ThumbnailCodec.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Red fills the left half, green lies above blue on the right. The boundaries at x = 44 and y = 33
// fall inside 8-pixel JPEG blocks, so compression blurs them.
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
    // Walks the size of a, so b must be at least as large; alpha is not compared.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                              std::abs(p.blue() - q.blue())});
        }
    }
    return worst;
}

// Low byte first: 03 01 gives 3 + 256 = 259. The unsigned casts keep bytes from 0x80 up from being
// sign-extended.
quint16 le16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                        << 8);
}

// The Compression tag of the first image directory of little-endian TIFF data.
int compressionOf(const QByteArray& tiff) {
    if (!tiff.startsWith("II*"))
        return -1;
    quint32 ifd = 0;
    // The directory's offset is taken in host byte order, so this needs a little-endian machine.
    std::memcpy(&ifd, tiff.constData() + 4, 4);
    const quint16 count = le16(tiff, ifd);
    for (quint16 i = 0; i < count; ++i) {
        // Entries of 12 bytes follow a 2-byte count: with the directory at 8, entry 3 begins at 8
        // + 2 + 36 = 46.
        const qsizetype entry = ifd + 2 + 12 * i;
        if (le16(tiff, entry) == 259)
            return le16(tiff, entry + 8);
    }
    return 0;
}

// A TIFF of the old JPEG kind (compression 6): a whole JPEG stream named by JPEGInterchangeFormat, as
// older writers stored thumbnails.
QByteArray oldStyleJpegTiff(const QImage& image) {
    QBuffer jpegBuffer;
    jpegBuffer.open(QIODevice::WriteOnly);
    QImageWriter(&jpegBuffer, "jpeg").write(image);
    const QByteArray jpeg = jpegBuffer.data();
    const quint32 width = image.width(), height = image.height();
    struct Tag {
        quint16 tag, type;
        quint32 count, value;
    };
    // The parts lie back to back: 8 + 2 + 132 + 4 puts the bit depths at 146, and their 6 bytes
    // put the JPEG at 152.
    const quint32 ifdOffset = 8, tagCount = 11, bitsOffset = ifdOffset + 2 + 12 * tagCount + 4,
                  jpegOffset = bitsOffset + 6, length = static_cast<quint32>(jpeg.size());
    // TIFF wants ascending tags. Tag 258 has three 16-bit values, too many for the 4-byte field,
    // so the field holds their offset.
    const Tag tags[tagCount] = {
        {256, 4, 1, width},  {257, 4, 1, height},     {258, 3, 3, bitsOffset}, {259, 3, 1, 6},
        {262, 3, 1, 6},      {273, 4, 1, jpegOffset}, {277, 3, 1, 3},          {278, 4, 1, height},
        {279, 4, 1, length}, {513, 4, 1, jpegOffset}, {514, 4, 1, length},
    };
    // The explicit length keeps the zero byte, which would otherwise end the string.
    QByteArray tiff("II*\0", 4);
    const auto put32 = [&](quint32 v) { tiff.append(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](quint16 v) { tiff.append(reinterpret_cast<const char*>(&v), 2); };
    put32(ifdOffset);
    put16(tagCount);
    for (const Tag& t : tags) {
        put16(t.tag);
        put16(t.type);
        put32(t.count);
        if (t.type == 3 && t.count == 1) {
            put16(static_cast<quint16>(t.value));
            put16(0);
        } else {
            put32(t.value);
        }
    }
    // Zero ends the chain of directories; the three 8s then land at bitsOffset.
    put32(0);
    put16(8);
    put16(8);
    put16(8);
    return tiff + jpeg;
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
    // Qt::transparent is black with zero alpha, so merely dropping the alpha would give black
    // instead of white.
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
    // Old-style JPEG in TIFF, as stored by other platforms.
    const QImage oldStyle = ThumbnailCodec::imageWithData(oldStyleJpegTiff(testPicture()));
    ASSERT_FALSE(oldStyle.isNull());
    ASSERT_EQ(oldStyle.size(), testPicture().size());
    // Compared away from the colour edges, which the JPEG's chroma subsampling blurs.
    for (const QPoint at : {QPoint(20, 30), QPoint(66, 15), QPoint(66, 50)}) {
        const QColor expected = testPicture().pixelColor(at), seen = oldStyle.pixelColor(at);
        EXPECT_LE(std::abs(expected.red() - seen.red()) + std::abs(expected.green() - seen.green()) +
                      std::abs(expected.blue() - seen.blue()),
                  30)
            << at.x() << "," << at.y();
    }

    const QByteArray tiff = ThumbnailCodec::tiffDataWithImage(testPicture());
    // The 8-byte cut leaves just the TIFF header, with no directory to read.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not an image"), tiff.left(40), tiff.left(8)})
        EXPECT_TRUE(ThumbnailCodec::imageWithData(bad).isNull()) << bad.size();
    EXPECT_TRUE(ThumbnailCodec::tiffDataWithImage(QImage()).isEmpty());
}
