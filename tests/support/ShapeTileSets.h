#pragma once

#include "AreaShape.h"

#include <set>
#include <string>
#include <utility>

namespace tessaro::test {

// (column, row) of a tile in the tile service's numbering.
using TileSet = std::set<std::pair<long long, long long>>;

// The tiles at `zoom` whose closed square (in longitude and latitude)
// intersects the geometry given as WKT in longitude and latitude, found the
// slow and plain way: every tile of the geometry's envelope and one more
// around it, its square built from the inverse Mercator formula and handed to
// GEOS (through OGR) to decide. Independent of the code under test.
TileSet TilesIntersecting(const std::string& wkt, int zoom);

// The tile that holds the point, by the usual tile numbering.
std::pair<long long, long long> TileOfPoint(double longitude, double latitude, int zoom);

// The shortest text that reads back as the same double.
std::string ShortestNumber(double value);

// The shape as a WKT MULTIPOLYGON, and a WKT POLYGON or MULTIPOLYGON as a
// shape, point for point.
std::string ShapeWkt(const AreaShape& shape);
AreaShape ShapeOfWkt(const std::string& wkt);

} // namespace tessaro::test
