#include "MapArea.h"

#include "TileSize.h"
#include "WebMercator.h"

#include <cmath>

namespace tessaro {

namespace {

double TileEdge(int zoom)
{
    return 2.0 * kWebMercatorEdge / std::ldexp(1.0, zoom);
}

} // namespace

double MapArea::west() const
{
    return -kWebMercatorEdge + static_cast<double>(firstColumn) * TileEdge(zoom);
}

double MapArea::east() const
{
    return -kWebMercatorEdge + static_cast<double>(firstColumn + tilesPerRow) * TileEdge(zoom);
}

double MapArea::north() const
{
    return kWebMercatorEdge - static_cast<double>(firstRow) * TileEdge(zoom);
}

double MapArea::south() const
{
    return kWebMercatorEdge - static_cast<double>(firstRow + tileRows) * TileEdge(zoom);
}

double MapArea::pixelSize() const
{
    return TileEdge(zoom) / kTileSize;
}

double LongitudeOf(double x)
{
    return x / kWebMercatorEdge * 180.0;
}

double LatitudeOf(double y)
{
    const double pi = std::acos(-1.0);
    return std::atan(std::sinh(y / kWebMercatorEdge * pi)) * 180.0 / pi;
}

} // namespace tessaro
