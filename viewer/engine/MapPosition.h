#pragma once

#include "BandPlacement.h"
#include "Zoom.h"

#include <string>

namespace tessaro {

struct LatLon {
    double latitude = 0;
    double longitude = 0;
};

// The latitude and longitude of a mosaic point, by the arithmetic of the
// bands' world files: Web Mercator metres from the first band's place, then
// back to degrees on the sphere. Pure; any thread.
LatLon LatLonAt(const GridPlacement& grid, MosaicPoint point);

// The mosaic point of a latitude and longitude: the inverse of LatLonAt.
// Throws FloatingPointError for a latitude of exactly 90 or -90.
MosaicPoint MosaicPointOf(const GridPlacement& grid, const LatLon& position);

// Whether a mosaic point lies on the mosaic of tilesPerRow x rowCount tiles.
bool OnMosaic(MosaicPoint point, int tilesPerRow, int rowCount);

// Latitude, then longitude, with six decimals: "48.137154, 11.575382".
std::string LatLonText(const LatLon& position);

} // namespace tessaro
