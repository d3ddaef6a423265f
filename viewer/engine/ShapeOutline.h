#pragma once

#include "AreaShape.h"
#include "BandPlacement.h"
#include "Zoom.h"

#include <vector>

namespace tessaro {

// One closed line of the area's outline, in mosaic points; the last point
// joins the first.
using OutlineRing = std::vector<MosaicPoint>;

// The outer edges and the holes of the area's shape where they lie on the
// mosaic. Pure; any thread.
std::vector<OutlineRing> ShapeOutline(const AreaShape& shape, const GridPlacement& grid);

} // namespace tessaro
