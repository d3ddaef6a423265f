#pragma once

#include "JpegDecoder.h"

#include <string>

namespace tessaro::tools {

// A tile of the quadtree: the key "t" + one of "qrts" per level, as column X
// and row Y of the 2^zoom x 2^zoom tiles of the square Mercator map.
struct TileAddress {
    int zoom = 0;
    long long column = 0;
    long long row = 0;
};

// False for anything but "t" followed by at most kMaxZoom letters of "qrts".
bool ParseTileKey(const std::string& key, TileAddress& tile);

// The key of a tile: the letter of each level is "qrts"[b + 2c], b and c the
// bits of the column and the row for that level, the coarsest level first.
std::string TileKey(const TileAddress& tile);

constexpr int kMaxZoom = 30;

// The equirectangular picture of the Earth is decoded within these.
inline constexpr JpegLimits kEarthPictureLimits{16384, 8192};

// Satellite-like imagery for every tile: an equirectangular picture of the
// whole Earth, reprojected into each tile's Mercator square. Immutable after
// construction, so tiles may be made on many threads at once.
class EarthImagery {
public:
    // Decodes the picture once. When it is missing or unreadable a generated
    // globe (sea, land bands and a 10-degree graticule) takes its place, so
    // the service still answers with distinct, plausible tiles.
    explicit EarthImagery(const std::string& equirectangularJpeg);

    bool fromPicture() const { return fromPicture_; }

    // A 256 x 256 baseline JPEG of the tile, with the overlay of
    // TileOverlay.h over the imagery.
    std::string tileJpeg(const TileAddress& tile) const;

    // The same picture as a lossless PNG or a WebP of quality 85.
    enum class TilePicture { Jpeg, Png, Webp };
    std::string tilePicture(const TileAddress& tile, TilePicture kind) const;

private:
    BgrImage earth_;
    bool fromPicture_ = false;
};

} // namespace tessaro::tools
