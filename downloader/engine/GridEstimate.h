#pragma once

#include <string>

namespace tessaro {

// The tile grid that the area scan will find, computed from the tile
// arithmetic alone (no scan): the columns between the tiles of the area's
// west and east edges and the rows between those of its north and south
// edges. The scan visits the edges themselves besides its points 0.0001
// degree apart, so it finds this grid also where an edge lies closer than a
// step to a tile border.
struct GridEstimate {
    long long columns = 0;
    long long rows = 0;

    long long tiles() const { return columns * rows; }
    // "About 1,234 tiles (41 × 30)"
    std::string text() const;
};

// Zeros when the area is no area (north below south, west east of east) or
// reaches a pole.
GridEstimate EstimateGrid(int zoom, double top, double left, double bottom, double right);

} // namespace tessaro
