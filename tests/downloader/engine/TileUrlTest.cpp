#include "ReferenceTileKey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

using namespace tessaro;
using namespace tessaro::test;

TEST(TileKey, WorkedExample)
{
    EXPECT_EQ(MakeTileKey(13, 40.0, -75.0), "tqstqrqrqstsqs");
    EXPECT_EQ(MakeTileUrl("http://127.0.0.1:8080", 13, 40.0, -75.0), "http://127.0.0.1:8080/kh?v=14&t=tqstqrqrqstsqs");
}

struct KeyCase {
    int zoom;
    double latitude;
    double longitude;
    const char* key;
};

std::ostream& operator<<(std::ostream& out, const KeyCase& c)
{
    return out << "zoom " << c.zoom << " at " << c.latitude << "," << c.longitude;
}

class TileKeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(TileKeyTable, GivesTheKey)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(MakeTileKey(c.zoom, c.latitude, c.longitude), c.key)
        << "zoom " << c.zoom << " at " << c.latitude << "," << c.longitude;
}

INSTANTIATE_TEST_SUITE_P(Cases, TileKeyTable,
                         testing::Values(
                             // zoom 0 or less: no letters
                             KeyCase{0, 40.0, -75.0, "t"}, KeyCase{-3, 40.0, -75.0, "t"},
                             // zoom 1, one point in each quarter
                             KeyCase{1, 45.0, -90.0, "tq"}, KeyCase{1, 45.0, 90.0, "tr"},
                             KeyCase{1, -45.0, -90.0, "tt"}, KeyCase{1, -45.0, 90.0, "ts"},
                             // borders belong to the tile east and south of them
                             KeyCase{1, 0.0, 0.0, "ts"}, KeyCase{1, 10.0, 0.0, "tr"}, KeyCase{1, 0.0, -10.0, "tt"},
                             KeyCase{2, 45.0, -90.0, "tqs"}, // x = 0.25 exactly: the east half of "q"
                             // longitude 180 wraps to the westernmost column, like -180
                             KeyCase{2, 45.0, -180.0, "tqt"}, KeyCase{2, 45.0, 180.0, "tqt"},
                             // beyond +-85.0511 the key names the opposite edge of the map
                             KeyCase{3, 86.0, -75.0, "ttst"}, KeyCase{3, -86.0, -75.0, "tqrq"}));

namespace {

// The column and row that a key's letters spell, one bit of each per letter.
TileIndex TileOfKey(const std::string& key)
{
    TileIndex tile;
    for (std::size_t k = 1; k < key.size(); ++k) {
        const int i = static_cast<int>(std::string("qrts").find(key[k]));
        tile.column = 2 * tile.column + (i & 1);
        tile.row = 2 * tile.row + (i >> 1);
    }
    return tile;
}

} // namespace

// stitchr places its bands by TileAt: it must name the tile the download
// fetched, also on borders, at 180 degrees and beyond the map's edges.
TEST_P(TileKeyTable, TileAtNamesTheTileOfTheKey)
{
    const KeyCase& c = GetParam();
    const TileIndex tile = TileAt(c.zoom, c.latitude, c.longitude);
    const TileIndex expected = TileOfKey(c.key);
    EXPECT_EQ(tile.column, expected.column);
    EXPECT_EQ(tile.row, expected.row);
}

TEST(TileKey, TileAtAgreesWithTheKeyOnTileBordersAndAtRandom)
{
    std::mt19937_64 random(20261217);
    std::uniform_real_distribution<double> latitudes(-89.0, 89.0), longitudes(-180.0, 180.0);
    std::uniform_int_distribution<int> zooms(0, 22);
    for (int i = 0; i < 20000; ++i) {
        const int z = zooms(random);
        double lat = latitudes(random), lon = longitudes(random);
        // Every other point on a border of the scan's 0.0001 degree steps,
        // where the two would part first if they rounded differently.
        if (i % 2 == 0) {
            lat = std::round(lat * 10000) / 10000;
            lon = std::round(lon * 10000) / 10000;
        }
        const TileIndex tile = TileAt(z, lat, lon);
        const TileIndex expected = TileOfKey(MakeTileKey(z, lat, lon));
        ASSERT_EQ(tile.column, expected.column) << "zoom " << z << " at " << lat << "," << lon;
        ASSERT_EQ(tile.row, expected.row) << "zoom " << z << " at " << lat << "," << lon;
    }
    EXPECT_THROW(TileAt(13, 90.0, 0.0), FloatingPointError);
}

TEST(TileKey, PolesFailWithDivisionByZero)
{
    for (double latitude : {90.0, -90.0}) {
        try {
            MakeTileKey(13, latitude, 10.0);
            ADD_FAILURE() << "no error at " << latitude;
        } catch (const FloatingPointError& e) {
            EXPECT_STREQ(e.what(), "Floating point division by zero");
        }
    }
    EXPECT_NO_THROW(MakeTileKey(13, 89.9999, 10.0));
}

// The key must name the tile of the usual numbering: column X = floor(x 2^z),
// row Y = floor(y 2^z), letter k at position b + 2c of "qrts" with b, c bit
// z - k of X and Y.
TEST(TileKey, MatchesTileColumnAndRowAtRandomPoints)
{
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> latitudes(-85.0, 85.0), longitudes(-180.0, 179.999999);
    std::uniform_int_distribution<int> zooms(1, 20);
    for (int i = 0; i < 20000; ++i) {
        const double lat = latitudes(random), lon = longitudes(random);
        const int z = zooms(random);
        const double x = (lon + 180.0) / 360.0;
        const double y = 0.5 - std::atanh(std::sin(lat * M_PI / 180.0)) / (2.0 * M_PI);
        const double scale = std::ldexp(1.0, z);
        const double fx = x * scale, fy = y * scale;
        // Skip the rare points that lie within rounding distance of a border,
        // where the two formulas may disagree in the last bit.
        if (std::fabs(fx - std::round(fx)) < 1e-6 || std::fabs(fy - std::round(fy)) < 1e-6) continue;
        const long long X = static_cast<long long>(std::floor(fx)), Y = static_cast<long long>(std::floor(fy));
        std::string expected = "t";
        for (int k = 1; k <= z; ++k) {
            const int b = static_cast<int>((X >> (z - k)) & 1), c = static_cast<int>((Y >> (z - k)) & 1);
            expected += "qrts"[b + 2 * c];
        }
        ASSERT_EQ(MakeTileKey(z, lat, lon), expected) << "zoom " << z << " at " << lat << "," << lon;
    }
}

TEST(TileKey, WorkedExampleTileNumbers)
{
    // Column 2389, row 3101 of the 8192 x 8192 tiles at zoom 13.
    const std::string key = MakeTileKey(13, 40.0, -75.0);
    long long X = 0, Y = 0;
    for (std::size_t k = 1; k < key.size(); ++k) {
        const int i = static_cast<int>(std::string("qrts").find(key[k]));
        X = 2 * X + (i & 1);
        Y = 2 * Y + (i >> 1);
    }
    EXPECT_EQ(X, 2389);
    EXPECT_EQ(Y, 3101);
    EXPECT_EQ(TileAt(13, 40.0, -75.0).column, 2389);
    EXPECT_EQ(TileAt(13, 40.0, -75.0).row, 3101);
}
