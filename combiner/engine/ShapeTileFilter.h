#pragma once

#include "AreaShape.h"
#include "TilePyramid.h"

#include <vector>

namespace tessaro {

// Hands on to the next sink only the tiles whose square touches the area's
// shape, at every zoom: a map file of a shaped area holds no tile outside it,
// however near its rectangle's other tiles lie. Meant for pyramids on the
// map's tile grid (level 0 at `zoom`); levels past `coarsestLevel` go on as
// they are. Threads: as the next sink's.
class ShapeTileFilter : public PyramidSink {
public:
    ShapeTileFilter(PyramidSink& next, const AreaShape& shape, int zoom, int coarsestLevel);

    std::string encode(const PyramidTile& tile) override;
    void take(const PyramidTile& tile, std::string encoded) override;
    void unusable(const std::string& path) override { next_.unusable(path); }
    void between() override { next_.between(); }

private:
    bool keeps(const PyramidTile& tile) const;

    PyramidSink& next_;
    // Index: the pyramid's level.
    std::vector<ShapeTiles> levels_;
};

} // namespace tessaro
