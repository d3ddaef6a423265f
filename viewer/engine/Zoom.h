#pragma once

#include "ViewState.h"

#include <string>

namespace tessaro {

// Zoom level k shows the mosaic at 1 / 2^k of its size: 100 %, 50 %, 25 %, ...
// Levels up to this one come straight from the tile files through scaled
// decoding (1/2, 1/4, 1/8 of a tile).
constexpr int kCoarsestDecodedLevel = 3;
// The levels after it come from the project's overview, built once in the
// background. A cell of the grid is one view pixel at the last one: a
// project up to 1,900 x 1,000 tiles fits a full-screen view whole.
constexpr int kCoarsestZoomLevel = 8;

// The level at which the whole mosaic first fits into width x height, the
// last level a zoom out goes to; never beyond `coarsestAvailable`. 0 when it
// fits at full scale or there is no mosaic.
int CoarsestZoomLevel(int tilesPerRow, int rowCount, int width, int height, int coarsestAvailable);

// "100 %", "50 %", "25 %", "12.5 %", "6.25 %", ...
std::string ScaleText(int level);

// The lowest pan on each axis at the view's zoom level for an image control
// of width x height (PanLowerBound with that level's cells).
int ZoomedBoundX(const ViewState& view, int width);
int ZoomedBoundY(const ViewState& view, int height);

// Goes to `level`, keeping the point of the mosaic under the view point
// (anchorX, anchorY) under it (to within a view pixel of the coarser level),
// then keeps the pan within 0 and the bounds for width x height, where the
// mosaic lies at the top left when it is smaller than the view.
void ZoomTo(ViewState& view, int level, int anchorX, int anchorY, int width, int height);

// A point of the mosaic in full-scale pixels from its top-left corner.
struct MosaicPoint {
    double x = 0;
    double y = 0;
};

// The mosaic point at the view point (x, y); the centre of view pixel (i, j)
// is (i + 0.5, j + 0.5).
MosaicPoint MosaicPointAt(const ViewState& view, double x, double y);

// The pan that puts `point` into view pixel (x, y), as near to its middle as
// the bounds for width x height allow; the zoom level stays.
void CentreOn(ViewState& view, MosaicPoint point, int x, int y, int width, int height);

} // namespace tessaro
