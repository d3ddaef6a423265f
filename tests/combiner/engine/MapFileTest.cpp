// The map files without a window: which names ask for them, what a failure
// leaves behind and what the log says.
#include "MapFile.h"

#include "CombineCommand.h"
#include "IniFile.h"
#include "MapFixtures.h"
#include "MosaicFixtures.h"
#include "ProjectPaths.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

// POSIX
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// What the command shows: its log lines and the box that ends it.
class CommandRecorder {
public:
    std::vector<std::string>& lines() { return recorder.lines(); }
    long long count(const std::string& line) { return std::count(lines().begin(), lines().end(), line); }
    // Progress events that moved.
    long long steps()
    {
        long long moved = 0;
        for (const CombineEvent& event : recorder.events())
            if (const auto* progress = std::get_if<CombineProgress>(&event)) moved += progress->done > 0;
        return moved;
    }

    CombineRecorder recorder;
    std::vector<std::string> boxes;
};

// The caption of an output format (all are different), or "" for none.
std::string CaptionOf(const OutputFormat& format)
{
    return format.caption;
}

struct NameCase {
    const char* name;
    const char* output;
    const char* format; // caption
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << c.name;
}

class OutputNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputNames, SuffixChoosesTheProduct)
{
    EXPECT_EQ(CaptionOf(OutputFormatOfName(GetParam().output)), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputNames,
                         ::testing::Values(NameCase{"Tif", "/m/a.tif", "GeoTIFF (COG)"},
                                           NameCase{"TiffInCapitals", "/m/a.TIFF", "GeoTIFF (COG)"},
                                           NameCase{"MbTiles", "/m/a.mbtiles", "MBTiles"},
                                           NameCase{"GeoPackage", "/m/a.GPKG", "GeoPackage"},
                                           NameCase{"Bitmap", "/m/a.bmp", "BMP bands"},
                                           NameCase{"BitmapAfterTif", "/m/a.tif.bmp", "BMP bands"},
                                           NameCase{"NoSuffix", "/m/tif", "BMP bands"}),
                         [](const auto& test) { return std::string(test.param.name); });

struct SuffixCase {
    const char* name;
    const char* before;
    const char* format; // caption
    const char* after;
};

std::ostream& operator<<(std::ostream& out, const SuffixCase& c)
{
    return out << c.name;
}

class ProductSuffixes : public ::testing::TestWithParam<SuffixCase> {};

TEST_P(ProductSuffixes, TheNameFollowsTheChoice)
{
    const auto& formats = OutputFormats();
    const auto format = std::find_if(formats.begin(), formats.end(),
                                     [](const OutputFormat& f) { return CaptionOf(f) == GetParam().format; });
    ASSERT_NE(format, formats.end());
    EXPECT_EQ(WithProductSuffix(GetParam().before, *format), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Choices, ProductSuffixes,
                         ::testing::Values(SuffixCase{"BitmapToGeoTiff", "/m/a.bmp", "GeoTIFF (COG)", "/m/a.tif"},
                                           SuffixCase{"GeoTiffToBands", "/m/a.tif", "BMP bands", "/m/a.bmp"},
                                           SuffixCase{"TiffToGeoPackage", "/m/a.TIFF", "GeoPackage", "/m/a.gpkg"},
                                           SuffixCase{"MbTilesToMbTiles", "/m/a.mbtiles", "MBTiles", "/m/a.mbtiles"},
                                           SuffixCase{"NoSuffixGetsOne", "/m/area", "MBTiles", "/m/area.mbtiles"},
                                           SuffixCase{"EmptyStaysEmpty", "", "GeoTIFF (COG)", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

class MapFileCommand : public ::testing::Test {
protected:
    MapFileCommand() : project(MapProject::Write(sandbox.path())) { options.programFolder = BinDir(); }

    CombineResult run(const std::string& output)
    {
        const CombineResult result = RunCombine(
            MakeCombineRequest(project, sandbox.file(output), 1000 * 1048576ll, options), window.recorder.feedback);
        if (!result.message.empty()) window.boxes.push_back(result.title + "|" + result.message);
        return result;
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

// How a write fails: set up before the run, and the line that then says why.
struct FailureCase {
    const char* name;
    const char* output;
    std::function<void(MosaicWriterOptions&, const Sandbox&)> arrange;
    const char* cause; // a part of the line before "There is an error ..."
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

// Without the blank tile nothing can be written.
void WithoutTheBlankTile(MosaicWriterOptions& options, const Sandbox& sandbox)
{
    std::filesystem::create_directories(sandbox.file("bare"));
    options.programFolder = sandbox.file("bare");
}

// A file size limit stands in for a full disk: the file fails once some of
// its tiles are written, not at once.
void WritesFailPartWay(MosaicWriterOptions&, const Sandbox&)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = 60000;
    setrlimit(RLIMIT_FSIZE, &small);
}

class MapFileFailures : public MapFileCommand, public ::testing::WithParamInterface<FailureCase> {};

// The older file of that name stays as it was, no temporary file is left
// beside it, and the log says why.
TEST_P(MapFileFailures, KeepTheOlderFileAndLeaveNothingBehind)
{
    const FailureCase& c = GetParam();
    const std::string output = c.output;
    WriteFileBytes(sandbox.file(output), "the older file");
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    c.arrange(options, sandbox);
    const bool complete = run(output).complete();
    setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_FALSE(complete);
    EXPECT_EQ(ReadFileBytes(sandbox.file(output)), "the older file");
    EXPECT_EQ(filesBesideTheProject(), (std::vector<std::string>{output, "area.tqp"}));
    // The cause once, on the line after the failure, as for a band.
    const auto failed =
        std::find(window.lines().begin(), window.lines().end(), sandbox.file(output) + " failed to save to the disk !");
    ASSERT_NE(failed, window.lines().end());
    ASSERT_NE(failed + 1, window.lines().end());
    EXPECT_NE(failed[1].find(c.cause), std::string::npos) << failed[1];
    EXPECT_EQ(std::count_if(window.lines().begin(), window.lines().end(),
                            [&](const std::string& line) { return line.find(c.cause) != std::string::npos; }),
              1);
    EXPECT_EQ(window.count("There is an error in combining the image files!"), 1);
    EXPECT_EQ(window.count(sandbox.file(output) + " failed to save to the disk !"), 1);
    EXPECT_EQ(window.count(output + "has been successfuly created!"), 0);
    EXPECT_EQ(window.boxes, (std::vector<std::string>{"Info|Finish combining image files !"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapFileFailures,
    ::testing::Values(
        FailureCase{"GeoTiffWithoutTheBlankTile", "area.tif", WithoutTheBlankTile, "Failed to open or create file"},
        FailureCase{"MbTilesWithoutTheBlankTile", "area.mbtiles", WithoutTheBlankTile, "Failed to open or create file"},
        FailureCase{"GeoPackageWithoutTheBlankTile", "area.gpkg", WithoutTheBlankTile, "Failed to open or create file"},
        FailureCase{"GeoTiffPartWay", "area.tif", WritesFailPartWay, "File too large"},
        FailureCase{"MbTilesPartWay", "area.mbtiles", WritesFailPartWay, "disk I/O error"},
        FailureCase{"GeoPackagePartWay", "area.gpkg", WritesFailPartWay, "disk I/O error"}),
    [](const auto& test) { return std::string(test.param.name); });

// What makes a map file larger than the free space of any disk.
struct RefusalCase {
    const char* name;
    const char* output;
    std::function<void(const std::string& project, const Sandbox&)> arrange;
    long long atLeast; // bytes the refusal must claim at least
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c)
{
    return out << c.name;
}

// 500,000 x 300,000 places at zoom 20, nearly all without a tile.
constexpr long long kHugeGridTiles = 500000ll * 300000;

void HugeGrid(const std::string& project, const Sandbox&)
{
    IniFile file(project);
    file.writeString("Main", "Scale", "20");
    file.writeInteger("Pictures", "x", 500000);
    file.writeInteger("Pictures", "y", 300000);
    file.writeInteger("Pictures", "Max", RowNumberOfRow(300000));
}

// One tile file of 8 TiB, holding nothing on the disk.
constexpr long long kHugeTileBytes = 8ll << 40;

void HugeTile(const std::string&, const Sandbox& sandbox)
{
    std::filesystem::resize_file(TileFilePath(sandbox.path() + "/tiles/", RowNumberOfRow(1), 1), kHugeTileBytes);
}

long long WithoutSeparators(std::string digits)
{
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    return std::stoll(digits);
}

class MapFileRefusals : public MapFileCommand, public ::testing::WithParamInterface<RefusalCase> {};

// Nothing is started that the disk cannot hold: one line and one box say how
// much is needed and how much is free, and the older file stays.
TEST_P(MapFileRefusals, NeedingMoreThanTheFreeSpaceWritesNothing)
{
    const RefusalCase& c = GetParam();
    WriteFileBytes(sandbox.file(c.output), "the older file");
    c.arrange(project, sandbox);

    EXPECT_FALSE(run(c.output).planned());
    ASSERT_EQ(window.boxes.size(), 1u);
    const std::string text = window.boxes[0].substr(window.boxes[0].find('|') + 1);
    EXPECT_EQ(window.boxes[0], "Error|" + text);
    EXPECT_EQ(window.lines(), std::vector<std::string>{text});
    std::smatch numbers;
    ASSERT_TRUE(std::regex_match(text, numbers,
                                 std::regex("The map file needs up to ([0-9,]+) bytes but only ([0-9,]+) bytes are "
                                            "free where it goes; no map file was written\\.")))
        << text;
    const long long needed = WithoutSeparators(numbers[1]);
    EXPECT_GT(needed, WithoutSeparators(numbers[2]));
    EXPECT_GE(needed, c.atLeast);
    EXPECT_EQ(ReadFileBytes(sandbox.file(c.output)), "the older file");
    EXPECT_EQ(filesBesideTheProject(), (std::vector<std::string>{c.output, "area.tqp"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, MapFileRefusals,
                         ::testing::Values(
                             // Every place of the full level may hold a picture that does not compress.
                             RefusalCase{"GeoTiffOfAHugeGrid", "area.tif", HugeGrid, kHugeGridTiles * 256 * 256 * 3},
                             // Counted from the tiles there are, without looking up every place.
                             RefusalCase{"MbTilesOfAHugeGrid", "area.mbtiles", HugeGrid, 0},
                             // Native tiles go in as they are.
                             RefusalCase{"GeoPackageOfAHugeTile", "area.gpkg", HugeTile, kHugeTileBytes},
                             RefusalCase{"MbTilesOfAHugeTile", "area.mbtiles", HugeTile, kHugeTileBytes}),
                         [](const auto& test) { return std::string(test.param.name); });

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
    // Progress came in steps, between the batches of tiles.
    EXPECT_GT(window.steps(), 0);
}

// A map file needs the project's place on the map: without it nothing is
// written and the user is told why.
TEST_F(MapFileCommand, ProjectWithoutItsPlaceIsRefused)
{
    IniFile(project).writeString("Main", "Scale", "deep");
    EXPECT_FALSE(run("area.mbtiles").planned());
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0], "Error|The map file cannot be placed on the map: 'deep' is not a valid integer value in "
                               "the project file.");
    EXPECT_FALSE(FileExists(sandbox.file("area.mbtiles")));
}

} // namespace
