#pragma once

#include <cstddef>

namespace tessaro {

// Every tile is treated as 256 x 256 pixels, whatever its file holds.
constexpr int kTileSize = 256;

// Tiles are a few tens of kilobytes. The downloader drops a body larger than
// this, and stitchr and glimpr take a larger file for a tile they cannot
// decode rather than read it into memory.
constexpr std::size_t kMaxTileFileBytes = 4u << 20;

} // namespace tessaro
