#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// A point of the earth in decimal degrees, east and north positive.
struct GeoPoint {
    double longitude;
    double latitude;
};

// A closed ring of points; the first point is not repeated at the end. Its
// edges are straight lines in longitude and latitude, as GeoJSON draws them.
using GeoRing = std::vector<GeoPoint>;

struct GeoPolygon {
    GeoRing outer;
    std::vector<GeoRing> holes;
};

// The area of a project when it is no rectangle: the union of its polygons.
struct AreaShape {
    std::vector<GeoPolygon> polygons;
    bool empty() const { return polygons.empty(); }
};

// A rectangle of longitudes and latitudes: a shape's bounding box, or where a
// tile service has tiles.
struct GeoBounds {
    double west = 0;
    double south = 0;
    double east = 0;
    double north = 0;
};

// The smallest rectangle of longitudes and latitudes that holds the shape's
// outer rings; zeros for an empty shape.
GeoBounds ShapeBounds(const AreaShape& shape);

// "<stem>.geojson" beside the project file "<stem>.tqp" (a path without the
// extension just gets ".geojson").
std::string ShapeFilePath(const std::string& projectPath);

// The project's shape. No shape file: std::nullopt with `error` left empty
// (a rectangle project). A file that cannot be read or holds no polygon:
// std::nullopt and a message naming the file and why.
std::optional<AreaShape> ReadProjectShape(const std::string& projectPath, std::string& error);

// Writes the shape as a GeoJSON FeatureCollection (EPSG:4326, one
// MultiPolygon feature) beside the project, through a temporary file renamed
// over the old one. False with a message naming the file when it fails.
bool WriteProjectShape(const std::string& projectPath, const AreaShape& shape, std::string& error);

// Removes the project's shape file, so that the project is a rectangle
// again. False with a message when a file is there and stays.
bool RemoveProjectShape(const std::string& projectPath, std::string& error);

// Which tiles a shape touches, in the tile service's numbering: column x and
// row y at zoom z of the square Web Mercator map, rows counted from the
// north. A tile touches the shape when its closed square (in longitude and
// latitude: its edges are meridians and parallels) meets the shape, border
// or inside. Computed once per row in the constructor (one sorted list of
// column spans per row), so a query is a binary search. Immutable after
// construction; any thread may query.
class ShapeTiles {
public:
    ShapeTiles(const AreaShape& shape, int zoom);

    bool touches(long long column, long long row) const;
    // How many of the tiles with first..last column and first..last row touch.
    long long countWithin(long long firstColumn, long long lastColumn, long long firstRow, long long lastRow) const;

private:
    using Span = std::pair<long long, long long>; // first and last column, both touched
    long long firstRow_ = 0;
    std::vector<std::vector<Span>> rows_; // rows_[r] for row firstRow_ + r
};

} // namespace tessaro
