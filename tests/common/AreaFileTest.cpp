/*
 * Tests ReadAreaFile, which reads a GeoJSON, KML or GPX file and returns an AreaShape, widening
 * lines, tracks and routes into a corridor of the given metres. The first test writes a GPX track
 * into a sandbox and reads it with kDefaultCorridorMetres, which its checks take to be 500 m. It
 * then compares the tiles ShapeTiles reports as touched with tiles found by sampling points around
 * the track on a sphere. One parameterised suite checks that each kind of file gives bounds lying
 * one corridor width outside the source geometry's own bounds. Another checks that unusable or
 * missing files are refused with an error that begins with the file's path.
 */
#include "AreaFile.h"

// Local
#include "Sandbox.h"
#include "ShapeTileSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tessaro;
using tessaro::test::Sandbox;
using tessaro::test::ShortestNumber;
using tessaro::test::TileOfPoint;
using tessaro::test::TileSet;

namespace {

constexpr double kPi = 3.141592653589793;
// Mean earth radius in metres; the sampling and the bounds check below both measure distance on a
// sphere of this radius.
constexpr double kEarthRadius = 6371008.8;

// The tiles that hold a point within `metres` of the track, found by
// sampling: points every 50 m along the track (straight in degrees between
// its points, as short steps are) and, around each, circles every 25 m out
// to `metres`, every two degrees of direction, on the sphere. All of them
// lie within `metres` of the track; at these tile sizes they miss no tile
// that reaches more than some 30 m into that distance.
TileSet TilesNearTrack(const std::vector<GeoPoint>& track, double metres, int zoom)
{
    TileSet found;
    // Each pair of neighbouring points is one segment, so a track of fewer than two points yields
    // an empty set.
    for (std::size_t i = 0; i + 1 < track.size(); ++i) {
        const GeoPoint& a = track[i];
        const GeoPoint& b = track[i + 1];
        // Flat approximation of the segment's length, with longitude scaled by the cosine of the
        // start's latitude. For the first segment of kTrack (0.02° east, 0.005° north at 47.26°)
        // this gives hypot(0.000237, 0.0000873) rad × 6371008.8 ≈ 1609 m, so steps = 33.
        const double length =
            kEarthRadius * std::hypot((b.latitude - a.latitude) * kPi / 180.0,
                                      (b.longitude - a.longitude) * kPi / 180.0 * std::cos(a.latitude * kPi / 180.0));
        const int steps = static_cast<int>(std::ceil(length / 50.0));
        for (int step = 0; step <= steps; ++step) {
            // f runs from 0 to 1 inclusive, so both ends of every segment are sampled and
            // neighbouring segments share their joint.
            const double f = static_cast<double>(step) / steps;
            const double phi1 = (a.latitude + f * (b.latitude - a.latitude)) * kPi / 180.0;
            const double lambda1 = (a.longitude + f * (b.longitude - a.longitude)) * kPi / 180.0;
            // The ring spacing divides `metres` evenly into steps of at most 25 m: 500 m gives 20
            // steps of 25 m, 560 m gives 23 steps of about 24.35 m. Radius 0 samples the track
            // point itself.
            for (double radius = 0; radius <= metres; radius += metres / std::ceil(metres / 25.0)) {
                // Angular distance on the sphere, in radians.
                const double d = radius / kEarthRadius;
                for (int degrees = 0; degrees < 360; degrees += 2) {
                    const double theta = degrees * kPi / 180.0;
                    // Destination point from latitude phi1 along bearing theta (0 is north) over
                    // angular distance d, by the spherical great-circle formulas.
                    const double phi2 =
                        std::asin(std::sin(phi1) * std::cos(d) + std::cos(phi1) * std::sin(d) * std::cos(theta));
                    const double lambda2 = lambda1 + std::atan2(std::sin(theta) * std::sin(d) * std::cos(phi1),
                                                                std::cos(d) - std::sin(phi1) * std::sin(phi2));
                    found.insert(TileOfPoint(lambda2 * 180.0 / kPi, phi2 * 180.0 / kPi, zoom));
                }
            }
        }
    }
    return found;
}

TileSet TouchedTiles(const AreaShape& shape, int zoom)
{
    // Tiles are scanned over the shape's bounding box, padded by two tiles on every side. Only
    // those that ShapeTiles::touches accepts are kept, so the result does not depend on the box's
    // corners falling exactly on tile edges.
    const ShapeTiles tiles(shape, zoom);
    const GeoBounds bounds = ShapeBounds(shape);
    // The north-west corner gives the smallest column and row, since rows grow southward.
    const auto [west, north] = TileOfPoint(bounds.west, bounds.north, zoom);
    const auto [east, south] = TileOfPoint(bounds.east, bounds.south, zoom);
    TileSet touched;
    for (long long row = north - 2; row <= south + 2; ++row)
        for (long long column = west - 2; column <= east + 2; ++column)
            if (tiles.touches(column, row)) touched.emplace(column, row);
    return touched;
}

bool Contains(const TileSet& outer, const TileSet& inner)
{
    // std::includes needs both ranges sorted in the same order, so this relies on TileSet
    // iterating in its sorted order.
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

// Points are {longitude, latitude}; the five points span about 5 km of track.
const std::vector<GeoPoint> kTrack = {
    {11.3900, 47.2600}, {11.4100, 47.2650}, {11.4300, 47.2700}, {11.4350, 47.2850}, {11.4600, 47.2900}};

// The waypoint ahead of the track must be skipped, since a waypoint alone gives no area (see
// OnlyWaypoints); only the track points build the corridor.
std::string GpxTrack(const std::vector<GeoPoint>& track)
{
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<wpt lat=\"47.1\" lon=\"11.1\"/>\n"
                       "<trk><name>Walk</name><trkseg>\n";
    for (const GeoPoint& point : track)
        text +=
            "<trkpt lat=\"" + ShortestNumber(point.latitude) + "\" lon=\"" + ShortestNumber(point.longitude) + "\"/>\n";
    return text + "</trkseg></trk>\n</gpx>\n";
}

} // namespace

TEST(AreaFile, GpxTrackBecomesACorridorWhoseTilesAreThoseWithin500Metres)
{
    Sandbox sandbox;
    const std::string path = sandbox.file("walk.gpx");
    tessaro::test::WriteFileBytes(path, GpxTrack(kTrack));
    std::string error;
    const std::optional<AreaShape> shape = ReadAreaFile(path, kDefaultCorridorMetres, error);
    ASSERT_TRUE(shape) << error;
    // At zoom 16 a tile is about 611 m wide at the equator and some 415 m at this latitude, so the
    // 1 km wide corridor covers several tiles across.
    const int zoom = 16;
    const TileSet touched = TouchedTiles(*shape, zoom);
    // The tiles touched are exactly those whose square meets the corridor...
    EXPECT_EQ(touched, tessaro::test::TilesIntersecting(tessaro::test::ShapeWkt(*shape), zoom));
    // ...which holds every tile within 500 m of the track and none beyond
    // its margin.
    const TileSet near = TilesNearTrack(kTrack, 500, zoom);
    // Guards against the containment checks below passing trivially on a nearly empty sample.
    EXPECT_GT(near.size(), 40u);
    EXPECT_TRUE(Contains(touched, near));
    // The extra 60 m leaves room for the corridor's small margin and the sampling's gaps, but the
    // corridor must not reach much further.
    EXPECT_TRUE(Contains(TilesNearTrack(kTrack, 560, zoom), touched));
    // Even this loose upper bound must be strictly exceeded by a 900 m band, so the corridor is
    // clearly narrower than that.
    EXPECT_LT(touched.size(), TilesNearTrack(kTrack, 900, zoom).size());
}

namespace {

// One readable file: its name, content and the bounds of its geometry before widening. Bounds are
// written {west, south, east, north}.
struct ReadCase {
    const char* name;
    const char* file;
    const char* content;
    GeoBounds bounds;
    double metres; // the corridor's width: how far the bounds lie outside the line's
};

// Lets gtest print a parameter by its case name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.name;
}

class AreaFileReads : public ::testing::TestWithParam<ReadCase> {};

} // namespace

