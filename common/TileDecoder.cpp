/*
 * Decodes a tile buffer into a blue-green-red image, choosing the decoder by the buffer's content:
 * libpng's simplified API for PNG, libwebp for WebP, and the JPEG decoder for everything else. PNG
 * and WebP first read only the header, so CheckSize can refuse an empty or oversized picture
 * before the pixel buffer is allocated. Both then decode to BGRA, which FromBgra lays over white
 * and shrinks by block averaging.
 */
#include "TileDecoder.h"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <vector>

namespace tessaro {

namespace {

void CheckSize(unsigned width, unsigned height, const JpegLimits& limits, const std::string& name)
{
    // Runs on header values only, before any pixel memory is taken.
    if (width == 0 || height == 0) throw JpegError("Cannot decode " + name + ": the picture is empty");
    if (width > limits.maxWidth || height > limits.maxHeight)
        throw JpegError("Cannot decode " + name + ": the picture is too large");
}

// Blue, green, red, alpha pixels laid over white, then shrunk by `scale`.
BgrImage FromBgra(const std::vector<std::uint8_t>& bgra, int width, int height, JpegScale scale)
{
    // The scale's numeric value is the block side: with 2, a 257-pixel-wide tile gives (257 + 1) /
    // 2 = 129 columns, the last of them averaging a single source column.
    const int step = static_cast<int>(scale);
    BgrImage image;
    image.width = (width + step - 1) / step;
    image.height = (height + step - 1) / step;
    image.pixels.resize(image.rowBytes() * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            unsigned sums[3] = {0, 0, 0};
            unsigned count = 0;
            for (int sy = y * step; sy < std::min(height, (y + 1) * step); ++sy) {
                for (int sx = x * step; sx < std::min(width, (x + 1) * step); ++sx) {
                    const std::uint8_t* in = bgra.data() + (static_cast<std::size_t>(sy) * width + sx) * 4;
                    for (int c = 0; c < 3; ++c)
                        sums[c] += (in[c] * in[3] + 255u * (255u - in[3]) + 127u) / 255u;
                    ++count;
                }
            }
            std::uint8_t* out = image.pixels.data() + image.rowBytes() * y + static_cast<std::size_t>(x) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
        }
    }
    return image;
}

// png_image_free on every way out.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

BgrImage DecodePng(const std::uint8_t* data, std::size_t size, const std::string& name, const JpegLimits& limits,
                   JpegScale scale)
{
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, data, size))
        throw JpegError("Cannot decode " + name + ": " + png.image.message);
    CheckSize(png.image.width, png.image.height, limits, name);
    // Asking libpng for BGRA makes it convert grey, palette and alpha-less PNGs to the one layout
    // FromBgra reads.
    png.image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> bgra(PNG_IMAGE_SIZE(png.image));
    // A null background leaves alpha in the output for FromBgra to blend, and a row stride of 0
    // means tightly packed rows, matching PNG_IMAGE_SIZE.
    if (!png_image_finish_read(&png.image, nullptr, bgra.data(), 0, nullptr))
        throw JpegError("Cannot decode " + name + ": " + png.image.message);
    return FromBgra(bgra, static_cast<int>(png.image.width), static_cast<int>(png.image.height), scale);
}

BgrImage DecodeWebp(const std::uint8_t* data, std::size_t size, const std::string& name, const JpegLimits& limits,
                    JpegScale scale)
{
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(data, size, &width, &height)) throw JpegError("Cannot decode " + name + ": not a WebP picture");
    CheckSize(static_cast<unsigned>(width), static_cast<unsigned>(height), limits, name);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    // Decodes straight into the buffer with a stride of four bytes per pixel.
    if (!WebPDecodeBGRAInto(data, size, bgra.data(), bgra.size(), width * 4))
        throw JpegError("Cannot decode " + name + ": the WebP picture is damaged");
    return FromBgra(bgra, width, height, scale);
}

} // namespace

BgrImage DecodeTileBuffer(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                          const JpegLimits& limits, JpegScale scale)
{
    switch (TileFormatOf(data, size)) {
    case TileFormat::Png:
        return DecodePng(data, size, nameForErrors, limits, scale);
    case TileFormat::Webp:
        return DecodeWebp(data, size, nameForErrors, limits, scale);
    default:
        return DecodeJpegBuffer(data, size, nameForErrors, limits, scale);
    }
}

BgrImage DecodeTileFile(const std::string& path, const JpegLimits& limits, JpegScale scale)
{
    // The read is already capped by the limits, and the path serves as the name in error messages.
    const std::string bytes = ReadPictureFile(path, limits);
    return DecodeTileBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path, limits, scale);
}

} // namespace tessaro
