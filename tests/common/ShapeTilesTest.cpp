#include "AreaShape.h"

// Local
#include "ShapeTileSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tessaro;
using tessaro::test::ShapeOfWkt;
using tessaro::test::ShortestNumber;
using tessaro::test::TileSet;
using tessaro::test::TilesIntersecting;

namespace {

// Every tile that ShapeTiles says is touched, within three tiles around the
// expected ones (ShapeTiles keeps nothing farther away).
TileSet TouchedTiles(const ShapeTiles& tiles, const TileSet& around)
{
    long long west = around.begin()->first, east = west, north = around.begin()->second, south = north;
    for (const auto& [column, row] : around) {
        west = std::min(west, column);
        east = std::max(east, column);
        north = std::min(north, row);
        south = std::max(south, row);
    }
    TileSet touched;
    for (long long row = north - 3; row <= south + 3; ++row)
        for (long long column = west - 3; column <= east + 3; ++column)
            if (tiles.touches(column, row)) touched.emplace(column, row);
    return touched;
}

// A polygon whose corners lie exactly on tile corners at zoom 15, so that
// the tiles around it touch it along a border or at a single point.
std::string PolygonOnTileCorners()
{
    const double tiles = std::ldexp(1.0, 15);
    auto x = [&](long long column) { return ShortestNumber(column / tiles * 360.0 - 180.0); };
    auto y = [&](long long row) {
        return ShortestNumber(std::atan(std::sinh(M_PI * (1.0 - 2.0 * row / tiles))) * 180.0 / M_PI);
    };
    return "POLYGON((" + x(17000) + " " + y(11000) + "," + x(17004) + " " + y(11000) + "," + x(17004) + " " + y(11003) +
           "," + x(17002) + " " + y(11005) + "," + x(17000) + " " + y(11003) + "," + x(17000) + " " + y(11000) + "))";
}

struct ShapeCase {
    const char* name;
    std::string wkt;
    int zoom;
};

std::ostream& operator<<(std::ostream& out, const ShapeCase& c)
{
    return out << c.name;
}

class ShapeTilesTest : public ::testing::TestWithParam<ShapeCase> {};

} // namespace

TEST_P(ShapeTilesTest, TouchesExactlyTheTilesWhoseSquareMeetsTheShape)
{
    const ShapeCase& c = GetParam();
    const TileSet expected = TilesIntersecting(c.wkt, c.zoom);
    ASSERT_GT(expected.size(), 20u);
    const ShapeTiles tiles(ShapeOfWkt(c.wkt), c.zoom);
    const TileSet touched = TouchedTiles(tiles, expected);
    EXPECT_EQ(touched, expected);
    EXPECT_EQ(tiles.countWithin(0, 1LL << c.zoom, 0, 1LL << c.zoom), static_cast<long long>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapeTilesTest,
    ::testing::Values(
        ShapeCase{"LShapedPolygon",
                  "POLYGON((8.50 47.30,8.62 47.30,8.62 47.36,8.55 47.36,8.55 47.42,8.50 47.42,8.50 47.30))", 16},
        ShapeCase{"MultiPolygonWithHole",
                  "MULTIPOLYGON(((-3.80 40.30,-3.60 40.30,-3.60 40.50,-3.80 40.50,-3.80 40.30),"
                  "(-3.75 40.35,-3.65 40.36,-3.70 40.45,-3.75 40.35)),"
                  "((-3.55 40.31,-3.50 40.44,-3.58 40.48,-3.55 40.31)))",
                  15},
        // Long slanted edges that cross many rows and columns, and a vertex
        // south of the ring's start.
        ShapeCase{"SlantedSliver", "POLYGON((11.0 46.0,11.3 46.2,11.301 46.203,11.0 46.004,11.0 46.0))", 17},
        ShapeCase{"CornersOnTileBorders", PolygonOnTileCorners(), 15}),
    [](const ::testing::TestParamInfo<ShapeCase>& param) { return std::string(param.param.name); });

TEST(ShapeTilesEdges, AnEmptyShapeTouchesNothingAndTheMapEdgesBound)
{
    EXPECT_FALSE(ShapeTiles(AreaShape{}, 10).touches(0, 0));
    // A polygon over the whole map reaches its first and last tiles only.
    const ShapeTiles world(ShapeOfWkt("POLYGON((-180 -89,180 -89,180 89,-180 89,-180 -89))"), 3);
    EXPECT_TRUE(world.touches(0, 0));
    EXPECT_TRUE(world.touches(7, 7));
    EXPECT_FALSE(world.touches(8, 0));
    EXPECT_FALSE(world.touches(0, -1));
    EXPECT_EQ(world.countWithin(-5, 100, -5, 100), 64);
}
