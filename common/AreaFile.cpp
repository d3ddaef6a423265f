/*
 * Turns a user's GeoJSON, KML or GPX file into an area, in two steps that ReadAreaFile runs in
 * order. ReadAreaGeometry picks a GDAL driver from the name's ending, collects polygons and lines,
 * and refuses a file that holds nothing, crosses the 180th meridian or has latitudes beyond the
 * poles. AreaOfGeometry widens the lines into corridor pieces, checks them for the meridian again,
 * and merges them with the polygons in one union. Each failure returns std::nullopt and leaves a
 * message naming the file in `error`.
 */
#include "AreaFile.h"

// Local
#include "OgrShapes.h"

// GDAL
#include <ogr_geometry.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

namespace tessaro {

namespace {

// The GDAL driver that reads files with the name's ending, or null.
const char* DriverFor(const std::string& path)
{
    // Looking for the last dot or slash keeps a dot in a folder name from being read as the
    // ending: "maps.v2/area" has none, and "area.GeoJSON" gives "geojson".
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return nullptr;
    std::string ending = path.substr(dot + 1);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == "geojson" || ending == "json") return "GeoJSON";
    if (ending == "kml") return "KML";
    if (ending == "gpx") return "GPX";
    return nullptr;
}

std::string CrossingText(const std::string& path)
{
    return path + ": the area crosses the 180th meridian; an area must lie on one side of it.";
}

bool OnEarth(const GeoPoint& point)
{
    return std::abs(point.latitude) <= 90 && std::abs(point.longitude) <= 180;
}

// A point beyond longitude 180 or an edge that jumps more than half the
// earth (from 179 to -179) is an area drawn across the 180th meridian.
bool CrossesDateLine(const std::vector<GeoPoint>& points, bool closed)
{
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (std::abs(points[i].longitude) > 180) return true;
        // An open line has no edge after its last point; a closed ring wraps to its first point
        // through the modulo.
        if (i + 1 == points.size() && !closed) break;
        const GeoPoint& next = points[(i + 1) % points.size()];
        // From 179 to -179 the step is 358, more than 180, so this counts as a crossing; from 10
        // to -10 the step is 20 and does not.
        if (std::abs(next.longitude - points[i].longitude) > 180) return true;
    }
    return false;
}

bool CrossesDateLine(const AreaShape& shape)
{
    for (const GeoPolygon& polygon : shape.polygons) {
        if (CrossesDateLine(polygon.outer, true)) return true;
        for (const GeoRing& hole : polygon.holes)
            if (CrossesDateLine(hole, true)) return true;
    }
    return false;
}

std::unique_ptr<OGRPolygon> ToOgr(const GeoPolygon& polygon)
{
    auto converted = std::make_unique<OGRPolygon>();
    auto addRing = [&](const GeoRing& ring) {
        auto linear = std::make_unique<OGRLinearRing>();
        // OGR takes x as longitude and y as latitude.
        for (const GeoPoint& point : ring)
            linear->addPoint(point.longitude, point.latitude);
        // closeRings repeats the first point at the end when the ring does not already end with
        // it.
        linear->closeRings();
        converted->addRingDirectly(linear.release());
    };
    addRing(polygon.outer);
    for (const GeoRing& hole : polygon.holes)
        addRing(hole);
    return converted;
}

// One polygon for overlapping pieces, so that the project's shape file holds
// the corridor's outline rather than thousands of pieces. Where GEOS cannot
// join them, the pieces themselves: their union is the same area.
AreaShape Joined(const AreaShape& pieces)
{
    OGRMultiPolygon all;
    for (const GeoPolygon& polygon : pieces.polygons)
        all.addGeometryDirectly(ToOgr(polygon).release());
    OgrMessages quiet;
    const std::unique_ptr<OGRGeometry> joined(all.UnionCascaded());
    // A failed union returns null; the pieces, whose union is the same area, stand in its place.
    if (!joined) return pieces;
    AreaGeometry geometry;
    AddGeometry(*joined, geometry);
    // A union that yields no polygon falls back to the pieces as well.
    return geometry.polygons.empty() ? pieces : geometry.polygons;
}

} // namespace

std::optional<AreaGeometry> ReadAreaGeometry(const std::string& path, std::string& error)
{
    const char* driver = DriverFor(path);
    if (!driver) {
        error = path + ": only GeoJSON (.geojson, .json), KML (.kml) and GPX (.gpx) files can give an area.";
        return std::nullopt;
    }
    OgrMessages messages;
    const OgrDataset dataset = OpenVectorFile(path, driver);
    if (!dataset) {
        error = path + " could not be read: " +
                WithLineOfOffset(messages.firstFailure(std::string("it is no ") + driver + " file."), path);
        return std::nullopt;
    }
    AreaGeometry geometry = GeometryOfDataset(*dataset);
    // Lines of a single point are no lines; they would give a lone disc.
    geometry.lines.erase(std::remove_if(geometry.lines.begin(), geometry.lines.end(),
                                        [](const std::vector<GeoPoint>& line) { return line.size() < 2; }),
                         geometry.lines.end());
    if (geometry.polygons.empty() && geometry.lines.empty()) {
        error = path + " holds no area: no polygon, line, track or route was found in it.";
        return std::nullopt;
    }
    // Crossings are checked before ranges, so a longitude beyond 180 gets the meridian message.
    // That is also why only a latitude can fail the check below.
    bool crosses = CrossesDateLine(geometry.polygons);
    for (const std::vector<GeoPoint>& line : geometry.lines)
        crosses = crosses || CrossesDateLine(line, false);
    if (crosses) {
        error = CrossingText(path);
        return std::nullopt;
    }
    auto onEarth = [](const std::vector<GeoPoint>& points) {
        return std::all_of(points.begin(), points.end(), OnEarth);
    };
    bool valid = std::all_of(geometry.lines.begin(), geometry.lines.end(), onEarth);
    for (const GeoPolygon& polygon : geometry.polygons.polygons)
        valid = valid && onEarth(polygon.outer) && std::all_of(polygon.holes.begin(), polygon.holes.end(), onEarth);
    if (!valid) {
        error = path + ": a latitude lies beyond 90 degrees north or south.";
        return std::nullopt;
    }
    return geometry;
}

std::optional<AreaShape> AreaOfGeometry(const AreaGeometry& geometry, double corridorMetres, const std::string& path,
                                        std::string& error)
{
    // Without lines, the polygons are returned unjoined, exactly as the file gave them.
    if (geometry.lines.empty()) return geometry.polygons;
    AreaShape pieces = CorridorPieces(geometry.lines, corridorMetres);
    // Corridor pieces may pass longitude 180 near a line even when the line itself does not, so
    // they are checked again.
    if (CrossesDateLine(pieces)) {
        error = CrossingText(path);
        return std::nullopt;
    }
    // The file's polygons join the pieces, so a single union merges corridors and polygons
    // together.
    pieces.polygons.insert(pieces.polygons.end(), geometry.polygons.polygons.begin(), geometry.polygons.polygons.end());
    return Joined(pieces);
}

std::optional<AreaShape> ReadAreaFile(const std::string& path, double corridorMetres, std::string& error)
{
    const std::optional<AreaGeometry> geometry = ReadAreaGeometry(path, error);
    if (!geometry) return std::nullopt;
    return AreaOfGeometry(*geometry, corridorMetres, path, error);
}

} // namespace tessaro
