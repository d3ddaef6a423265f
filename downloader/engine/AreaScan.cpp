#include "AreaScan.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

bool operator==(const TileIndex& a, const TileIndex& b)
{
    return a.column == b.column && a.row == b.row;
}

bool operator!=(const TileIndex& a, const TileIndex& b)
{
    return !(a == b);
}

// The row of the map's tiles that holds the latitude, counted without
// wrapping: north of the map's edge it is negative, so that rows keep their
// order across it. Latitudes beyond the edge count as the edge, as their
// tiles do.
long long UnwrappedRow(int zoom, double latitude, double longitude)
{
    const double onMap = std::clamp(latitude, -kMapEdgeLatitude, kMapEdgeLatitude);
    const long long row = static_cast<long long>(std::floor(ToMercator(onMap, longitude).y * std::ldexp(1.0, zoom)));
    return std::clamp(row, 0LL, static_cast<long long>(std::ldexp(1.0, zoom)) - 1);
}

// Whether the area's bottom edge lies in another tile than the latitude.
bool BottomEdgeOpensARow(int zoom, double bottom, double longitude, double latitude)
{
    return TileOnMap(zoom, bottom, longitude) != TileOnMap(zoom, latitude, longitude);
}

} // namespace

bool AreaScan::run(const Area& area, const Steps& steps)
{
    double latitude = area.top;
    while (latitude >= area.bottom) {
        steps.rowBegins();
        if (!steps.go()) return false;
        // The first point of a row is always a new tile: it differs from the
        // first tile of the row before, which the row search has left.
        bool rowStarted = false;
        TileIndex previous;
        const auto visit = [&](double longitude) {
            if (!steps.go()) return false;
            const TileIndex tile = TileOnMap(area.zoom, latitude, longitude);
            if (!rowStarted || previous != tile) {
                previous = tile;
                steps.newTile(tile, latitude, longitude);
            }
            rowStarted = true;
            return true;
        };
        double longitude = area.left;
        double lastVisited = longitude;
        while (longitude <= area.right) {
            if (!visit(longitude)) return false;
            lastVisited = longitude;
            longitude += kStep;
        }
        // The steps end short of the right edge by less than one; when a tile
        // border lies in between, only the edge itself meets the last tile.
        if (lastVisited < area.right && !visit(area.right)) return false;
        steps.rowDone();

        const double next = nextRowLatitude(area, latitude);
        // Likewise down: a row whose tiles begin less than a step above the
        // bottom edge is met at the edge.
        if (next < area.bottom && latitude > area.bottom &&
            BottomEdgeOpensARow(area.zoom, area.bottom, area.left, latitude))
            latitude = area.bottom;
        else
            latitude = next;
    }
    return true;
}

double AreaScan::nextRowLatitude(const Area& area, double latitude)
{
    const TileIndex rowTile = TileOnMap(area.zoom, latitude, area.left);
    for (;;) {
        const double above = latitude;
        latitude -= kStep;
        const long long aboveRow = UnwrappedRow(area.zoom, above, area.left);
        const long long belowRow = UnwrappedRow(area.zoom, latitude, area.left);
        if (belowRow > aboveRow + 1) {
            // Halve the gap until a point lies in the row just below.
            double north = above, south = latitude;
            for (int halving = 0; halving < 200; ++halving) {
                const double middle = north + (south - north) / 2;
                const long long row = UnwrappedRow(area.zoom, middle, area.left);
                if (row == aboveRow + 1) {
                    // The row that holds the area's bottom edge is met at the edge.
                    if (middle < area.bottom && UnwrappedRow(area.zoom, area.bottom, area.left) == row)
                        return area.bottom;
                    return middle;
                }
                if (row <= aboveRow)
                    north = middle;
                else
                    south = middle;
            }
        }
        if (latitude < area.bottom) return latitude;
        if (TileOnMap(area.zoom, latitude, area.left) != rowTile) return latitude;
    }
}

} // namespace tessaro
