/*
 * Builds tile pyramids from grids of solid-coloured JPEG tiles written into a sandbox, and checks
 * everything a recording sink receives. The fixture writes each grid tile under its 1-based row
 * number and column and returns a PyramidSource whose blank tile is light grey. BuildTilePyramid
 * hands each tile to the sink's encode() and then take(). RecordingSink keeps the tiles by level,
 * column and row, with their arrival order. That lets the tests rebuild each coarser tile from its
 * four children, check where tiles sit against the origin, and compare a one-level scaled build
 * with a whole build.
 */
#include "TilePyramid.h"

#include "JpegTestFiles.h"
#include "ProjectPaths.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <tuple>

using namespace tessaro;
using namespace tessaro::test;

namespace {

using Key = std::tuple<int, long long, long long>; // level, column, row

// Arrival order is 1-based, so a tile taken later always has a larger order than one taken
// earlier.
struct Received {
    int order = 0;
    BgrImage pixels;
    std::string file;
    bool hasPixels = false;
};

// Keeps everything the builder hands over, and checks that encode() saw
// each tile before take() did.
class RecordingSink : public PyramidSink {
public:
    // encode() holds the mutex while it counts calls; its text names the tile so that take() can
    // tell whose bytes it was given.
    std::string encode(const PyramidTile& tile) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++encoded;
        return "encoded " + std::to_string(tile.level) + "/" + std::to_string(tile.column) + "/" +
               std::to_string(tile.row);
    }
    void take(const PyramidTile& tile, std::string encodedBytes) override
    {
        const Key key{tile.level, tile.column, tile.row};
        // Taking the same place twice fails the test, and the bytes must be exactly what encode()
        // returns for that tile.
        EXPECT_EQ(tiles.count(key), 0u) << "handed twice";
        EXPECT_EQ(encodedBytes, "encoded " + std::to_string(tile.level) + "/" + std::to_string(tile.column) + "/" +
                                    std::to_string(tile.row));
        Received& received = tiles[key];
        // Read after tiles[key] has inserted the entry, so this is the tile's arrival index.
        received.order = static_cast<int>(tiles.size());
        // Native-file tiles can arrive without pixels; hasPixels records which kind came.
        if (tile.pixels) {
            received.pixels = *tile.pixels;
            received.hasPixels = true;
        }
        if (tile.file) received.file = *tile.file;
    }
    void unusable(const std::string& path) override { unusablePaths.push_back(path); }
    // between() is only counted; the origin test requires at least one call.
    void between() override { ++breaks; }

    std::set<std::pair<long long, long long>> placesOf(int level) const
    {
        std::set<std::pair<long long, long long>> places;
        for (const auto& [key, received] : tiles)
            if (std::get<0>(key) == level) places.insert({std::get<1>(key), std::get<2>(key)});
        return places;
    }

    std::map<Key, Received> tiles;
    std::vector<std::string> unusablePaths;
    int breaks = 0;
    int encoded = 0;

private:
    std::mutex mutex_;
};

BgrImage Solid(int edge, int blue, int green, int red)
{
    BgrImage image;
    image.width = edge;
    image.height = edge;
    for (int i = 0; i < edge * edge; ++i)
        image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                                 static_cast<std::uint8_t>(red)});
    return image;
}

// Tile (row r, column c) is one colour of its own.
std::array<int, 3> ColourOf(int r, int c)
{
    // Each component moves with r or c, so neighbouring tiles differ; for example, row 1, column 2
    // gives blue 140, green 90, red 140.
    return {40 + 50 * c, 30 + 60 * r, 200 - 20 * (r + c)}; // blue, green, red
}

void ExpectNear(const BgrImage& actual, const BgrImage& expected, int tolerance, const std::string& what)
{
    ASSERT_EQ(actual.width, expected.width) << what;
    ASSERT_EQ(actual.height, expected.height) << what;
    // Sizes are asserted first, so indexing expected by actual's size stays in range; the bytes
    // promote to int, so the difference keeps its sign.
    for (std::size_t i = 0; i < actual.pixels.size(); ++i)
        ASSERT_LE(std::abs(actual.pixels[i] - expected.pixels[i]), tolerance)
            << what << " at byte " << i << ": " << int(actual.pixels[i]) << " vs " << int(expected.pixels[i]);
}

class TilePyramid : public ::testing::Test {
protected:
    // A grid of solid tiles, minus the missing ones.
    PyramidSource writeGrid(int columns, int rows, const std::set<std::pair<int, int>>& missing = {})
    {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                if (missing.count({r, c})) continue;
                const auto colour = ColourOf(r, c);
                // Files are named by 1-based row and column. EncodeSolidJpeg takes red, green,
                // blue, hence ColourOf's blue, green, red read backwards.
                WriteFileBytes(TileFilePath(folder(), RowNumberOfRow(r + 1), c + 1),
                               EncodeSolidJpeg(256, 256, static_cast<std::uint8_t>(colour[2]),
                                               static_cast<std::uint8_t>(colour[1]),
                                               static_cast<std::uint8_t>(colour[0])));
            }
        PyramidSource source;
        source.pictureFolder = folder();
        source.tilesPerRow = columns;
        source.tileRows = rows;
        // The blank tile stands wherever a file is missing or unusable.
        source.blank = Solid(256, 224, 224, 224);
        return source;
    }

    std::string folder() const { return sandbox.path() + "/"; }

    Sandbox sandbox;
};

