/*
 * Tests the shape stored beside a project. ShapeFilePath gives the .geojson path,
 * WriteProjectShape writes an AreaShape there, ReadProjectShape reads it back and
 * RemoveProjectShape deletes it. Rings are compared as cycles in either direction, but their
 * coordinates and the bounds must survive exactly, to the last bit. A missing file is no error,
 * while a broken file or one without a polygon gives an error naming that file.
 */
#include "AreaShape.h"

// Local
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tessaro;
using tessaro::test::Sandbox;

namespace {

// Two polygons, the first an L-shaped outline with a triangular hole, the second a triangle with
// no hole. No ring repeats its first point at the end. Values such as 0.1 + 0.2 and
// -33.000000000000007 need all their digits to come back equal.
AreaShape TwoPolygons()
{
    AreaShape shape;
    // Clockwise as drawn: the file turns it round, the points stay.
    shape.polygons.push_back({{{8.5, 47.3}, {8.5, 47.42}, {8.55, 47.42}, {8.55, 47.36}, {8.62, 47.36}, {8.62, 47.3}},
                              {{{8.51, 47.31}, {8.52, 47.31}, {8.52, 47.32}}}});
    shape.polygons.push_back({{{0.1 + 0.2, -33.000000000000007}, {1, -33}, {1, -32}}, {}});
    return shape;
}

// Both rings are taken by value so that `b` can be reversed here without touching the caller's.
// Points must match exactly, with no tolerance.
bool SameRing(GeoRing a, GeoRing b)
{
    // The same points in the same cycle, either way round.
    if (a.size() != b.size()) return false;
    for (int turn = 0; turn < 2; ++turn) {
        for (std::size_t shift = 0; shift < a.size(); ++shift) {
            bool same = true;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const GeoPoint& p = a[i];
                // The modulo wraps the shifted index, trying every rotation of b against a.
                const GeoPoint& q = b[(i + shift) % b.size()];
                same = same && p.longitude == q.longitude && p.latitude == q.latitude;
            }
            if (same) return true;
        }
        // After every rotation of one direction fails, the second pass tries b reversed.
        std::reverse(b.begin(), b.end());
    }
    return false;
}

} // namespace

TEST(ProjectShape, IsWrittenBesideTheProjectAndReadBackPointForPoint)
{
    Sandbox sandbox;
    const std::string project = sandbox.file("Valley.tqp");
    // The shape file takes the project's name with .geojson in place of .tqp, in the same folder.
    EXPECT_EQ(ShapeFilePath(project), sandbox.file("Valley.geojson"));
    std::string error;
    ASSERT_TRUE(WriteProjectShape(project, TwoPolygons(), error)) << error;
    const std::optional<AreaShape> read = ReadProjectShape(project, error);
    ASSERT_TRUE(read) << error;
    const AreaShape written = TwoPolygons();
    ASSERT_EQ(read->polygons.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_TRUE(SameRing(read->polygons[p].outer, written.polygons[p].outer)) << p;
        ASSERT_EQ(read->polygons[p].holes.size(), written.polygons[p].holes.size());
        for (std::size_t h = 0; h < written.polygons[p].holes.size(); ++h)
            EXPECT_TRUE(SameRing(read->polygons[p].holes[h], written.polygons[p].holes[h]));
    }
    const GeoBounds bounds = ShapeBounds(*read);
    // Exact comparisons: the bounds must equal the written doubles, not just come close.
    EXPECT_EQ(bounds.west, 0.1 + 0.2);
    EXPECT_EQ(bounds.east, 8.62);
    EXPECT_EQ(bounds.south, -33.000000000000007);
    EXPECT_EQ(bounds.north, 47.42);
    EXPECT_TRUE(RemoveProjectShape(project, error));
    EXPECT_FALSE(tessaro::test::FileExists(ShapeFilePath(project)));
}

TEST(ProjectShape, NoFileIsARectangleProjectAndABrokenFileIsNamed)
{
    Sandbox sandbox;
    const std::string project = sandbox.file("Plain.tqp");
    // The error is preset so the check below shows that a missing file clears it.
    std::string error = "old";
    EXPECT_FALSE(ReadProjectShape(project, error));
    EXPECT_EQ(error, "");
    std::string removeError;
    // Removing a shape file that does not exist still counts as success.
    EXPECT_TRUE(RemoveProjectShape(project, removeError));

    tessaro::test::WriteFileBytes(ShapeFilePath(project), "{\"type\": \"FeatureCollection\",\n \"features\": [\n");
    EXPECT_FALSE(ReadProjectShape(project, error));
    EXPECT_NE(error.find(ShapeFilePath(project) + " could not be read: "), std::string::npos) << error;

    tessaro::test::WriteFileBytes(ShapeFilePath(project),
                                  R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},)"
                                  R"("geometry":{"type":"Point","coordinates":[1,2]}}]})");
    // Valid GeoJSON with only a point is refused, with an error that is exactly the path and
    // reason.
    EXPECT_FALSE(ReadProjectShape(project, error));
    EXPECT_EQ(error, ShapeFilePath(project) + " holds no polygon.");
}
