/*
 * Builds JPEG inputs for tests through the project's encoder: solid RGB, grey and Adobe CMYK
 * pictures, a copy whose frame header claims another size, and tile files padded or linked past
 * the size limit. The padded files start as a real 256 x 256 JPEG and are then grown by the
 * sandbox helpers, so their start still decodes.
 */
#include "JpegTestFiles.h"

// Local
#include "JpegEncoder.h"
#include "Sandbox.h"
#include "TileSize.h"

#include <filesystem>
#include <stdexcept>

namespace tessaro::test {

std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, int quality, Chroma chroma)
{
    // Any value other than Full or Halved maps to HalvedAcross.
    const JpegChroma sampling = chroma == Chroma::Full     ? JpegChroma::Full
                                : chroma == Chroma::Halved ? JpegChroma::Halved
                                                           : JpegChroma::HalvedAcross;
    return tessaro::EncodeJpeg(width, height, rgb, JpegColour::Rgb, quality, sampling);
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
    // Grey takes one sample per pixel, so the buffer is width times height bytes of the one level.
    return tessaro::EncodeJpeg(width, height,
                               std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, level),
                               JpegColour::Grey, 100, JpegChroma::Full);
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
    // Four samples per pixel, in C, M, Y, K order.
    return tessaro::EncodeJpeg(width, height, samples, JpegColour::AdobeCmyk, 100, JpegChroma::Full);
}

} // namespace tessaro::test

namespace tessaro::test {

std::string ClaimFrameSize(std::string jpeg, unsigned width, unsigned height, bool progressive)
{
    // Walk the markers up to the first start-of-frame (FF C0..C2).
    std::size_t at = 2;
    // The walk starts after the two-byte start-of-image marker and stops at the first byte that is
    // not FF; reaching that byte, or the end, throws.
    while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length =
            static_cast<unsigned char>(jpeg[at + 2]) * 256u + static_cast<unsigned char>(jpeg[at + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            // FF C2 marks a progressive frame; the scan data are left as they were.
            if (progressive) jpeg[at + 1] = static_cast<char>(0xC2);
            // FF Cn, length (2), precision (1), height (2), width (2)
            jpeg[at + 5] = static_cast<char>(height >> 8);
            jpeg[at + 6] = static_cast<char>(height & 0xFF);
            jpeg[at + 7] = static_cast<char>(width >> 8);
            jpeg[at + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
        // A segment's length counts its own two length bytes but not the two marker bytes, hence
        // the 2 added here.
        at += 2 + length;
    }
    throw std::invalid_argument("ClaimFrameSize: no frame header");
}

} // namespace tessaro::test

namespace tessaro::test {

void WritePaddedJpeg(const std::string& path, long long size)
{
    WriteFileBytes(path, EncodeSolidJpeg(256, 256, 30, 60, 90));
    ExtendFileTo(path, size);
}

void WriteOversizedTile(const std::string& path)
{
    // One byte over kMaxTileFileBytes, the smallest size the limit must refuse.
    WritePaddedJpeg(path, static_cast<long long>(kMaxTileFileBytes) + 1);
}

void WriteLinkToAHugeTile(const std::string& path)
{
    // The target is 64 << 20 = 67108864 bytes; only the link bears the tile's name, so a size
    // check has to follow it to see the size.
    WritePaddedJpeg(path + ".huge", 64LL << 20);
    std::filesystem::create_symlink(path + ".huge", path);
}

} // namespace tessaro::test