struct OriginCase {
    const char* name;
    long long column;
    long long row;
};

std::ostream& operator<<(std::ostream& out, const OriginCase& c)
{
    return out << c.name;
}

class PyramidOrigins : public TilePyramid, public ::testing::WithParamInterface<OriginCase> {};

// Each coarser tile is exactly the 2 x 2 average of the four tiles below it
// that the sink got (the blank tile where there is none), sits where the grid
// says, and comes after them; the coarsest level is one tile.
TEST_P(PyramidOrigins, EachLevelHalvesTheOneBelowOnItsGrid)
{
    // A 3 x 5 grid with row 1, column 1 missing, so level 0 must show the blank tile there.
    PyramidSource source = writeGrid(3, 5, {{1, 1}});
    source.originColumn = GetParam().column;
    source.originRow = GetParam().row;
    const int top = LevelOfOneTile(source);
    PyramidRequest request;
    request.coarsestLevel = top;
    request.threads = 3;
    RecordingSink sink;
    BuildTilePyramid(source, PyramidRegion(), request, sink);

    EXPECT_EQ(sink.placesOf(top).size(), 1u);
    EXPECT_TRUE(sink.placesOf(top + 1).empty());
    EXPECT_GT(sink.breaks, 0);
    // There must be as many encode() calls as tiles taken, even with three threads.
    EXPECT_EQ(sink.encoded, static_cast<int>(sink.tiles.size()));
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c) {
            const Received& tile = sink.tiles.at({0, source.originColumn + c, source.originRow + r});
            const auto colour = ColourOf(r, c);
            // Tolerance 1 allows for JPEG rounding of a solid colour; the coarser levels below are
            // compared exactly.
            ExpectNear(tile.pixels, r == 1 && c == 1 ? source.blank : Solid(256, colour[0], colour[1], colour[2]), 1,
                       "level 0 tile " + std::to_string(r) + "," + std::to_string(c));
        }
    for (int level = 1; level <= top; ++level) {
        std::set<std::pair<long long, long long>> expected;
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 3; ++c)
                expected.insert({(source.originColumn + c) >> level, (source.originRow + r) >> level});
        EXPECT_EQ(sink.placesOf(level), expected) << "level " << level;
        for (const auto& [column, row] : expected) {
            const Received& parent = sink.tiles.at({level, column, row});
            BgrImage average = source.blank;
            for (int quarter = 0; quarter < 4; ++quarter) {
                // Bit 0 of quarter picks the right-hand child and bit 1 the lower one, so quarter
                // 3 is (2 column + 1, 2 row + 1).
                const Key child{level - 1, column * 2 + (quarter & 1), row * 2 + (quarter >> 1)};
                const auto found = sink.tiles.find(child);
                // A child the sink never got counts as blank, such as a place beside the grid when
                // the origin is odd.
                const BgrImage half = HalveImage(found == sink.tiles.end() ? source.blank : found->second.pixels);
                if (found != sink.tiles.end()) {
                    // Every child that exists must have reached the sink before its parent.
                    EXPECT_LT(found->second.order, parent.order);
                }
                // Each halved child fills 128 rows of its quadrant; 384 bytes is 128 BGR pixels,
                // the offset of the right half.
                for (int y = 0; y < 128; ++y)
                    std::copy(half.row(y), half.row(y) + half.rowBytes(),
                              average.pixels.begin() + average.rowBytes() * (y + 128 * (quarter >> 1)) +
                                  384 * (quarter & 1));
            }
            // Tolerance 0: each parent must equal this HalveImage composition byte for byte.
            ExpectNear(parent.pixels, average, 0, "level " + std::to_string(level));
        }
    }
}

// Origin (0, 0) lines the grid up with the parent tiles, (5, 3) makes it straddle them, and the
// third case puts it far from the map's start.
INSTANTIATE_TEST_SUITE_P(Origins, PyramidOrigins,
                         ::testing::Values(OriginCase{"ProjectsOwnPicture", 0, 0}, OriginCase{"OddTileOfTheMap", 5, 3},
                                           OriginCase{"DeepInTheMap", 77777, 4099}),
                         [](const auto& test) { return std::string(test.param.name); });

