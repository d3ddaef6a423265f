#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro::test {

// PNG and WebP pictures made in memory for fixtures. `pixels` holds width *
// height pixels, rows from the top, red, green, blue (and alpha when
// `alpha`) bytes a pixel. PNG and lossless WebP keep every value.
std::string EncodePng(int width, int height, const std::vector<std::uint8_t>& pixels, bool alpha = false);
std::string EncodeWebp(int width, int height, const std::vector<std::uint8_t>& pixels, bool lossless);

// The same bytes re-encoded from a JPEG's decoded pixels, losslessly: a tile
// whose pixels are those of the JPEG, as PNG or WebP.
std::string JpegAsPng(const std::string& jpeg);
std::string JpegAsLosslessWebp(const std::string& jpeg);

// Decompression bombs: a small good PNG whose header (with its checksum put
// right) claims width x height, and the few bytes of a lossless WebP header
// claiming as much.
std::string ClaimPngSize(std::string png, std::uint32_t width, std::uint32_t height);
std::string WebpClaimingSize(std::uint32_t width, std::uint32_t height);

} // namespace tessaro::test