TEST_P(AreaFileReads, GivesTheAreaWithinItsBounds)
{
    const ReadCase& c = GetParam();
    Sandbox sandbox;
    const std::string path = sandbox.file(c.file);
    tessaro::test::WriteFileBytes(path, c.content);
    std::string error;
    const std::optional<AreaShape> shape = ReadAreaFile(path, c.metres, error);
    ASSERT_TRUE(shape) << error;
    const GeoBounds bounds = ShapeBounds(*shape);
    // The width in degrees of latitude, with one degree being R·π/180 ≈ 111195 m; for 1000 m that
    // is about 0.008993°.
    const double north = c.metres / (kEarthRadius * kPi / 180.0);
    // The width in degrees of longitude at the north edge's latitude. At 46.1°, cos ≈ 0.6934, so
    // 1000 m is about 0.01297°.
    const double east = north / std::cos(c.bounds.north * kPi / 180.0);
    // The corridor's margin is a percent and a metre, its round ends a
    // polygon around the circle: a little more than the width, never less.
    const double slack = 1.03;
    // With metres 0, as for both polygon cases, each pair of checks pins the edge exactly to the
    // polygon's own bound.
    EXPECT_LE(bounds.north, c.bounds.north + north * slack);
    EXPECT_GE(bounds.north, c.bounds.north + north);
    EXPECT_GE(bounds.south, c.bounds.south - north * slack);
    EXPECT_LE(bounds.south, c.bounds.south - north);
    EXPECT_GE(bounds.west, c.bounds.west - east * slack);
    // East and west may fall up to 1% short. `east` is worked out at the north edge's latitude,
    // while the line's west or east end can lie at another latitude, where the same metres span
    // fewer degrees.
    EXPECT_LE(bounds.west, c.bounds.west - east * 0.99);
    EXPECT_LE(bounds.east, c.bounds.east + east * slack);
    EXPECT_GE(bounds.east, c.bounds.east + east * 0.99);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AreaFileReads,
    ::testing::Values(
        ReadCase{"GeoJsonPolygon",
                 "valley.geojson",
                 R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)"
                 R"({"type":"Polygon","coordinates":[[[7,46],[7.2,46],[7.1,46.3],[7,46]]]}}]})",
                 {7, 46, 7.2, 46.3},
                 0},
        ReadCase{"GeoJsonLineString",
                 "river.json",
                 R"({"type":"LineString","coordinates":[[7,46],[7.2,46.1],[7.3,46.05]]})",
                 {7, 46, 7.3, 46.1},
                 1000},
        ReadCase{"KmlPolygon",
                 "lake.KML",
                 "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark>"
                 "<Polygon><outerBoundaryIs><LinearRing><coordinates>6.5,46.2,0 6.9,46.2,0 6.9,46.5,0 6.5,46.2,0"
                 "</coordinates></LinearRing></outerBoundaryIs></Polygon></Placemark></Document></kml>\n",
                 {6.5, 46.2, 6.9, 46.5},
                 0},
        ReadCase{"KmlLineString",
                 "road.kml",
                 "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><Placemark>"
                 "<LineString><coordinates>-1.5,52.1 -1.2,52.3</coordinates></LineString></Placemark>"
                 "</Document></kml>\n",
                 {-1.5, 52.1, -1.2, 52.3},
                 500},
        ReadCase{"GpxRoute",
                 "route.gpx",
                 "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                 "xmlns=\"http://www.topografix.com/GPX/1/1\"><rte><rtept lat=\"-33.9\" lon=\"18.4\"/>"
                 "<rtept lat=\"-33.8\" lon=\"18.5\"/></rte></gpx>\n",
                 {18.4, -33.9, 18.5, -33.8},
                 250}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return std::string(param.param.name); });

