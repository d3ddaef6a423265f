/*
 * Drops tiles outside the shape before they are encoded or stored, using one ShapeTiles per
 * pyramid level, counted from the map's zoom downwards.
 */
#include "ShapeTileFilter.h"

#include <utility>

namespace tessaro {

ShapeTileFilter::ShapeTileFilter(PyramidSink& next, const AreaShape& shape, int zoom, int coarsestLevel) : next_(next)
{
    // Level k is zoom - k, so the table stops at zoom or coarsestLevel, whichever comes first;
    // keeps() passes any level beyond it.
    for (int level = 0; level <= coarsestLevel && level <= zoom; ++level)
        levels_.emplace_back(shape, zoom - level);
}

bool ShapeTileFilter::keeps(const PyramidTile& tile) const
{
    if (tile.level < 0 || tile.level >= static_cast<int>(levels_.size())) return true;
    return levels_[static_cast<std::size_t>(tile.level)].touches(tile.column, tile.row);
}

std::string ShapeTileFilter::encode(const PyramidTile& tile)
{
    // Tiles that go nowhere are not worth compressing.
    return keeps(tile) ? next_.encode(tile) : std::string();
}

void ShapeTileFilter::take(const PyramidTile& tile, std::string encoded)
{
    if (keeps(tile)) next_.take(tile, std::move(encoded));
}

} // namespace tessaro
