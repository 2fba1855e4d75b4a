/*
 * Encodes an image as an in-memory TIFF through libtiff's client callbacks, and decodes stored
 * bytes through QImageReader. The encoder keeps a MemoryFile on its stack and passes its address
 * as the handle, on which the callbacks read, write and seek. The bytes are returned only once the
 * rows and the directory are written and the TIFF is closed.
 */
#include "clips/ThumbnailCodec.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <tiffio.h>

#include <algorithm>
#include <cstring>

namespace {

// libtiff client I/O over a growable in-memory buffer.
struct MemoryFile {
    QByteArray bytes;
    toff_t position = 0;
};

tsize_t memoryRead(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const auto available = static_cast<tsize_t>(file->bytes.size()) - static_cast<tsize_t>(file->position);
    // A seek may leave the position past the end, which makes available negative, so the count is
    // held at 0. With 10 bytes and position 8, a request for 4 returns 2.
    const tsize_t count = std::max<tsize_t>(0, std::min(size, available));
    if (count > 0)
        std::memcpy(buffer, file->bytes.constData() + file->position, static_cast<size_t>(count));
    file->position += static_cast<toff_t>(count);
    return count;
}

tsize_t memoryWrite(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    // Only a write past the end grows the buffer; one inside it overwrites in place. With 8 bytes
    // held, 4 bytes at position 6 end at 10, so it grows by 2.
    const auto end = static_cast<qsizetype>(file->position + static_cast<toff_t>(size));
    if (end > file->bytes.size())
        file->bytes.resize(end, '\0');
    std::memcpy(file->bytes.data() + file->position, buffer, static_cast<size_t>(size));
    file->position = static_cast<toff_t>(end);
    return size;
}

toff_t memorySeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = static_cast<toff_t>(file->bytes.size());
    file->position = base + offset;
    return file->position;
}

int memoryClose(thandle_t) {
    return 0;
}
toff_t memorySize(thandle_t handle) {
    return static_cast<toff_t>(static_cast<MemoryFile*>(handle)->bytes.size());
}
int memoryMap(thandle_t, tdata_t*, toff_t*) {
    // Zero tells libtiff that there is no mapping, so it uses the read and seek callbacks.
    return 0;
}
void memoryUnmap(thandle_t, tdata_t, toff_t) {}

} // namespace

QByteArray ThumbnailCodec::tiffDataWithImage(const QImage& image) {
    if (image.isNull())
        return {};
    // JPEG keeps no alpha: flatten onto white first.
    QImage rgb(image.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        QPainter painter(&rgb);
        painter.drawImage(0, 0, image);
    }
    MemoryFile file;
    TIFF* tiff = TIFFClientOpen("thumbnail", "w", &file, memoryRead, memoryWrite, memorySeek, memoryClose,
                                memorySize, memoryMap, memoryUnmap);
    if (!tiff)
        return {};
    const auto width = static_cast<uint32_t>(rgb.width());
    const auto height = static_cast<uint32_t>(rgb.height());
    // The chain stops at the first tag refused. Compression precedes the JPEG tags because libtiff
    // knows those only once that codec is chosen. The RGB colour mode lets rows go in as RGB and
    // leaves the YCbCr conversion to the codec. A height of 50 gives 65 / 16 * 16 = 64 rows per
    // strip.
    bool ok =
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) &&
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8) &&
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG) &&
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) &&
        // Full-resolution chroma: thumbnails are small, and colour edges stay clean.
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 1, 1) &&
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) &&
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 100) &&
        // One strip, a multiple of 16 rows high as YCbCr subsampling needs.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, (height + 15) / 16 * 16);
    for (uint32_t row = 0; ok && row < height; ++row)
        ok = TIFFWriteScanline(tiff, rgb.scanLine(static_cast<int>(row)), row, 0) == 1;
    ok = ok && TIFFWriteDirectory(tiff);
    // Closing also frees the handle, so it runs after a failure too.
    TIFFClose(tiff);
    return ok ? file.bytes : QByteArray();
}

QImage ThumbnailCodec::imageWithData(const QByteArray& data) {
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // A stored thumbnail is small; refuse to decode anything that claims to be huge.
    reader.setAllocationLimit(64);
    QImage image = reader.read();
    return image;
}
