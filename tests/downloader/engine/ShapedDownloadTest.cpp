// A download of an area of another shape than its rectangle, run from the
// command line in this process against the local tile service over
// loopback: only the tiles the shape touches are fetched, counted and listed.
#include "AreaShape.h"
#include "CommandLineDownload.h"
#include "GridEstimate.h"
#include "IniFile.h"
#include "Sandbox.h"
#include "ShapeTileSets.h"
#include "TileServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// An L: a wide foot to the south, a narrow leg up its west side.
const char kLShape[] =
    "POLYGON((-75.0 39.95,-74.9 39.95,-74.9 39.99,-74.96 39.99,-74.96 40.05,-75.0 40.05,-75.0 39.95))";
constexpr int kZoom = 15;

class ShapedDownloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClearProxyEnvironment();
        server = std::make_unique<TileServerProcess>();
        WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + server->host() + "\r\n");
        // The Area keys are the rectangle's, which --area replaces.
        WriteFileBytes(projectFile, "[Main]\r\nProject=MyProject.tqp\r\nSaveDirectory=" + sandbox.path() +
                                        "\r\nScale=" + std::to_string(kZoom) +
                                        "\r\n[Area]\r\nToplatitude=10\r\nBottomlatitude=9\r\nLeftLongitude=10\r\n"
                                        "RightLongitude=11\r\n");
    }

    DownloadOutcome run(const AreaRequest& area)
    {
        ConsoleStreams streams{log, messages, progress, false};
        CommandLineChoices choices;
        choices.area = area;
        return DownloadFromCommandLine(
            projectFile, optionsFile, streams, [] { return false; }, choices);
    }

    // The tiles on disk, by their number on the map: row number 1000 + 100 (r
    // - 1) and column index c are the grid's row r and column c from its
    // north-west tile.
    TileSet tilesOnDisk(const GridEstimate& grid) const
    {
        TileSet tiles;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.file("MyProject"))) {
            int rowNumber = 0, column = 0;
            EXPECT_EQ(std::sscanf(entry.path().filename().c_str(), "%d-%d.jpeg", &rowNumber, &column), 2);
            tiles.emplace(grid.firstColumn + column - 1, grid.firstRow + (rowNumber - 1000) / 100);
        }
        return tiles;
    }

    Sandbox sandbox;
    const std::string optionsFile = sandbox.file("Tessaro.ini");
    const std::string projectFile = sandbox.file("MyProject.tqp");
    std::ostringstream log, messages, progress;
    std::unique_ptr<TileServerProcess> server;
};

} // namespace

TEST_F(ShapedDownloadTest, FetchesExactlyTheTilesTheShapeTouches)
{
    const std::string area = sandbox.file("l.geojson");
    WriteFileBytes(area, std::string(R"({"type":"Feature","properties":{},"geometry":)") +
                             R"({"type":"Polygon","coordinates":[[[-75,39.95],[-74.9,39.95],[-74.9,39.99],)"
                             R"([-74.96,39.99],[-74.96,40.05],[-75,40.05],[-75,39.95]]]}})");
    EXPECT_EQ(run({area, kDefaultCorridorMetres}).status, 0) << messages.str();

    const TileSet expected = TilesIntersecting(kLShape, kZoom);
    const GridEstimate grid = EstimateGrid(kZoom, 40.05, -75.0, 39.95, -74.9);
    ASSERT_GT(grid.rectangleTiles(), static_cast<long long>(expected.size()) + 20);
    EXPECT_EQ(tilesOnDisk(grid), expected);
    EXPECT_EQ(server->stats().requests, static_cast<long>(expected.size()));

    // The Area keys hold the bounding box, the Pictures grid is the
    // rectangle's, and the shape lies beside the project.
    const IniFile project(projectFile);
    EXPECT_EQ(project.readString("Area", "Toplatitude", ""), "40.05");
    EXPECT_EQ(project.readString("Area", "Bottomlatitude", ""), "39.95");
    EXPECT_EQ(project.readString("Area", "LeftLongitude", ""), "-75");
    EXPECT_EQ(project.readString("Area", "RightLongitude", ""), "-74.9");
    EXPECT_EQ(project.readString("Pictures", "x", ""), std::to_string(grid.columns));
    EXPECT_EQ(project.readString("Pictures", "y", ""), std::to_string(grid.rows));
    std::string error;
    const std::optional<AreaShape> kept = ReadProjectShape(projectFile, error);
    ASSERT_TRUE(kept) << error;
    EXPECT_EQ(ShapeWkt(*kept), ShapeWkt(ShapeOfWkt(kLShape)));

    // Counted and listed: only the touched tiles, none of the others failed.
    const std::string count = std::to_string(expected.size());
    EXPECT_NE(log.str().find("\nTotal images: " + count + "\n"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("\nSaved " + count + " new tiles, 0 were already present, 0 failed.\n"),
              std::string::npos);
    EXPECT_FALSE(FileExists(sandbox.file("MyProject.failed")));
    EXPECT_EQ(messages.str(), "All images has been downloaded!\n");

    // Again without --area: the project's own shape, every tile present.
    log.str("");
    EXPECT_EQ(run({}).status, 0);
    EXPECT_NE(log.str().find("\nSaved 0 new tiles, " + count + " were already present, 0 failed.\n"),
              std::string::npos);
}

TEST_F(ShapedDownloadTest, EstimateCountsTheTouchedTilesBesideTheRectangle)
{
    const ShapeTiles tiles(ShapeOfWkt(kLShape), kZoom);
    const GridEstimate grid = EstimateShapedGrid(kZoom, 40.05, -75.0, 39.95, -74.9, tiles);
    const long long touched = static_cast<long long>(TilesIntersecting(kLShape, kZoom).size());
    EXPECT_EQ(grid.tiles(), touched);
    EXPECT_EQ(grid.text(), "About " + std::to_string(touched) + " tiles (of " + std::to_string(grid.rectangleTiles()) +
                               " in the rectangle)");
    EXPECT_EQ(EstimateGrid(kZoom, 40.05, -75.0, 39.95, -74.9).text(), "About " + std::to_string(grid.rectangleTiles()) +
                                                                          " tiles (" + std::to_string(grid.columns) +
                                                                          " \u00d7 " + std::to_string(grid.rows) + ")");
    // Thousands are grouped, as the rectangle's are.
    GridEstimate big;
    big.columns = 400;
    big.rows = 240;
    big.touched = 12400;
    EXPECT_EQ(big.text(), "About 12,400 tiles (of 96,000 in the rectangle)");
}

TEST_F(ShapedDownloadTest, AnAreaFileThatGivesNoAreaEndsWithTwoBeforeAnythingIsWritten)
{
    const std::string area = sandbox.file("broken.gpx");
    WriteFileBytes(area, "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n<trk>\n</gpx>\n");
    const std::string before = ReadFileBytes(projectFile);
    EXPECT_EQ(run({area, kDefaultCorridorMetres}).status, 2);
    EXPECT_EQ(messages.str().rfind(area + " could not be read: ", 0), 0u) << messages.str();
    EXPECT_NE(messages.str().find("line 4"), std::string::npos) << messages.str();
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(ReadFileBytes(projectFile), before);
    EXPECT_EQ(server->stats().requests, 0);
}
