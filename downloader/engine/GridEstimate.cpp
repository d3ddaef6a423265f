/*
 * Counts the tiles the area scan will find, working from the corners' Mercator positions without
 * scanning. EstimateGrid clamps the corners' latitudes and converts the corners to positions
 * scaled to the whole map. It then takes the columns and rows of tiles between them and keeps the
 * north-west tile's numbers. EstimateShapedGrid builds on that grid and asks the shape how many of
 * its tiles it touches. text() words either result.
 */
#include "GridEstimate.h"

#include "AreaShape.h"
#include "Conversions.h"
#include "WebMercator.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

std::string GridEstimate::text() const
{
    if (touched >= 0)
        return "About " + WithThousands(touched) + " tiles (of " + WithThousands(rectangleTiles()) +
               " in the rectangle)";
    return "About " + WithThousands(tiles()) + " tiles (" + IntToStr(columns) + " \u00d7 " + IntToStr(rows) + ")";
}

GridEstimate EstimateGrid(int zoom, double top, double left, double bottom, double right)
{
    GridEstimate grid;
    // The negated tests also turn away NaN corners.
    if (!(top >= bottom) || !(left <= right)) return grid;
    try {
        const double tiles = std::ldexp(1.0, std::clamp(zoom, 0, 30));
        // Unwrapped: an area that ends at longitude 180 has its last column
        // past the map's east edge, as the scan finds it.
        // Beyond the map's edges, up to the poles, lies the edge row, as the
        // scan finds it.
        const MercatorPoint northWest = ToMercator(std::clamp(top, -kMapEdgeLatitude, kMapEdgeLatitude), left);
        const MercatorPoint southEast = ToMercator(std::clamp(bottom, -kMapEdgeLatitude, kMapEdgeLatitude), right);
        // Example: at zoom 1, x from 0.25 to 0.75 falls in tiles 0 and 1, so there are 2 columns.
        const double columns = std::floor(southEast.x * tiles) - std::floor(northWest.x * tiles) + 1;
        const double firstRow = std::max(std::floor(northWest.y * tiles), 0.0);
        // Rows are kept within 0 to 2^zoom - 1, because the scan counts any latitude beyond the
        // map's edge as the edge row.
        const double lastRow = std::min(std::floor(southEast.y * tiles), tiles - 1);
        const double rows = lastRow - firstRow + 1;
        // The 1e15 cap keeps the product and the casts within long long.
        if (!(columns >= 1 && rows >= 1) || columns * rows > 1e15) return grid;
        grid.columns = static_cast<long long>(columns);
        grid.rows = static_cast<long long>(rows);
        grid.firstColumn = static_cast<long long>(std::floor(northWest.x * tiles));
        grid.firstRow = static_cast<long long>(firstRow);
    } catch (const FloatingPointError&) {
    }
    return grid;
}

GridEstimate EstimateShapedGrid(int zoom, double top, double left, double bottom, double right, const ShapeTiles& shape)
{
    GridEstimate grid = EstimateGrid(zoom, top, left, bottom, right);
    // The shape is only asked about a grid that has tiles; otherwise touched stays -1.
    if (grid.rectangleTiles() > 0)
        grid.touched = shape.countWithin(grid.firstColumn, grid.firstColumn + grid.columns - 1, grid.firstRow,
                                         grid.firstRow + grid.rows - 1);
    return grid;
}

} // namespace tessaro
