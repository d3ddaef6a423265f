/*
 * Maps mosaic pixel points to latitude and longitude and back through Web Mercator, tests whether
 * a point lies on the mosaic, and prints a position. LatLonAt works from the first band's corner
 * and pixel size in metres. MosaicPointOf works from Mercator coordinates scaled by 2^zoom tiles.
 */
#include "MapPosition.h"

#include "ProjectPaths.h"
#include "TileSize.h"
#include "WebMercator.h"

#include <charconv>
#include <cmath>

namespace tessaro {

LatLon LatLonAt(const GridPlacement& grid, MosaicPoint point)
{
    const BandPlace first = PlaceBand(grid, kFirstRowNumber);
    // Mosaic y grows downwards while northing grows upwards, hence the subtraction.
    const double x = first.left + point.x * first.pixelSize;
    const double y = first.top - point.y * first.pixelSize;
    LatLon position;
    position.longitude = LongitudeOfEasting(x);
    position.latitude = LatitudeOfNorthing(y);
    return position;
}

MosaicPoint MosaicPointOf(const GridPlacement& grid, const LatLon& position)
{
    const MercatorPoint map = ToMercator(position.latitude, position.longitude);
    // Example: zoom 3 gives 8 tiles; map.x 0.5 is tile column 4.0, so with firstTile.column 3 the
    // point lies one tile, kTileSize pixels, from the left.
    const double tiles = std::ldexp(1.0, grid.zoom);
    return MosaicPoint{(map.x * tiles - static_cast<double>(grid.firstTile.column)) * kTileSize,
                       (map.y * tiles - static_cast<double>(grid.firstTile.row)) * kTileSize};
}

bool OnMosaic(MosaicPoint point, int tilesPerRow, int rowCount)
{
    // Half-open: a point exactly on the right or bottom edge is off the mosaic.
    return point.x >= 0 && point.y >= 0 && point.x < static_cast<double>(tilesPerRow) * kTileSize &&
           point.y < static_cast<double>(rowCount) * kTileSize;
}

std::string LatLonText(const LatLon& position)
{
    // to_chars: always "." as the decimal point, whatever the locale.
    char text[64];
    // The latitude may use only the first 30 bytes, leaving the rest for ", " and the longitude;
    // to_chars writes no terminator, so the string is built from the range.
    char* end = std::to_chars(text, text + 30, position.latitude, std::chars_format::fixed, 6).ptr;
    *end++ = ',';
    *end++ = ' ';
    end = std::to_chars(end, text + sizeof text, position.longitude, std::chars_format::fixed, 6).ptr;
    return std::string(text, end);
}

} // namespace tessaro
