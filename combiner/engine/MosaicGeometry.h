#pragma once

#include "BmpHeader.h"
#include "TileSize.h"

#include <array>
#include <cstdint>

namespace tessaro {

// The fixed layout of a mosaic file: an uncompressed 24-bit bottom-up bitmap
// whose pixel data starts right after a 14-byte file header and a 40-byte
// info header, made of 256 x 256 tiles.
constexpr long long kTilePixelRowBytes = 768;                    // 256 pixels x 3 bytes
constexpr long long kTileBytes = kTilePixelRowBytes * kTileSize; // 196,608
constexpr long long kMosaicHeaderSize = kBmpHeaderSize;
constexpr long long kViewGranularity = 65536;
// The header's size field has 32 bits: a larger file cannot be described.
constexpr long long kLargestMosaicFile = 0xFFFFFFFFll;

// One mosaic file of `tileRows` tile rows of `tilesPerRow` tiles each.
// Tile rows k = 1 ... tileRows are numbered in file order: k = 1 is the bottom
// of the picture. Computed in 64 bits so that absurd sizes stay visible.
struct MosaicGeometry {
    long long tilesPerRow = 0;
    long long tileRows = 0;

    // S: the pixels of one tile row across the whole width. Always a whole
    // multiple of the view granularity, since 196,608 = 3 x 65,536.
    long long tileRowSize() const { return kTileBytes * tilesPerRow; }
    long long fileSize() const { return tileRowSize() * tileRows + kMosaicHeaderSize; }
    long long imageWidth() const { return kTileSize * tilesPerRow; }
    long long imageHeight() const { return kTileSize * tileRows; }

    // True when the headers can describe the file and its picture.
    bool fitsInBitmap() const;

    // The view that holds tile row k: the 54 bytes in front of its pixels and
    // the pixels themselves, so that the pixels start 54 bytes into it.
    long long viewOffset(long long k) const { return (k - 1) * tileRowSize(); }
    long long viewLength() const { return tileRowSize() + kMosaicHeaderSize; }

    // Where pixel row i (1 = the tile's bottom row) of the tile in column c
    // (1 = left) of tile row k starts in the file; it is 768 bytes long.
    long long pixelRowOffset(long long k, long long i, long long c) const
    {
        return kMosaicHeaderSize + (k - 1) * tileRowSize() + ((i - 1) * tilesPerRow + (c - 1)) * kTilePixelRowBytes;
    }
};

// The file header and the info header, little-endian and packed.
std::array<std::uint8_t, kMosaicHeaderSize> MosaicHeader(const MosaicGeometry& geometry);

} // namespace tessaro
