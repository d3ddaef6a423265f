#pragma once

#include <string>

namespace tessaro {

class ShapeTiles;

// The tile grid that the area scan will find, computed from the tile
// arithmetic alone (no scan): the columns between the tiles of the area's
// west and east edges and the rows between those of its north and south
// edges. The scan visits the edges themselves besides its points 0.0001
// degree apart, so it finds this grid also where an edge lies closer than a
// step to a tile border.
struct GridEstimate {
    long long columns = 0;
    long long rows = 0;
    // The tile numbers of the grid's north-west tile, counted without
    // wrapping at the map's edges.
    long long firstColumn = 0;
    long long firstRow = 0;
    // For an area of another shape than its rectangle: how many tiles of the
    // grid it touches; -1 for a rectangle.
    long long touched = -1;

    long long rectangleTiles() const { return columns * rows; }
    // The tiles a job fetches: those touched, or the whole rectangle.
    long long tiles() const { return touched >= 0 ? touched : rectangleTiles(); }
    // "About 1,234 tiles (41 × 30)"; for a shape "About 12,400 tiles (of
    // 96,000 in the rectangle)"
    std::string text() const;
};

// Zeros when the area is no area (north below south, west east of east).
// Latitudes beyond the map's edges, the poles included, count as the edges.
GridEstimate EstimateGrid(int zoom, double top, double left, double bottom, double right);

// The same grid, with the tiles of it that `shape` touches counted.
GridEstimate EstimateShapedGrid(int zoom, double top, double left, double bottom, double right,
                                const ShapeTiles& shape);

} // namespace tessaro
