/*
 * Turns a project's tile position into Web Mercator edges, measuring from the map's top-left
 * corner at (-edge, +edge). One tile spans the full map width divided by 2^zoom.
 */
#include "MapArea.h"

#include "TileSize.h"
#include "WebMercator.h"

#include <cmath>

namespace tessaro {

namespace {

double TileEdge(int zoom)
{
    // At zoom 0 one tile covers the whole map, 2 x edge; each zoom halves it. ldexp keeps the
    // division exact.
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
    // Row numbers grow southward, so north subtracts from the top edge.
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
    return LongitudeOfEasting(x);
}

double LatitudeOf(double y)
{
    return LatitudeOfNorthing(y);
}

} // namespace tessaro
