#include "ShapeOutline.h"

#include "MapPosition.h"

#include <algorithm>

namespace tessaro {

namespace {

// The Mercator map ends near 85 degrees; a corner beyond (a shape up to a
// pole) is drawn at the map's edge rather than refused.
constexpr double kLatitudeLimit = 89.9;

OutlineRing RingOnMosaic(const GeoRing& ring, const GridPlacement& grid)
{
    OutlineRing points;
    points.reserve(ring.size());
    for (const GeoPoint& point : ring)
        points.push_back(
            MosaicPointOf(grid, LatLon{std::clamp(point.latitude, -kLatitudeLimit, kLatitudeLimit), point.longitude}));
    return points;
}

} // namespace

std::vector<OutlineRing> ShapeOutline(const AreaShape& shape, const GridPlacement& grid)
{
    std::vector<OutlineRing> rings;
    for (const GeoPolygon& polygon : shape.polygons) {
        rings.push_back(RingOnMosaic(polygon.outer, grid));
        for (const GeoRing& hole : polygon.holes)
            rings.push_back(RingOnMosaic(hole, grid));
    }
    return rings;
}

} // namespace tessaro
