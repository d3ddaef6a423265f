/*
 * Packs the 54-byte file header and info header of an uncompressed 24-bit bitmap from a
 * Bmp24Layout, writing each field little-endian at its fixed offset.
 */
#include "BmpHeader.h"

namespace tessaro {

namespace {

// Only the low 16 bits are written, low byte first.
void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Low half first: 0x12345678 becomes the bytes 78 56 34 12.
void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

} // namespace

std::array<std::uint8_t, kBmpHeaderSize> EncodeBmp24Header(const Bmp24Layout& layout)
{
    // Zeroed, so that the reserved fields, compression (0 means none) and the colour counts need
    // no writes.
    std::array<std::uint8_t, kBmpHeaderSize> header{};
    std::uint8_t* h = header.data();
    // File header.
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(kBmpHeaderSize + layout.pixelBytes));
    // The pixels start right after the two headers.
    put32(h + 10, static_cast<std::uint32_t>(kBmpHeaderSize));
    // Info header (BITMAPINFOHEADER): one plane, 24 bits, no compression.
    put32(h + 14, 40);
    put32(h + 18, layout.width);
    put32(h + 22, layout.height);
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, layout.recordPixelBytes ? layout.pixelBytes : 0);
    put32(h + 38, layout.pixelsPerMetre);
    put32(h + 42, layout.pixelsPerMetre);
    // Colour counts stay 0.
    return header;
}

} // namespace tessaro
