/*
 * Compresses a QImage to JPEG bytes with libjpeg, in one pass from setup to a copied result. The
 * library reports fatal errors through a callback that must not return, so the callback jumps back
 * into encode, which cleans up and returns an empty array. Warnings and trace messages are
 * dropped.
 */
#include "streamdeck/drivers/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {
struct ErrorManager {
    // Must stay the first member: onError casts libjpeg's pointer to it back to the whole
    // ErrorManager.
    jpeg_error_mgr standard;
    std::jmp_buf jump;
};

// The standard handler would exit the process; jump back and report failure instead.
void onError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}
} // namespace

QByteArray JpegEncoder::encode(const QImage& image, int quality) {
    if (image.isNull())
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int width = rgb.width();
    const int height = rgb.height();

    jpeg_compress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = onError;
    errors.standard.emit_message = onMessage;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;

    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(output);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output, &outputSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, qBound(0, quality, 100), TRUE);
    // Set after jpeg_set_defaults, which would overwrite these factors. Chroma is halved
    // horizontally only: 72 pixels across give 36 chroma samples.
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 1;
    info.comp_info[1].h_samp_factor = 1;
    info.comp_info[1].v_samp_factor = 1;
    info.comp_info[2].h_samp_factor = 1;
    info.comp_info[2].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    // Rows go one by one because QImage pads them to four bytes.
    while (info.next_scanline < info.image_height) {
        // libjpeg takes non-const rows; it does not write to them.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Copies the bytes, so the library's buffer can be freed.
    QByteArray result(reinterpret_cast<const char*>(output), qsizetype(outputSize));
    jpeg_destroy_compress(&info);
    std::free(output);
    return result;
}
