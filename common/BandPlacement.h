#pragma once

#include "WebMercator.h"

#include <optional>
#include <string>

namespace tessaro {

struct Project;

// Deeper levels than any tile service serves; beyond them the grid's tile
// numbers would no longer be exact in a double.
inline constexpr int kDeepestZoom = 30;

// Where a project's tile grid lies on the earth: its zoom level and the tile
// of its first row (row number 1000) and first column, as the download found
// them from its top latitude and left longitude.
struct GridPlacement {
    int zoom = 0;
    TileIndex firstTile;
};

// From the project file's Main/Scale, Area/Toplatitude and Area/LeftLongitude.
// A project made by hand may lack them or hold what no download wrote; then
// nothing is returned and `why` is the log line that says so. Reads nothing
// else, writes nothing.
std::optional<GridPlacement> ReadGridPlacement(const Project& project, std::string& why);

// A band's place in Web Mercator (EPSG:3857) metres: the outer corner of its
// top left pixel and the size of its square pixels.
struct BandPlace {
    double left = 0;
    double top = 0;
    double pixelSize = 0;
};

// The band whose top tile row has the row number `firstRowNumber`; its left
// edge is the grid's first column.
BandPlace PlaceBand(const GridPlacement& grid, int firstRowNumber);

// The world file: pixel width, 0, 0, minus the pixel height, then the x and y
// of the centre of the top left pixel, one a line.
std::string WorldFileText(const BandPlace& place);
// The GDAL sidecar: the spatial reference of EPSG:3857 and the same place as
// a geotransform (which starts at the top left pixel's outer corner).
std::string AuxXmlText(const BandPlace& place);

// "<band stem>.bpw" and "<band path>.aux.xml"; band paths end in ".bmp".
std::string WorldFilePath(const std::string& bandPath);
std::string AuxXmlPath(const std::string& bandPath);

// Writes both files beside the band, each replaced whole or not at all. On
// failure returns the reason; "" when both stand.
std::string WriteBandSidecars(const std::string& bandPath, const BandPlace& place);

// Removes both files when they are there, so that a band that was not placed
// is not shown where its predecessor was.
void RemoveBandSidecars(const std::string& bandPath);

} // namespace tessaro
