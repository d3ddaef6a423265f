#pragma once

namespace tessaro {

// Every tile is treated as 256 x 256 pixels, whatever its file holds.
constexpr int kTileSize = 256;

} // namespace tessaro
