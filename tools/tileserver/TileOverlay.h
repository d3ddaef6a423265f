#pragma once

#include "EarthImagery.h"

#include <cstdint>

namespace tessaro::tools {

// From this zoom on a tile carries its "z/x/y" label: deeper than that the
// picture of the Earth is stretched so far that neighbouring tiles look alike,
// and a person checking a mosaic or a map view needs to tell them apart.
constexpr int kFirstLabelledZoom = 6;

// Draws over a tile's pixels (`width` x `height`, 3 bytes a pixel, rows from
// the top without padding) a faint grid every 64 pixels and, from
// kFirstLabelledZoom on, the tile's "z/x/y" in light digits on a dark box in
// the top left corner. Only greys are drawn, so the channel order does not
// matter.
void DrawTileOverlay(std::uint8_t* pixels, int width, int height, const TileAddress& tile);

} // namespace tessaro::tools
