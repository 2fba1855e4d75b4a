// Baseline JPEG in memory through libjpeg(-turbo): RGB input, quality with baseline tables forced,
// luminance sampled 2 by 1 and chroma 1 by 1, rows from the top. Any thread; no shared state.
#pragma once

#include <QByteArray>
#include <QImage>

class JpegEncoder {
public:
    // The JPEG file bytes of the image, or empty when it cannot be encoded.
    static QByteArray encode(const QImage& image, int quality);
};
