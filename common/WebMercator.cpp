#include "WebMercator.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

// The constants of the original key scheme; the logarithm is taken as
// log2 q / log2 e so that points near tile borders land where they always did.
constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;

// A long long holds the column and row numbers of this many levels.
constexpr int kMostCountedLevels = 62;

// The latitude whose Mercator ordinate is t x pi (t: 1 at the top edge, -1
// at the bottom).
double LatitudeOfOrdinate(double t)
{
    return std::atan(std::sinh(t * kPi)) * 180.0 / kPi;
}

} // namespace

double LatitudeOfMercatorY(double y)
{
    return LatitudeOfOrdinate(1.0 - 2.0 * y);
}

double LatitudeOfNorthing(double metres)
{
    return LatitudeOfOrdinate(metres / kWebMercatorEdge);
}

double LongitudeOfEasting(double metres)
{
    return metres / kWebMercatorEdge * 180.0;
}

MercatorPoint ToMercator(double latitude, double longitude)
{
    MercatorPoint point;
    point.x = (longitude + 180.0) / 360.0;
    const double s = -latitude * kPi / 180.0;
    const double sinS = std::sin(s);
    // At exactly +-90 degrees q is 0 or x/0: no finite Mercator y exists.
    if (1.0 - sinS == 0.0 || 1.0 + sinS == 0.0) throw FloatingPointError("Floating point division by zero");
    const double q = (1.0 + sinS) / (1.0 - sinS);
    const double m = 0.5 * (std::log2(q) / std::log2(kE));
    point.y = m / (2.0 * kPi) + 0.5;
    return point;
}

TileIndex TileAt(int zoom, double latitude, double longitude)
{
    const MercatorPoint point = ToMercator(latitude, longitude);
    double x = point.x;
    double y = point.y;
    TileIndex tile;
    // The same halving as the key's letters, one bit of column and row per
    // level, so that rounding can never put the two in different tiles.
    for (int level = 0; level < std::min(zoom, kMostCountedLevels); ++level) {
        x = x - std::floor(x);
        y = y - std::floor(y);
        tile.column = 2 * tile.column + (x >= 0.5 ? 1 : 0);
        tile.row = 2 * tile.row + (y >= 0.5 ? 1 : 0);
        x = 2.0 * x;
        y = 2.0 * y;
    }
    return tile;
}

TileIndex TileOnMap(int zoom, double latitude, double longitude)
{
    if (latitude >= -kMapEdgeLatitude && latitude <= kMapEdgeLatitude) return TileAt(zoom, latitude, longitude);
    TileIndex tile = TileAt(zoom, 0, longitude);
    const int levels = std::clamp(zoom, 0, kMostCountedLevels);
    tile.row = latitude > 0 ? 0 : (1LL << levels) - 1;
    return tile;
}

} // namespace tessaro
