#pragma once

#include "AreaShape.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// How wide a corridor is on each side of a line unless the user says.
inline constexpr double kDefaultCorridorMetres = 500;
// The widest corridor the command line and the window take.
inline constexpr double kWidestCorridorMetres = 100000;

// What a user's file held that can become an area: its polygons as they
// are, its lines (line strings, tracks, routes) still to be widened.
struct AreaGeometry {
    AreaShape polygons;
    std::vector<std::vector<GeoPoint>> lines;
};

// Reads a GeoJSON (.geojson, .json), KML (.kml) or GPX (.gpx) file, the kind
// told by the name's ending. GeoJSON and KML give polygons and lines, GPX its
// tracks and routes; points are left out. std::nullopt with a message naming
// the file (with the line, where the reader knows it) when it cannot be read,
// holds nothing usable, or crosses the 180th meridian.
std::optional<AreaGeometry> ReadAreaGeometry(const std::string& path, std::string& error);

// The area: the polygons and, around each line, a corridor of `corridorMetres`
// on each side. std::nullopt with a message naming `path` when a corridor
// would cross the 180th meridian.
std::optional<AreaShape> AreaOfGeometry(const AreaGeometry& geometry, double corridorMetres, const std::string& path,
                                        std::string& error);

// Both of the above.
std::optional<AreaShape> ReadAreaFile(const std::string& path, double corridorMetres, std::string& error);

// The corridor around the lines as overlapping polygons whose union holds
// every point within `metres` of a line on the earth's mean sphere, with a
// margin of one percent and a metre, so that no tile the corridor touches is
// missed. Their longitudes may pass 180 or -180 where a line comes near.
AreaShape CorridorPieces(const std::vector<std::vector<GeoPoint>>& lines, double metres);

} // namespace tessaro
