#include "Zoom.h"

#include "Conversions.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

// A pan within 0 and the bound (the bound wins when it lies above 0: the
// mosaic then starts at the view's corner).
int ClampPan(double pan, int bound)
{
    const double low = std::min(bound, 0);
    return static_cast<int>(std::clamp(std::floor(pan), low, 0.0));
}

} // namespace

int CoarsestZoomLevel(int tilesPerRow, int rowCount, int width, int height, int coarsestAvailable)
{
    const long long mosaicWidth = static_cast<long long>(std::max(tilesPerRow, 0)) * kTileSize;
    const long long mosaicHeight = static_cast<long long>(std::max(rowCount, 0)) * kTileSize;
    int level = 0;
    while (level < coarsestAvailable && ((mosaicWidth >> level) > width || (mosaicHeight >> level) > height))
        ++level;
    return level;
}

std::string ScaleText(int level)
{
    // Exact in a double down to the smallest scale, and "." whatever the
    // locale.
    return ShortestDecimal(std::ldexp(100.0, -level)) + " %";
}

int ZoomedBoundX(const ViewState& view, int width)
{
    const int pitch = view.tilePitch();
    return PanLowerBound(VisibleCount(width, pitch), view.TilesPerRow, pitch);
}

int ZoomedBoundY(const ViewState& view, int height)
{
    const int pitch = view.tilePitch();
    return PanLowerBound(VisibleCount(height, pitch), view.RowCount, pitch);
}

void ZoomTo(ViewState& view, int level, int anchorX, int anchorY, int width, int height)
{
    const double factor = std::ldexp(1.0, view.ZoomLevel - level);
    const double panX = anchorX - (anchorX - static_cast<double>(view.PanX)) * factor;
    const double panY = anchorY - (anchorY - static_cast<double>(view.PanY)) * factor;
    view.ZoomLevel = level;
    view.setPanX(ClampPan(panX, ZoomedBoundX(view, width)));
    view.setPanY(ClampPan(panY, ZoomedBoundY(view, height)));
}

MosaicPoint MosaicPointAt(const ViewState& view, double x, double y)
{
    return MosaicPoint{std::ldexp(x - view.PanX, view.ZoomLevel), std::ldexp(y - view.PanY, view.ZoomLevel)};
}

void CentreOn(ViewState& view, MosaicPoint point, int x, int y, int width, int height)
{
    // The point into the middle of view pixel (x, y).
    view.setPanX(ClampPan(std::round(x + 0.5 - std::ldexp(point.x, -view.ZoomLevel)), ZoomedBoundX(view, width)));
    view.setPanY(ClampPan(std::round(y + 0.5 - std::ldexp(point.y, -view.ZoomLevel)), ZoomedBoundY(view, height)));
}

} // namespace tessaro
