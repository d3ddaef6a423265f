#pragma once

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
};

} // namespace tessaro::test
