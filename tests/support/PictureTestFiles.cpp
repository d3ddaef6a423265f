/*
 * Makes PNG and WebP fixtures in memory with libpng's simplified writer and libwebp's one-call
 * encoders. JpegAsPng and JpegAsLosslessWebp feed those encoders a decoded JPEG's pixels through
 * RgbOf. The size-claiming functions patch or assemble headers byte by byte. Failures to encode
 * throw std::runtime_error.
 */
#include "PictureTestFiles.h"

#include "JpegDecoder.h"

#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace tessaro::test {

namespace {

// Writes `value` most significant byte first into the four bytes starting at `at`, as PNG stores
// its numbers; the string must already reach that far.
void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i) & 0xFF);
}

std::vector<std::uint8_t> RgbOf(const std::string& jpeg, int& width, int& height)
{
    const BgrImage image = DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), "fixture");
    width = image.width;
    height = image.height;
    std::vector<std::uint8_t> rgb(image.pixels.size());
    // Swaps the first and third byte of each 3-byte pixel, turning the decoder's blue-green-red
    // into the red-green-blue both encoders take; width and height come back through the reference
    // parameters.
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = image.pixels[i + 2];
        rgb[i + 1] = image.pixels[i + 1];
        rgb[i + 2] = image.pixels[i];
    }
    return rgb;
}

} // namespace

std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& pixels, bool alpha)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // A first pass without a buffer only reports the needed byte count in `size`; a row stride of
    // 0 lets libpng derive the stride from the width and format.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("cannot encode a PNG fixture");
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr))
        throw std::runtime_error("cannot encode a PNG fixture");
    png.resize(size);
    return png;
}

std::string EncodeWebp(int width, int height, const std::vector<std::uint8_t>& pixels, bool lossless)
{
    std::uint8_t* output = nullptr;
    const std::size_t size = lossless ? WebPEncodeLosslessRGB(pixels.data(), width, height, width * 3, &output)
                                      : WebPEncodeRGB(pixels.data(), width, height, width * 3, 90, &output);
    // WebPFree releases the encoder's buffer on every path, the throw below included; rows are
    // width * 3 bytes and lossy output uses quality 90.
    const std::unique_ptr<std::uint8_t, void (*)(void*)> owned(output, WebPFree);
    if (size == 0) throw std::runtime_error("cannot encode a WebP fixture");
    return std::string(reinterpret_cast<const char*>(output), size);
}

std::string JpegAsPng(const std::string& jpeg)
{
    int width = 0, height = 0;
    const std::vector<std::uint8_t> rgb = RgbOf(jpeg, width, height);
    return EncodePng(width, height, rgb);
}

std::string JpegAsLosslessWebp(const std::string& jpeg)
{
    int width = 0, height = 0;
    const std::vector<std::uint8_t> rgb = RgbOf(jpeg, width, height);
    return EncodeWebp(width, height, rgb, true);
}

std::string ClaimPngSize(std::string png, std::uint32_t width, std::uint32_t height)
{
    // Signature, then the header chunk: length, "IHDR", width, height ...
    PutBigEndian(png, 16, width);
    PutBigEndian(png, 20, height);
    const auto* chunk = reinterpret_cast<const Bytef*>(png.data() + 12);
    // The 8-byte signature and the 4-byte chunk length put IHDR at 12, width at 16 and height at
    // 20; the CRC covers the type and 13 data bytes, 17 in all, and follows them at 29.
    PutBigEndian(png, 29, static_cast<std::uint32_t>(crc32(0, chunk, 17)));
    return png;
}

std::string WebpClaimingSize(std::uint32_t width, std::uint32_t height)
{
    // A lossless bit stream header: signature 0x2F, then 14 bits of width - 1,
    // 14 of height - 1, an alpha bit and a version of 0.
    const std::uint32_t bits = (width - 1) | (height - 1) << 14;
    // Example: width 3 and height 2 give bits = 2 | 1 << 14 = 16386, stored low byte first. The
    // data is then 16 bytes and the chunk 24, and the RIFF size of 28 counts WEBP and the chunk.
    std::string chunk = "VP8L";
    const std::string data = std::string(1, '\x2F') + static_cast<char>(bits & 0xFF) +
                             static_cast<char>(bits >> 8 & 0xFF) + static_cast<char>(bits >> 16 & 0xFF) +
                             static_cast<char>(bits >> 24 & 0xFF) + std::string(11, '\0');
    const auto little = [](std::uint32_t value) {
        return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8 & 0xFF),
                           static_cast<char>(value >> 16 & 0xFF), static_cast<char>(value >> 24 & 0xFF)};
    };
    chunk += little(static_cast<std::uint32_t>(data.size())) + data;
    return "RIFF" + little(static_cast<std::uint32_t>(chunk.size() + 4)) + "WEBP" + chunk;
}

} // namespace tessaro::test
