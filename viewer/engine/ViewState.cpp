/*
 * Turns a pan on one axis into the first visible tile and its corner offset, bounds the pan,
 * changes the move step, and applies mouse drags. setPanX and setPanY keep FirstCol, FirstRow and
 * the offsets in step with PanX and PanY. They use the view's current tilePitch, so ZoomLevel must
 * be set before either is called.
 */
#include "ViewState.h"

#include <algorithm>

namespace tessaro {

namespace {

constexpr long long kPanLimit = 1LL << 30;

} // namespace

AxisPosition ViewPosition(int pan, int tileSize)
{
    // Example with tileSize 256 and pan -600: q = -2, first = 3, offset = -600 + 512 = -88. A pan
    // of 0 gives first 1 and offset 0.
    const int q = pan / tileSize; // C++ truncates toward zero
    return AxisPosition{1 - q, pan - tileSize * q};
}

int VisibleCount(int extent, int tileSize)
{
    return (std::max(extent, 0) + tileSize) / tileSize;
}

int PanLowerBound(int visible, int tiles, int tileSize)
{
    // The subtraction and product are done in long long before clamping. Example: visible 3, tiles
    // 10, tileSize 256 gives -1792.
    const long long bound = (static_cast<long long>(visible) - tiles) * tileSize;
    return static_cast<int>(std::clamp(bound, -kPanLimit, kPanLimit));
}

int StepAfterPageUp(int step)
{
    return 2 * step > kMaxMoveStep ? kMaxMoveStep : 2 * step;
}

int StepAfterPageDown(int step)
{
    const double half = step / 2.0;
    // Example: step 512 becomes 256, and step 64 gives 32, which falls back to kMinMoveStep.
    return half >= kMinMoveStep ? static_cast<int>(half) : kMinMoveStep;
}

void ViewState::setPanX(int pan)
{
    PanX = pan;
    const AxisPosition position = ViewPosition(pan, tilePitch());
    FirstCol = position.first;
    OffsetX = position.offset;
}

void ViewState::setPanY(int pan)
{
    PanY = pan;
    const AxisPosition position = ViewPosition(pan, tilePitch());
    FirstRow = position.first;
    OffsetY = position.offset;
}

bool ApplyDrag(ViewState& view, int dx, int dy, int boundX, int boundY)
{
    const int lowX = std::min(boundX, 0);
    const int lowY = std::min(boundY, 0);
    int panX = view.PanX;
    int panY = view.PanY;
    if (dx >= 0 && dy >= 0) {
        panX = std::min(panX + dx, 0);
        panY = std::min(panY + dy, 0);
    } else if (dx >= 0) {
        panX = std::min(panX + dx, 0);
        panY = std::max(panY + dy, lowY);
    } else if (dy <= 0) {
        // This is the only branch that refuses. Dragging left and up while both pans already lie
        // below their bounds changes nothing.
        if (view.PanX < boundX && view.PanY < boundY) return false;
        panX = std::max(panX + dx, lowX);
        panY = std::max(panY + dy, lowY);
    } else {
        panX = std::max(panX + dx, lowX);
        panY = std::min(panY + dy, 0);
    }
    view.setPanX(panX);
    view.setPanY(panY);
    return true;
}

} // namespace tessaro
