/*
 * Stores a project's non-rectangular area as a GeoJSON file named after the project file, and
 * reads, writes, removes and bounds it. Writing goes through ShapeText, which builds one
 * FeatureCollection holding a single MultiPolygon and lets AppendRing orient and close each ring.
 * Reading opens the file through the OGR helpers and takes the polygons of its geometry. The three
 * file operations all derive the path from ShapeFilePath, so they agree on which file belongs to a
 * project.
 */
#include "AreaShape.h"

// Local
#include "Conversions.h"
#include "FileIo.h"
#include "OgrShapes.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessaro {

namespace {

// Twice the ring's area in square degrees, positive when counter-clockwise.
double SignedArea(const GeoRing& ring)
{
    // Shoelace sum over each edge, the last one wrapping back to the first point. The square
    // (0,0),(1,0),(1,1),(0,1) gives 0+1+1+0 = 2, twice its area of 1.
    double sum = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const GeoPoint& a = ring[i];
        const GeoPoint& b = ring[(i + 1) % ring.size()];
        sum += a.longitude * b.latitude - b.longitude * a.latitude;
    }
    return sum;
}

// GeoJSON wants outer rings counter-clockwise, holes clockwise, and every
// ring closed by repeating its first point.
void AppendRing(std::string& text, const GeoRing& ring, bool counterClockwise)
{
    // Works on a copy, so the caller's ring keeps its order and stays unclosed. A ring of zero
    // area counts as clockwise, so it is reversed when it is an outer ring.
    GeoRing points = ring;
    if ((SignedArea(points) > 0) != counterClockwise) std::reverse(points.begin(), points.end());
    points.push_back(points.front());
    text += '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
        text += i == 0 ? "[" : ",[";
        text += ShortestDecimal(points[i].longitude);
        text += ',';
        text += ShortestDecimal(points[i].latitude);
        text += ']';
    }
    text += ']';
}

std::string ShapeText(const AreaShape& shape)
{
    std::string text = "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
                       "\"geometry\":{\"type\":\"MultiPolygon\",\"coordinates\":[";
    // Each polygon becomes one MultiPolygon member: its outer ring first, then its holes, each
    // point written longitude before latitude.
    for (std::size_t p = 0; p < shape.polygons.size(); ++p) {
        if (p > 0) text += ',';
        text += '[';
        AppendRing(text, shape.polygons[p].outer, true);
        for (const GeoRing& hole : shape.polygons[p].holes) {
            text += ',';
            AppendRing(text, hole, false);
        }
        text += ']';
    }
    text += "]}}]}\n";
    return text;
}

} // namespace

GeoBounds ShapeBounds(const AreaShape& shape)
{
    // The sentinels below are replaced by the first point read; only outer rings are read.
    if (shape.empty()) return {0, 0, 0, 0};
    GeoBounds bounds{1e300, 1e300, -1e300, -1e300};
    for (const GeoPolygon& polygon : shape.polygons) {
        for (const GeoPoint& point : polygon.outer) {
            bounds.west = std::min(bounds.west, point.longitude);
            bounds.east = std::max(bounds.east, point.longitude);
            bounds.south = std::min(bounds.south, point.latitude);
            bounds.north = std::max(bounds.north, point.latitude);
        }
    }
    return bounds;
}

std::string ShapeFilePath(const std::string& projectPath)
{
    const std::string extension = ".tqp";
    const bool hasExtension =
        projectPath.size() >= extension.size() &&
        projectPath.compare(projectPath.size() - extension.size(), extension.size(), extension) == 0;
    // The suffix test is case-sensitive: "a/b.tqp" gives "a/b.geojson", but "a/b.TQP" gives
    // "a/b.TQP.geojson".
    return (hasExtension ? projectPath.substr(0, projectPath.size() - extension.size()) : projectPath) + ".geojson";
}

std::optional<AreaShape> ReadProjectShape(const std::string& projectPath, std::string& error)
{
    // Cleared first, so that a missing file, the rectangle case, returns with no message.
    error.clear();
    const std::string path = ShapeFilePath(projectPath);
    if (!PathExists(path)) return std::nullopt;
    OgrMessages messages;
    const OgrDataset dataset = OpenVectorFile(path, "GeoJSON");
    if (!dataset) {
        error = path + " could not be read: " + WithLineOfOffset(messages.firstFailure("it is no GeoJSON file."), path);
        return std::nullopt;
    }
    AreaGeometry geometry = GeometryOfDataset(*dataset);
    if (geometry.polygons.empty()) {
        error = path + " holds no polygon.";
        return std::nullopt;
    }
    return std::move(geometry.polygons);
}

bool WriteProjectShape(const std::string& projectPath, const AreaShape& shape, std::string& error)
{
    const std::string path = ShapeFilePath(projectPath);
    // The message reads errno as the failed replace left it.
    if (!ReplaceFileAtomically(path, ShapeText(shape), Durability::Flushed)) {
        error = path + " could not be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool RemoveProjectShape(const std::string& projectPath, std::string& error)
{
    const std::string path = ShapeFilePath(projectPath);
    // A file that is already gone counts as removed.
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
        error = path + " could not be removed: " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace tessaro
