// The map files without a window: which names ask for them, what a failure
// leaves behind and what the log says.
#include "MapFile.h"

#include "CombineCommand.h"
#include "IniFile.h"
#include "MapFixtures.h"
#include "ProjectPaths.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// What the command shows: its log lines and its boxes.
class CommandRecorder : public CombineCommandWindow {
public:
    void appendLogLine(const std::string& line) override { lines.push_back(line); }
    void processEvents() override { ++events; }
    void clearLog() override { lines.clear(); }
    void showMessage(const std::string& title, const std::string& text) override
    {
        boxes.push_back(title + "|" + text);
    }
    void showOutputName(const std::string&) override {}
    void showCurrentFile(const std::string&) override {}
    void setCombining(bool) override {}

    long long count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }

    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    int events = 0;
};

struct NameCase {
    const char* name;
    const char* output;
    std::optional<MapFormat> format;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << c.name;
}

class OutputNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNames, SuffixChoosesTheProduct)
{
    EXPECT_EQ(MapFormatOfName(GetParam().output), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNames,
                         ::testing::Values(NameCase{"Tif", "/m/a.tif", MapFormat::GeoTiff},
                                           NameCase{"TiffInCapitals", "/m/a.TIFF", MapFormat::GeoTiff},
                                           NameCase{"MbTiles", "/m/a.mbtiles", MapFormat::MbTiles},
                                           NameCase{"GeoPackage", "/m/a.GPKG", MapFormat::GeoPackage},
                                           NameCase{"Bitmap", "/m/a.bmp", std::nullopt},
                                           NameCase{"BitmapAfterTif", "/m/a.tif.bmp", std::nullopt},
                                           NameCase{"NoSuffix", "/m/tif", std::nullopt}),
                         [](const auto& test) { return std::string(test.param.name); });

struct SuffixCase {
    const char* name;
    const char* before;
    std::optional<MapFormat> format;
    const char* after;
};

std::ostream& operator<<(std::ostream& out, const SuffixCase& c)
{
    return out << c.name;
}

class ProductSuffixes : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(ProductSuffixes, TheNameFollowsTheChoice)
{
    EXPECT_EQ(WithProductSuffix(GetParam().before, GetParam().format), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ProductSuffixes,
    ::testing::Values(SuffixCase{"BitmapToGeoTiff", "/m/a.bmp", MapFormat::GeoTiff, "/m/a.tif"},
                      SuffixCase{"GeoTiffToBands", "/m/a.tif", std::nullopt, "/m/a.bmp"},
                      SuffixCase{"TiffToGeoPackage", "/m/a.TIFF", MapFormat::GeoPackage, "/m/a.gpkg"},
                      SuffixCase{"MbTilesToMbTiles", "/m/a.mbtiles", MapFormat::MbTiles, "/m/a.mbtiles"},
                      SuffixCase{"NoSuffixGetsOne", "/m/area", MapFormat::MbTiles, "/m/area.mbtiles"},
                      SuffixCase{"EmptyStaysEmpty", "", MapFormat::GeoTiff, ""}),
    [](const auto& test) { return std::string(test.param.name); });

class MapFileCommand : public ::testing::Test {
protected:
    MapFileCommand() : project(MapProject::Write(sandbox.path())) { options.programFolder = BinDir(); }

    CombineRun run(const std::string& output)
    {
        return RunCombineCommand(1000 * 1048576ll, project, sandbox.file(output), window, options);
    }

    std::vector<std::string> filesBesideTheProject() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.path()))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Sandbox sandbox;
    std::string project;
    MosaicWriterOptions options;
    CommandRecorder window;
};

class MapFileFailures : public MapFileCommand, public ::testing::WithParamInterface<const char*> {};

// Without the blank tile nothing can be written: the older file of that name
// stays as it was, and no temporary file is left beside it.
TEST_P(MapFileFailures, KeepTheOlderFileAndLeaveNothingBehind)
{
    const std::string output = GetParam();
    WriteFileBytes(sandbox.file(output), "the older file");
    std::filesystem::create_directories(sandbox.file("bare"));
    options.programFolder = sandbox.file("bare");

    EXPECT_FALSE(run(output).complete());
    EXPECT_EQ(ReadFileBytes(sandbox.file(output)), "the older file");
    EXPECT_EQ(filesBesideTheProject(), (std::vector<std::string>{output, "area.tqp"}));
    EXPECT_EQ(window.count("Failed to open or create file"), 1);
    EXPECT_EQ(window.count("There is an error in combining the image files!"), 1);
    EXPECT_EQ(window.count(sandbox.file(output) + " failed to save to the disk !"), 1);
    EXPECT_EQ(window.boxes, (std::vector<std::string>{"Info|Finish combining image files !"}));
}

INSTANTIATE_TEST_SUITE_P(Formats, MapFileFailures, ::testing::Values("area.tif", "area.mbtiles", "area.gpkg"),
                         [](const auto& test) {
                             const std::string name = test.param;
                             return name.substr(name.find('.') + 1);
                         });

// A tile that is no picture stands as the blank tile, with one line; the
// file is made and replaces the older one whole.
TEST_F(MapFileCommand, UndecodableTileIsOneLineAndTheFileReplacesTheOlder)
{
    const std::string broken = TileFilePath(sandbox.path() + "/tiles/", RowNumberOfRow(3), 2);
    WriteFileBytes(broken, "Service unavailable");
    WriteFileBytes(sandbox.file("area.tif"), "the older file");

    EXPECT_TRUE(run("area.tif").complete());
    EXPECT_EQ(window.count(broken + " could not be decoded, blank tile used"), 1);
    EXPECT_EQ(window.count("area.tifhas been successfuly created!"), 1);
    EXPECT_EQ(ReadFileBytes(sandbox.file("area.tif")).substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(filesBesideTheProject(), (std::vector<std::string>{"area.tif", "area.tqp"}));
    EXPECT_GT(window.events, 0);
}

// A map file needs the project's place on the map: without it nothing is
// written and the user is told why.
TEST_F(MapFileCommand, ProjectWithoutItsPlaceIsRefused)
{
    IniFile(project).writeString("Main", "Scale", "deep");
    EXPECT_FALSE(run("area.mbtiles").planned);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0], "Error|The map file cannot be placed on the map: 'deep' is not a valid integer value in "
                               "the project file.");
    EXPECT_FALSE(FileExists(sandbox.file("area.mbtiles")));
}

} // namespace