namespace {

// A file that must be refused. A null `content` writes no file, so reading finds it missing.
struct RefusedCase {
    const char* name;
    const char* file;
    const char* content;
    double metres;
    const char* why; // after the file's path
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c)
{
    return out << c.name;
}

class AreaFileRefuses : public ::testing::TestWithParam<RefusedCase> {};

} // namespace

TEST_P(AreaFileRefuses, WithAMessageNamingTheFile)
{
    const RefusedCase& c = GetParam();
    Sandbox sandbox;
    const std::string path = sandbox.file(c.file);
    if (c.content) tessaro::test::WriteFileBytes(path, c.content);
    std::string error;
    EXPECT_FALSE(ReadAreaFile(path, c.metres, error));
    // rfind at position 0 is a starts-with test: the error must begin with the full path.
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
}

// CorridorAcrossTheDateLine has only points west of 180°, but 0.001° at 17° south is about 106 m,
// so its 500 m corridor reaches past the meridian. The broken-file cases expect the parser's line
// numbers in the message.
INSTANTIATE_TEST_SUITE_P(
    Files, AreaFileRefuses,
    ::testing::Values(
        RefusedCase{"OnlyPoints", "points.geojson",
                    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                    R"("geometry":{"type":"Point","coordinates":[7,46]}}]})",
                    500, " holds no area: no polygon, line, track or route was found in it."},
        RefusedCase{"OnlyWaypoints", "marks.gpx",
                    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"1\" lon=\"2\"/></gpx>\n",
                    500, " holds no area: "},
        RefusedCase{"PolygonAcrossTheDateLine", "pacific.geojson",
                    R"({"type":"Polygon","coordinates":[[[179,-17],[-179,-17],[-179,-16],[179,-16],[179,-17]]]})", 500,
                    ": the area crosses the 180th meridian; an area must lie on one side of it."},
        RefusedCase{"PolygonBeyond180", "fiji.geojson",
                    R"({"type":"Polygon","coordinates":[[[179,-17],[181,-17],[181,-16],[179,-17]]]})", 500,
                    "crosses the 180th meridian"},
        RefusedCase{"CorridorAcrossTheDateLine", "coast.gpx",
                    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                    "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg><trkpt lat=\"-17\" lon=\"179.999\"/>"
                    "<trkpt lat=\"-16.9\" lon=\"179.999\"/></trkseg></trk></gpx>\n",
                    500, "crosses the 180th meridian"},
        RefusedCase{"BrokenJson", "broken.geojson",
                    "{\"type\":\"FeatureCollection\",\n\"features\":[\n{\"type\":\"Feature\" \"geometry\":null}\n]}",
                    500, " could not be read: At line 3"},
        RefusedCase{"BrokenJsonGeometry", "broken.json", "{\"type\": \"Polygon\",\n\"coordinates\":\n[[[1,2] [3,4]]]}",
                    500,
                    " could not be read: JSON parsing error: array value separator ',' expected (at offset 43, "
                    "line 3)"},
        RefusedCase{"BrokenGpx", "broken.gpx",
                    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n<trk><trkseg>\n<trkpt lat=\"1\" lon=\"2\">"
                    "</trkpt\n</trkseg></trk></gpx>\n",
                    500, "at line 5"},
        RefusedCase{"BrokenKml", "broken.kml",
                    "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                    "<Placemark><Polygon><outerBoundaryIs>\n</Document></kml>",
                    500, "line 4"},
        RefusedCase{"UnknownKind", "area.txt", "POLYGON((1 1,2 1,2 2,1 1))", 500,
                    ": only GeoJSON (.geojson, .json), KML (.kml) and GPX (.gpx) files can give an area."},
        RefusedCase{"Missing", "missing.gpx", nullptr, 500, " could not be read: "}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return std::string(param.param.name); });
