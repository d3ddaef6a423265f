#pragma once

#include <stdexcept>

namespace tessaro {

// Raised for a latitude of exactly 90 or -90, where the Mercator y has no
// finite value. what() is "Floating point division by zero".
class FloatingPointError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A point of the square Mercator map of the world that the tile keys divide:
// x runs from 0 at longitude -180 to 1 at +180, y from 0 at the top edge
// (about 85.0511 degrees north) to 1 at the bottom edge. Points beyond the
// edges lie outside 0 to 1.
struct MercatorPoint {
    double x = 0;
    double y = 0;
};

// Computed step by step as the tile keys always were, so that a point on a
// tile border falls into the same tile here as in its key. Throws
// FloatingPointError for a latitude of exactly 90 or -90. Pure; any thread.
MercatorPoint ToMercator(double latitude, double longitude);

// A tile of the map at one zoom level: column from the west edge, row from
// the north edge, both from 0.
struct TileIndex {
    long long column = 0;
    long long row = 0;
};

// The tile whose key MakeTileKey gives for the point, bit for bit: points
// beyond an edge wrap around as the key does (longitude 180 is column 0, like
// -180). A zoom of 0 or less is the one tile of the whole map; at most 62
// levels are counted. Throws FloatingPointError as ToMercator does.
TileIndex TileAt(int zoom, double latitude, double longitude);

// Web Mercator (EPSG:3857) in metres: the map's square runs from
// -kWebMercatorEdge to +kWebMercatorEdge on both axes, half the equator of a
// sphere of radius 6,378,137 m.
inline constexpr double kWebMercatorEdge = 20037508.342789244;

} // namespace tessaro
