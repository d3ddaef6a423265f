/*
 * Checks whether a mosaic's size can be described by a 24-bit bitmap header, and builds that
 * header from the geometry's width, height and pixel byte count.
 */
#include "MosaicGeometry.h"

#include <limits>

namespace tessaro {

bool MosaicGeometry::fitsInBitmap() const
{
    constexpr long long widest = std::numeric_limits<std::int32_t>::max();
    if (tilesPerRow < 0 || tileRows < 0) return false;
    // Width and height are 32-bit signed fields, so each side must stay within int32 max / 256
    // tiles (8,388,607).
    if (tilesPerRow > widest / kTileSize || tileRows > widest / kTileSize) return false;
    // Checked by division, so that no product can overflow.
    const long long room = kLargestMosaicFile - kMosaicHeaderSize;
    // With no tiles per row the file is header only, so any row count fits.
    return tileRowSize() == 0 || tileRows <= room / tileRowSize();
}

std::array<std::uint8_t, kMosaicHeaderSize> MosaicHeader(const MosaicGeometry& geometry)
{
    Bmp24Layout layout;
    layout.width = static_cast<std::uint32_t>(geometry.imageWidth());
    layout.height = static_cast<std::uint32_t>(geometry.imageHeight());
    layout.pixelBytes = static_cast<std::uint32_t>(geometry.fileSize() - kMosaicHeaderSize);
    return EncodeBmp24Header(layout);
}

} // namespace tessaro
