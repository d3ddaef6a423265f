#include "JpegTestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>

namespace tessaro::test {

namespace {

std::string compress(int width, int height, int components, J_COLOR_SPACE space,
                     const std::vector<std::uint8_t>& samples, int quality, Chroma chroma = Chroma::Full)
{
    if (samples.size() != static_cast<std::size_t>(width) * height * components)
        throw std::invalid_argument("EncodeJpeg: wrong number of samples");
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);  // fixtures are ours: a failure here may end the test
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // libjpeg's defaults halve the colour resolution of a colour picture.
    if (chroma == Chroma::Full)
        for (int i = 0; i < info.num_components; ++i) {
            info.comp_info[i].h_samp_factor = 1;
            info.comp_info[i].v_samp_factor = 1;
        }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data()) +
                       static_cast<std::size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

}  // namespace

std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, int quality, Chroma chroma)
{
    return compress(width, height, 3, JCS_RGB, rgb, quality, chroma);
}

std::string EncodeSolidJpeg(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int i = 0; i < width * height; ++i) {
        rgb.push_back(red);
        rgb.push_back(green);
        rgb.push_back(blue);
    }
    return EncodeJpeg(width, height, rgb);
}

std::string EncodeGreyJpeg(int width, int height, std::uint8_t level)
{
    return compress(width, height, 1, JCS_GRAYSCALE,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, level), 100);
}

std::string EncodeCmykJpeg(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k)
{
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < width * height; ++i) {
        samples.push_back(c);
        samples.push_back(m);
        samples.push_back(y);
        samples.push_back(k);
    }
    return compress(width, height, 4, JCS_CMYK, samples, 100);
}

}  // namespace tessaro::test
