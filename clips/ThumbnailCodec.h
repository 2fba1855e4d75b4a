// Thumbnails in their stored form: TIFF data with JPEG compression (as libtiff writes it), read back
// through Qt's image plugins. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QImage>

class ThumbnailCodec {
public:
    // TIFF data of the image, JPEG-compressed at full quality (transparent parts over white); empty for a
    // null image or when encoding fails.
    static QByteArray tiffDataWithImage(const QImage& image);
    // The image of stored thumbnail data of any kind the image plugins read; a null image otherwise.
    static QImage imageWithData(const QByteArray& data);
};