// A file that is no picture, or a picture of another size, stands as the
// blank tile and is reported once; a missing file is not reported.
TEST_F(TilePyramid, UnusableTilesStandAsBlankWithOneReport)
{
    PyramidSource source = writeGrid(2, 2, {{0, 1}});
    const std::string garbage = TileFilePath(folder(), RowNumberOfRow(2), 1);
    const std::string large = TileFilePath(folder(), RowNumberOfRow(2), 2);
    // The garbage file takes row 1, column 0, and the oversized 512-pixel JPEG takes row 1, column
    // 1.
    WriteFileBytes(garbage, "<html>quota exceeded</html>");
    WriteFileBytes(large, EncodeSolidJpeg(512, 512, 1, 2, 3));
    PyramidRequest request;
    request.coarsestLevel = 1;
    RecordingSink sink;
    BuildTilePyramid(source, PyramidRegion(), request, sink);

    // Each unusable file is reported once, garbage first; the missing row 0, column 1 is not
    // reported.
    EXPECT_EQ(sink.unusablePaths, (std::vector<std::string>{garbage, large}));
    ExpectNear(sink.tiles.at({0, 1, 0}).pixels, source.blank, 0, "missing");
    ExpectNear(sink.tiles.at({0, 0, 1}).pixels, source.blank, 0, "garbage");
    ExpectNear(sink.tiles.at({0, 1, 1}).pixels, source.blank, 0, "too large");
}

// The tiles' own level can come as the files themselves, byte for byte, and
// only for files that decode: the coarser levels are made all the same.
TEST_F(TilePyramid, NativeFilesComeByteForByte)
{
    // Row 0, column 0 is missing, and the next line replaces row 1, column 2 with bytes that do
    // not decode.
    PyramidSource source = writeGrid(3, 2, {{0, 0}});
    WriteFileBytes(TileFilePath(folder(), RowNumberOfRow(2), 3), "not a picture");
    source.originColumn = 10;
    source.originRow = 20;
    PyramidRequest request;
    request.nativeFiles = true;
    request.finestLevel = 1;
    request.coarsestLevel = LevelOfOneTile(source);
    RecordingSink sink;
    BuildTilePyramid(source, PyramidRegion(), request, sink);

    // With origin (10, 20) these are grid (0,1), (0,2), (1,0) and (1,1); (10, 20) is missing and
    // (12, 21) does not decode, so neither is handed over.
    const std::set<std::pair<long long, long long>> native{{11, 20}, {12, 20}, {10, 21}, {11, 21}};
    EXPECT_EQ(sink.placesOf(0), native);
    for (const auto& [column, row] : native) {
        const Received& tile = sink.tiles.at({0, column, row});
        EXPECT_FALSE(tile.hasPixels);
        // Map place minus origin, plus 1, gives back the 1-based row and column of the file.
        EXPECT_EQ(tile.file, ReadFileBytes(TileFilePath(folder(), RowNumberOfRow(static_cast<int>(row - 20) + 1),
                                                        static_cast<int>(column - 10) + 1)));
    }
    // Columns 10 to 12 halve to 5 and 6, and rows 20 and 21 both halve to 10.
    EXPECT_EQ(sink.placesOf(1), (std::set<std::pair<long long, long long>>{{5, 10}, {6, 10}}));
    // Level-1 tile (5, 10) holds map columns 10 and 11 of row 20: the right
    // half is the project's tile in row 0, column 1.
    const auto colour = ColourOf(0, 1);
    const BgrImage& parent = sink.tiles.at({1, 5, 10}).pixels;
    // Pixel column 200 lies in the right half (128 and up) and row 10 in the top half.
    const std::uint8_t* pixel = parent.row(10) + 3 * 200;
    EXPECT_NEAR(pixel[0], colour[0], 2);
    EXPECT_NEAR(pixel[1], colour[1], 2);
    EXPECT_NEAR(pixel[2], colour[2], 2);
}

// A viewer asks for one level of part of a project, decoded straight at that
// scale: it gets the tiles of that level over the part only, as a whole
// build would make them.
class PyramidLevels : public TilePyramid, public ::testing::WithParamInterface<int> {};

TEST_P(PyramidLevels, OneLevelOfARegionMatchesTheWholeBuild)
{
    const int level = GetParam();
    PyramidSource source = writeGrid(6, 5, {{2, 3}});
    const PyramidRegion region{1, 1, 4, 3};
    PyramidRequest whole;
    whole.coarsestLevel = level;
    RecordingSink reference;
    BuildTilePyramid(source, region, whole, reference);

    PyramidRequest one;
    // The second build asks only for this level and may decode the files straight at its scale.
    one.scaledDecoding = true;
    one.finestLevel = level;
    one.coarsestLevel = level;
    RecordingSink sink;
    BuildTilePyramid(source, region, one, sink);

    // The one-level build hands over nothing finer than the level it asked for.
    EXPECT_TRUE(sink.placesOf(level - 1).empty());
    EXPECT_EQ(sink.placesOf(level), reference.placesOf(level));
    // Tolerance 2 allows for scaled decoding differing slightly from repeated halving.
    for (const auto& place : sink.placesOf(level))
        ExpectNear(sink.tiles.at({level, place.first, place.second}).pixels,
                   reference.tiles.at({level, place.first, place.second}).pixels, 2, "level " + std::to_string(level));
}

// Levels 1 to 4 scale the tiles by a half down to a sixteenth.
INSTANTIATE_TEST_SUITE_P(Levels, PyramidLevels, ::testing::Values(1, 2, 3, 4));

} // namespace
