#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::test {

// Encodes a JPEG in memory for fixtures. `rgb` holds width * height pixels,
// rows from the top, 3 bytes a pixel (red, green, blue). Quality 100 with
// full-resolution colour keeps a solid colour within 1 of its value.
// Halved colour resolution is what imagery services send, and decodes faster;
// a few halve it across only.
enum class Chroma { Full, Halved, HalvedAcross };
std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, int quality = 100,
                       Chroma chroma = Chroma::Full);

// A picture of one colour.
std::string EncodeSolidJpeg(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// A greyscale (one component) picture of one grey level.
std::string EncodeGreyJpeg(int width, int height, std::uint8_t level);

// A four-component Adobe CMYK picture of one colour given in (inverted) CMYK.
std::string EncodeCmykJpeg(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k);

} // namespace tessaro::test

namespace tessaro::test {

// A decompression bomb: `jpeg` with the picture size in its frame header
// replaced by width x height (and marked progressive when asked), so that a
// few hundred bytes claim a picture of any size.
std::string ClaimFrameSize(std::string jpeg, unsigned width, unsigned height, bool progressive);

// A good picture followed by zero bytes up to `size` bytes in all, written
// sparse (no disk space, no time). A reader that takes the whole file decodes
// the picture.
void WritePaddedJpeg(const std::string& path, long long size);

// What a tile file may not be: a padded picture one byte larger than the
// downloader ever stores, or a link to a padded picture of 64 MB (lying
// beside it, under its name + ".huge").
void WriteOversizedTile(const std::string& path);
void WriteLinkToAHugeTile(const std::string& path);

} // namespace tessaro::test
