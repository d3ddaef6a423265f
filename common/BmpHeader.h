#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaro {

// An uncompressed 24-bit Windows bitmap starts with a 14-byte file header
// and a 40-byte info header; the pixels follow at once.
constexpr std::size_t kBmpHeaderSize = 54;

// What the two headers say of a 24-bit bitmap.
struct Bmp24Layout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;         // positive: the rows are stored bottom-up
    std::uint32_t pixelBytes = 0;     // every row, padded; the file is 54 bytes more
    bool recordPixelBytes = false;    // fill the info header's image size field (0 otherwise)
    std::uint32_t pixelsPerMetre = 0; // both resolutions; 0 leaves them unspecified
};

// The headers, little-endian and packed.
std::array<std::uint8_t, kBmpHeaderSize> EncodeBmp24Header(const Bmp24Layout& layout);

} // namespace tessaro
