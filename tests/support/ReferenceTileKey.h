#pragma once

#include "WebMercator.h"

#include <string>

namespace tessaro::test {

// The tile key computed on its own, as the original program did, to judge
// TileAt, TileKeyOf and the tile URLs against.
//
// The quadtree key of the tile holding (latitude, longitude) at a zoom level:
// "t" and one of "qrts" per level. A zoom of 0 or less gives "t". Throws
// FloatingPointError for a latitude of exactly 90 or -90. Pure; any thread.
std::string MakeTileKey(int zoom, double latitude, double longitude);

// tileHost + "/kh?v=14&t=" + MakeTileKey(...). tileHost is the `tilehost`
// setting: scheme, host and optional port without a trailing "/".
std::string MakeTileUrl(const std::string& tileHost, int zoom, double latitude, double longitude);

} // namespace tessaro::test
