#pragma once

#include <string>

namespace tessaro {

// Where a project's tiles lie on the map, as the map files need it: the
// tiles' own zoom level and the map tile of the project's top left tile.
struct MapArea {
    int zoom = 0;
    long long firstColumn = 0;
    long long firstRow = 0;
    int tilesPerRow = 0;
    int tileRows = 0;

    // Web Mercator (EPSG:3857) metres of the area's edges.
    double west() const;
    double east() const;
    double north() const;
    double south() const;
    // The size of a pixel at the tiles' own zoom, in metres.
    double pixelSize() const;
};

// Longitude and latitude in degrees of a Web Mercator point in metres.
double LongitudeOf(double x);
double LatitudeOf(double y);

} // namespace tessaro
