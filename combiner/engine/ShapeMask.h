#pragma once

#include "AreaShape.h"
#include "MapArea.h"

#include <string>
#include <vector>

namespace tessaro {

// Which pixels of the project's picture, at each of its halvings, lie in the
// area's shape: a pixel does when its centre does (edges run straight on the
// map between the shape's corners; holes are outside). The picture is the
// area's tiles side by side at their own zoom; level k halves it k times.
// Pure; any thread.
class ShapeMask {
public:
    ShapeMask(const AreaShape& shape, const MapArea& area);

    // The mask tiles of one row of 256 x 256 tiles of a level, left to
    // right: each 256 rows of 32 bytes, the leftmost pixel in a byte's
    // highest bit, 1 inside the shape. Pixels beyond the level's picture
    // are 0.
    std::vector<std::string> tileRow(int level, long long row, long long width, long long height,
                                     long long tilesAcross) const;

private:
    struct Edge {
        double x0, y0, x1, y1;
    };
    // In full-level pixels from the picture's top left corner.
    std::vector<Edge> edges_;
};

} // namespace tessaro
