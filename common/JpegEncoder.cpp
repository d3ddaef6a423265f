/*
 * Encodes raw pixel rows into a baseline JPEG held in memory with libjpeg. EncodeJpeg checks the
 * sample count and turns libjpeg's fatal errors into C++ exceptions. It maps the JpegColour layout
 * to a component count and a libjpeg colour space, and adjusts chroma sampling after libjpeg's
 * defaults. It then writes one row per call and copies libjpeg's malloc'd output into a
 * std::string.
 */
#include "JpegEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>

namespace tessaro {

namespace {

struct CompressDeleter {
    void operator()(jpeg_compress_struct* info) const { jpeg_destroy_compress(info); }
};

struct BufferDeleter {
    void operator()(unsigned char* buffer) const { std::free(buffer); }
};

// Stands in for libjpeg's error_exit: format_message fills the buffer with libjpeg's text for the
// current error, and that text becomes the exception's message.
[[noreturn]] void ThrowJpegError(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    throw std::runtime_error(std::string("JPEG encoding failed: ") + text);
}

// Bytes per pixel for each layout; any value not named in the switch falls through to 3.
int ComponentsOf(JpegColour colour)
{
    switch (colour) {
    case JpegColour::Grey:
        return 1;
    case JpegColour::AdobeCmyk:
        return 4;
    case JpegColour::Rgb:
    case JpegColour::Bgr:
        break;
    }
    return 3;
}

J_COLOR_SPACE SpaceOf(JpegColour colour)
{
    switch (colour) {
    case JpegColour::Grey:
        return JCS_GRAYSCALE;
    case JpegColour::AdobeCmyk:
        return JCS_CMYK;
    case JpegColour::Bgr:
        return JCS_EXT_BGR;
    case JpegColour::Rgb:
        break;
    }
    return JCS_RGB;
}

} // namespace

std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& samples, JpegColour colour, int quality,
                       JpegChroma chroma)
{
    const int components = ComponentsOf(colour);
    // This check must pass before libjpeg reads any rows, because the loop below indexes samples
    // by stride: 256 x 256 RGB needs exactly 196608 bytes.
    if (width <= 0 || height <= 0 ||
        samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * components)
        throw std::invalid_argument("EncodeJpeg: wrong number of samples");

    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    // libjpeg is C, but it calls this from our own call stack, so throwing
    // through it is how a C++ program leaves it without ending the process.
    errors.error_exit = ThrowJpegError;
    jpeg_create_compress(&info);
    std::unique_ptr<jpeg_compress_struct, CompressDeleter> guard(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    // jpeg_mem_dest may grow the buffer; the final pointer is taken below.
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = SpaceOf(colour);
    jpeg_set_defaults(&info);
    // TRUE forces baseline-compatible quantization tables, so the output is the baseline JPEG the
    // header promises.
    jpeg_set_quality(&info, quality, TRUE);
    // libjpeg's defaults halve the colour resolution of a colour picture.
    if (chroma == JpegChroma::Full)
        for (int i = 0; i < info.num_components; ++i) {
            info.comp_info[i].h_samp_factor = 1;
            info.comp_info[i].v_samp_factor = 1;
        }
    // Luma keeps its default horizontal factor but takes a vertical factor of 1, so chroma is
    // halved across only; grey and CMYK pictures are not changed.
    if (chroma == JpegChroma::HalvedAcross && info.num_components == 3) info.comp_info[0].v_samp_factor = 1;
    try {
        jpeg_start_compress(&info, TRUE);
        const std::size_t stride = static_cast<std::size_t>(width) * components;
        while (info.next_scanline < info.image_height) {
            // The const_cast is needed because libjpeg's row type is a non-const pointer; the row
            // starts at next_scanline times the bytes of one row.
            JSAMPROW row = const_cast<JSAMPROW>(samples.data()) + stride * info.next_scanline;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
    } catch (...) {
        // libjpeg allocated the output with malloc, so it is freed here before the rethrow; the
        // guard then destroys the compressor.
        std::free(buffer);
        throw;
    }
    // Owns the buffer, so it is freed only after the string below has copied size bytes from it.
    std::unique_ptr<unsigned char, BufferDeleter> owned(buffer);
    return std::string(reinterpret_cast<const char*>(buffer), size);
}

} // namespace tessaro
