#pragma once

#include "AreaShape.h"

#include <string>

namespace tessaro::test {

// A small project placed on the map (zoom 15, its top left corner in Paris)
// of 5 x 3 tiles with texture, as imagery services send them: colour halved,
// quality 85. Tile (row 1, column 3) is missing and tile (row 0, column 2)
// is greyscale (rows and columns 1-based as in the tile names' order).
struct MapProject {
    static constexpr int kZoom = 15;
    static constexpr int kColumns = 5;
    static constexpr int kRows = 3;
    static constexpr double kTop = 48.86;
    static constexpr double kLeft = 2.33;

    // Writes the tiles into `folder`/tiles/ and the project file; returns
    // the project file's path.
    static std::string Write(const std::string& folder);

    // The map tile of the project's top left tile, by the usual formulas.
    static long long FirstColumn();
    static long long FirstRow();

    // Gives the project a triangle for its shape, its long edge across the
    // tiles: four tiles of the bottom right corner (the third row's last
    // three, the second row's last) lie outside it.
    static void WriteTriangleShape(const std::string& project);
};

// A project of 16 x 16 grey tiles at zoom 12 whose top left tile starts a
// 16 x 16 block of the map's grid, with every tile there (as a rectangle's
// download leaves it), and beside it an L-shaped area: two boxes on the
// grid, their edges off every tile border of every zoom.
struct LShapedProject {
    static constexpr int kZoom = 12;
    static constexpr int kSize = 16;
    static constexpr long long kFirstColumn = 2080;
    static constexpr long long kFirstRow = 1408;

    // In tiles of the project's zoom from its top left corner.
    struct Box {
        double left, top, right, bottom;
    };
    static constexpr Box kArms[2] = {{0.5, 0.5, 15.3, 3.7}, {0.5, 3.7, 4.2, 14.6}};

    // Writes the tiles into `folder`/tiles/, the project file and its
    // shape; returns the project file's path.
    static std::string Write(const std::string& folder);

    static AreaShape Shape();
    // Whether the tile (column, row) of the map's grid at `zoom` touches
    // the L, worked out on the grid alone.
    static bool Touches(int zoom, long long column, long long row);
    // Whether it lies wholly inside.
    static bool Inside(int zoom, long long column, long long row);
};

} // namespace tessaro::test
