/*
 * Converts between longitude and latitude and Web Mercator tile numbers, and between WKT text and
 * AreaShape, so tests can check tile sets against an independent answer. TilesIntersecting parses
 * the WKT with OGR, walks every tile of the geometry's envelope plus a margin of one, builds each
 * tile's square from the inverse formulas Longitude and Latitude, and lets OGR's Intersects
 * decide. ShapeOfWkt drops the closing point that WKT repeats, and ShapeWkt writes it back from
 * each ring's first point. ShortestNumber keeps the written coordinates exact.
 */
#include "ShapeTileSets.h"

// GDAL
#include <ogr_geometry.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace tessaro::test {

namespace {

constexpr double kPi = 3.141592653589793;

// The western edge of a column: with 4 tiles, column 2 gives 2 / 4 * 360 - 180 = 0.
double Longitude(long long column, double tiles)
{
    return static_cast<double>(column) / tiles * 360.0 - 180.0;
}

// The northern edge of a row, by the inverse Mercator formula: row 0 gives about 85.0511 and row
// tiles / 2 gives 0.
double Latitude(long long row, double tiles)
{
    return std::atan(std::sinh(kPi * (1.0 - 2.0 * static_cast<double>(row) / tiles))) * 180.0 / kPi;
}

long long Column(double longitude, double tiles)
{
    return static_cast<long long>(std::floor((longitude + 180.0) / 360.0 * tiles));
}

// The inverse of Latitude, rows counted from the north: latitude 0 gives floor(0.5 * tiles).
long long Row(double latitude, double tiles)
{
    const double phi = latitude * kPi / 180.0;
    return static_cast<long long>(std::floor((1.0 - std::asinh(std::tan(phi)) / kPi) / 2.0 * tiles));
}

// Takes ownership of what OGR allocated; a parse error or a null result throws instead.
std::unique_ptr<OGRGeometry> GeometryOfWkt(const std::string& wkt)
{
    OGRGeometry* made = nullptr;
    if (OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &made) != OGRERR_NONE || !made)
        throw std::runtime_error("bad WKT: " + wkt);
    return std::unique_ptr<OGRGeometry>(made);
}

GeoRing RingOf(const OGRLinearRing& ring)
{
    GeoRing points;
    // Stops one point short so the closing point, which repeats the first, is not kept; the ring
    // read is taken to be closed.
    for (int i = 0; i + 1 < ring.getNumPoints(); ++i)
        points.push_back({ring.getX(i), ring.getY(i)});
    return points;
}

// Each point is followed by a comma and the ring is closed by writing its first point again, so
// the ring must hold at least one point.
std::string RingWkt(const GeoRing& ring)
{
    std::string text = "(";
    for (const GeoPoint& point : ring)
        text += ShortestNumber(point.longitude) + " " + ShortestNumber(point.latitude) + ",";
    return text + ShortestNumber(ring.front().longitude) + " " + ShortestNumber(ring.front().latitude) + ")";
}

} // namespace

std::pair<long long, long long> TileOfPoint(double longitude, double latitude, int zoom)
{
    // ldexp(1.0, zoom) is 2^zoom tiles a side: zoom 0 gives one tile for the world.
    const double tiles = std::ldexp(1.0, zoom);
    return {Column(longitude, tiles), Row(latitude, tiles)};
}

std::string ShortestNumber(double value)
{
    char digits[32];
    // to_chars with no precision writes the shortest text that reads back as the same double, such
    // as "0.1"; 32 characters hold any double.
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string ShapeWkt(const AreaShape& shape)
{
    std::string text = "MULTIPOLYGON(";
    for (std::size_t p = 0; p < shape.polygons.size(); ++p) {
        // Each polygon becomes "(outer,hole,...)" and polygons are separated by commas; an empty
        // shape gives "MULTIPOLYGON()".
        text += (p ? ",(" : "(") + RingWkt(shape.polygons[p].outer);
        for (const GeoRing& hole : shape.polygons[p].holes)
            text += "," + RingWkt(hole);
        text += ")";
    }
    return text + ")";
}

AreaShape ShapeOfWkt(const std::string& wkt)
{
    const std::unique_ptr<OGRGeometry> geometry = GeometryOfWkt(wkt);
    AreaShape shape;
    auto add = [&](const OGRPolygon& polygon) {
        GeoPolygon converted{RingOf(*polygon.getExteriorRing()), {}};
        for (int i = 0; i < polygon.getNumInteriorRings(); ++i)
            converted.holes.push_back(RingOf(*polygon.getInteriorRing(i)));
        shape.polygons.push_back(converted);
    };
    // wkbFlatten drops the Z and M flags, so a "POLYGON Z" also counts as a polygon; any other
    // type is read as a multipolygon.
    if (wkbFlatten(geometry->getGeometryType()) == wkbPolygon)
        add(*geometry->toPolygon());
    else
        for (const OGRPolygon* polygon : *geometry->toMultiPolygon())
            add(*polygon);
    return shape;
}

TileSet TilesIntersecting(const std::string& wkt, int zoom)
{
    const std::unique_ptr<OGRGeometry> shape = GeometryOfWkt(wkt);
    OGREnvelope envelope;
    shape->getEnvelope(&envelope);
    const double tiles = std::ldexp(1.0, zoom);
    TileSet found;
    // Northern edges give smaller rows, so rows run from Row(MaxY) to Row(MinY), each widened by
    // one. With zoom 1 and an envelope of 10..20 in both, rows -1..1 and columns 0..2 are tried,
    // so indexes past the grid's edge can be tested.
    for (long long row = Row(envelope.MaxY, tiles) - 1; row <= Row(envelope.MinY, tiles) + 1; ++row) {
        for (long long column = Column(envelope.MinX, tiles) - 1; column <= Column(envelope.MaxX, tiles) + 1;
             ++column) {
            OGRLinearRing ring;
            ring.addPoint(Longitude(column, tiles), Latitude(row, tiles));
            ring.addPoint(Longitude(column + 1, tiles), Latitude(row, tiles));
            ring.addPoint(Longitude(column + 1, tiles), Latitude(row + 1, tiles));
            ring.addPoint(Longitude(column, tiles), Latitude(row + 1, tiles));
            // Repeats the first point so the square is a closed ring.
            ring.closeRings();
            OGRPolygon square;
            square.addRing(&ring);
            // Intersects counts touching boundaries, so a shape that only touches a tile's edge or
            // corner still selects that tile.
            if (shape->Intersects(&square)) found.emplace(column, row);
        }
    }
    return found;
}

} // namespace tessaro::test
