#include "MosaicGeometry.h"

#include <limits>

namespace tessaro {

namespace {

void put16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value)
{
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

} // namespace

bool MosaicGeometry::fitsInBitmap() const
{
    constexpr long long widest = std::numeric_limits<std::int32_t>::max();
    if (tilesPerRow < 0 || tileRows < 0) return false;
    if (tilesPerRow > widest / kTileSize || tileRows > widest / kTileSize) return false;
    // Checked by division, so that no product can overflow.
    const long long room = kLargestMosaicFile - kMosaicHeaderSize;
    return tileRowSize() == 0 || tileRows <= room / tileRowSize();
}

std::array<std::uint8_t, kMosaicHeaderSize> MosaicHeader(const MosaicGeometry& geometry)
{
    std::array<std::uint8_t, kMosaicHeaderSize> header{};
    std::uint8_t* h = header.data();
    // File header.
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<std::uint32_t>(geometry.fileSize()));
    put32(h + 10, static_cast<std::uint32_t>(kMosaicHeaderSize));
    // Info header. A positive height means the rows are stored bottom-up.
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(geometry.imageWidth()));
    put32(h + 22, static_cast<std::uint32_t>(geometry.imageHeight()));
    put16(h + 26, 1);
    put16(h + 28, 24);
    // Compression, image size, resolutions and colour counts stay 0.
    return header;
}

} // namespace tessaro
