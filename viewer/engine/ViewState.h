#pragma once

#include "TileSize.h"

#include <string>

namespace tessaro {

// The move step of the arrow keys and buttons lies between these.
constexpr int kMinMoveStep = 64;
constexpr int kMaxMoveStep = 512;

// Where the grid starts on one axis: the index of the tile drawn at the
// view's top-left corner and the position of that tile's corner (-255..0 at
// full scale; above -tileSize for the smaller cells of a zoomed-out view).
struct AxisPosition {
    int first = 1;
    int offset = 0;
};

// The view position rule: q = pan / 256 truncated toward zero, first = 1 - q,
// offset = the remainder (it carries the sign of the pan). A zoomed-out view
// puts its cells tileSize apart instead of 256.
AxisPosition ViewPosition(int pan, int tileSize = kTileSize);

// (extent + 256) div 256: one more than the whole tiles that fit, so that the
// cells drawn (this + 1) always cover the extent for offsets of -255..0.
int VisibleCount(int extent, int tileSize = kTileSize);

// The lowest pan on one axis: (visible - tiles) * 256. Above 0 when the
// mosaic is narrower than the view. Kept within +-2^30 so that a project file
// with an absurd grid size cannot overflow the pan arithmetic.
int PanLowerBound(int visible, int tiles, int tileSize = kTileSize);

// Page Up doubles the step up to 512, Page Down halves it down to 64.
int StepAfterPageUp(int step);
int StepAfterPageDown(int step);

// What the viewer knows about the open project and the part of its mosaic on
// screen. One per window; nothing of it is saved.
struct ViewState {
    std::string PicDirectory; // empty: no project open
    int TilesPerRow = 0;
    int RowCount = 0;
    int MoveStep = kMinMoveStep;
    int PanX = 0; // the mosaic's top-left corner in view-bitmap pixels, never positive
    int PanY = 0;
    int FirstCol = 0;
    int FirstRow = 0;
    int OffsetX = 0;
    int OffsetY = 0;
    // The view shows the mosaic at 1 / 2^ZoomLevel; 0 is full scale. The pan
    // and the offsets are in view pixels at that scale.
    int ZoomLevel = 0;

    bool projectOpen() const { return !PicDirectory.empty(); }
    // How far apart the cells of the grid lie in the view.
    int tilePitch() const { return kTileSize >> ZoomLevel; }

    // Set the pan and follow it with the first column/row and offsets.
    void setPanX(int pan);
    void setPanY(int pan);
};

// A mouse drag of dx, dy over the view: the mosaic follows the pointer,
// limited toward 0 on the side it moves to and toward min(bound, 0) on the
// other. Returns false, with nothing changed, in the one case the drag is
// ignored: moving left and up while the pan already lies below both bounds
// (which happens only after the image control has grown).
bool ApplyDrag(ViewState& view, int dx, int dy, int boundX, int boundY);

} // namespace tessaro
