#pragma once

#include "WebMercator.h"

#include <functional>

namespace tessaro {

// The walk over an area that finds its tiles, row by row from the north and
// column by column from the west, in steps of 0.0001 degree: every point of
// a row, then down to the next row. A point lies in the tile of TileOnMap,
// so that a pole reaches the map's edge row rather than raising a division
// error.
//
// Pure arithmetic and callbacks; runs on the caller's thread.
class AreaScan {
public:
    // The scan's step in degrees, both across a row and down to the next row.
    static constexpr double kStep = 0.0001;

    struct Area {
        int zoom = 0;
        double top = 0, left = 0, bottom = 0, right = 0;
    };

    // What the scan asks of its owner, in this order for each row:
    // `rowBegins`, `go` at every point (false stops the scan), `newTile` for
    // each point that lies in another tile than the point west of it (the
    // first of a row always), `rowDone` at a row's end.
    struct Steps {
        std::function<void()> rowBegins;
        std::function<bool()> go;
        std::function<void(const TileIndex& tile, double latitude, double longitude)> newTile;
        std::function<void()> rowDone;
    };

    // True when the scan went through every row; false when `go` stopped it.
    static bool run(const Area& area, const Steps& steps);

    // Down to the next row of tiles from `latitude`, without looking at the
    // owner: steps while the point at the left edge stays in the row's first
    // tile. Where a step would jump over a row (near the poles at the
    // deepest zooms), smaller steps find a point of the row in between.
    static double nextRowLatitude(const Area& area, double latitude);
};

} // namespace tessaro
