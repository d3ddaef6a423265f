// The combine command without its window: bands planned within a size limit,
// each placed on the earth beside it when the project says where its tiles
// lie, and the command line's reading of the size limit.
#include "CombineCommand.h"

#include "BandPlacement.h"
#include "CommandLineCombine.h"
#include "IniFile.h"
#include "MosaicFixtures.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>

using namespace tessaro;
using namespace tessaro::test;

namespace {

constexpr long long kMegabyte = 1048576;

// Records what the command does to its window.
class RecordingCommandWindow : public CombineCommandWindow {
public:
    void appendLogLine(const std::string& line) override { lines.push_back(line); }
    void processEvents() override {}
    void clearLog() override { lines.clear(); }
    void showMessage(const std::string& title, const std::string& text) override
    {
        boxes.push_back(title + "|" + text);
    }
    void showOutputName(const std::string& name) override { outputName = name; }
    void showCurrentFile(const std::string& path) override { files.push_back(path); }
    void setCombining(bool combining) override { combiningChanges.push_back(combining); }

    std::vector<std::string> lines;
    std::vector<std::string> boxes;
    std::vector<std::string> files;
    std::vector<bool> combiningChanges;
    std::string outputName;
};

std::vector<double> WorldFile(const std::string& path)
{
    std::vector<double> numbers;
    std::istringstream in(ReadFileBytes(path));
    for (double number; in >> number;)
        numbers.push_back(number);
    return numbers;
}

class CombineCommandTest : public testing::Test {
protected:
    CombineCommandTest()
    {
        std::filesystem::create_directories(pictures());
        std::filesystem::create_directories(sandbox.file("program"));
        std::filesystem::create_directories(sandbox.file("out"));
        WriteFileBytes(sandbox.file("program/blank.bmp"), MakeBlankBitmap());
        options.programFolder = sandbox.file("program");
    }

    std::string pictures() const { return sandbox.file("MyProject") + "/"; }
    std::string band(int k) const { return sandbox.file("out/area" + std::to_string(k) + ".bmp"); }

    // Three rows of two tiles: with a limit of 1 MB, a band of two rows and
    // a band of one. `placed`: with the keys the download writes.
    std::string writeProject(bool placed)
    {
        const TileGrid grid{2, 3, {{1, 0}}};
        WriteTiles(pictures(), grid);
        const std::string path = sandbox.file(placed ? "placed.tqp" : "byhand.tqp");
        IniFile project(path);
        project.writeString("Main", "PicDirectory", pictures());
        if (placed) {
            project.writeString("Main", "Scale", "13");
            project.writeString("Area", "Toplatitude", "40.0");
            project.writeString("Area", "LeftLongitude", "-75.0");
        }
        project.writeStrings("Pictures", {{"Min", "1000"}, {"Max", "1200"}, {"x", "2"}, {"y", "3"}});
        return path;
    }

    CombineRun combine(const std::string& project, const std::string& output)
    {
        return RunCombineCommand(kMegabyte, project, output, window, options);
    }

    Sandbox sandbox;
    MosaicWriterOptions options;
    RecordingCommandWindow window;
};

TEST_F(CombineCommandTest, EachBandGetsItsPlaceAndNeighboursMeet)
{
    const CombineRun run = combine(writeProject(true), sandbox.file("out/area"));
    EXPECT_TRUE(run.complete());
    EXPECT_EQ(run.bands, 2);
    EXPECT_EQ(window.outputName, sandbox.file("out/area.bmp"));
    EXPECT_EQ(window.files, (std::vector<std::string>{band(1), band(2)}));
    EXPECT_EQ(window.boxes, std::vector<std::string>{"Info|Finish combining image files !"});
    // Closed for the run, open again after it.
    EXPECT_EQ(window.combiningChanges, (std::vector<bool>{true, false}));

    // Placed silently: the log holds the writer's lines alone.
    for (const std::string& line : window.lines)
        EXPECT_EQ(line.find("world"), std::string::npos) << line;

    const std::vector<double> first = WorldFile(WorldFilePath(band(1)));
    const std::vector<double> second = WorldFile(WorldFilePath(band(2)));
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(second.size(), 6u);
    const double pixel = first[0];
    EXPECT_EQ(second[0], pixel);
    EXPECT_EQ(second[4], first[4]);
    // Band 1 is two tile rows, 512 pixels, high: band 2's first pixel row
    // follows its last.
    EXPECT_NEAR(second[5], first[5] - 512 * pixel, 1e-6);
    EXPECT_EQ(ReadFileBytes(AuxXmlPath(band(2))), AuxXmlText(PlaceBand({13, {2389, 3101}}, 1200)));
}

TEST_F(CombineCommandTest, ProjectMadeByHandGetsTheSameBandsOneLineAndNoSidecars)
{
    combine(writeProject(true), sandbox.file("out/area"));
    const std::string placedBand1 = ReadFileBytes(band(1));
    const std::string placedBand2 = ReadFileBytes(band(2));
    const std::vector<std::string> placedLines = window.lines;

    const CombineRun run = combine(writeProject(false), sandbox.file("out/area"));
    EXPECT_TRUE(run.complete());
    // The bands are those of a placed project, byte for byte.
    EXPECT_EQ(ReadFileBytes(band(1)), placedBand1);
    EXPECT_EQ(ReadFileBytes(band(2)), placedBand2);
    // The placed run's sidecars went with the bands they described.
    for (int k : {1, 2}) {
        EXPECT_FALSE(FileExists(WorldFilePath(band(k))));
        EXPECT_FALSE(FileExists(AuxXmlPath(band(k))));
    }
    // One line more, before the first band, saying why.
    ASSERT_EQ(window.lines.size(), placedLines.size() + 1);
    EXPECT_EQ(window.lines[0], "No world files for the bands: the project file has no [Main] Scale, [Area] "
                               "Toplatitude and [Area] LeftLongitude.");
    EXPECT_EQ(window.lines[1].rfind("Begin Image combine as ", 0), 0u);
    // The same lines as the placed run's, but for the times of each band's first.
    const std::string begin = "Begin Image combine as ";
    for (std::size_t i = 2; i < window.lines.size(); ++i) {
        if (placedLines[i - 1].rfind(begin, 0) == 0) {
            EXPECT_EQ(window.lines[i].rfind(begin, 0), 0u);
        } else {
            EXPECT_EQ(window.lines[i], placedLines[i - 1]);
        }
    }
}

TEST_F(CombineCommandTest, BandThatFailsGetsNoSidecarsAndTheRunIsIncomplete)
{
    const CombineRun run = combine(writeProject(true), sandbox.file("no folder/area"));
    EXPECT_TRUE(run.planned);
    EXPECT_EQ(run.bands, 2);
    EXPECT_EQ(run.created, 0);
    EXPECT_FALSE(run.complete());
    EXPECT_FALSE(FileExists(sandbox.file("no folder")));
    ASSERT_FALSE(window.lines.empty());
    EXPECT_EQ(window.lines.back(), sandbox.file("no folder/area2.bmp") + " failed to save to the disk !");
}

TEST_F(CombineCommandTest, RefusedProjectOrNamePlansNothing)
{
    CombineRun run = combine(sandbox.file("none.tqp"), sandbox.file("out/area"));
    EXPECT_FALSE(run.planned);
    EXPECT_FALSE(run.complete());
    run = combine(writeProject(true), "area");
    EXPECT_FALSE(run.planned);
    EXPECT_EQ(window.boxes, (std::vector<std::string>{
                                "Error|Project error,Please select another Project",
                                "Error|Combine Image file name error,Please check the selected combine Image name"}));
    EXPECT_TRUE(window.combiningChanges.empty());
}

struct SizeCase {
    const char* text;
    long long megabytes; // 0: refused
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c)
{
    return out << "'" << c.text << "'";
}

class SizeLimitArgument : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeLimitArgument, IsAWholeNumberOfMegabytesUpToTheWindowsHighest)
{
    const SizeCase& c = GetParam();
    long long megabytes = -1;
    EXPECT_EQ(ReadSizeLimitMegabytes(c.text, megabytes), c.megabytes != 0);
    if (c.megabytes != 0) {
        EXPECT_EQ(megabytes, c.megabytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimitArgument,
                         testing::Values(SizeCase{"1000", 1000}, SizeCase{"1,000", 1000}, SizeCase{"1", 1},
                                         SizeCase{"250", 250}, SizeCase{"2,000", 2000}, SizeCase{"0", 0},
                                         SizeCase{"2001", 0}, SizeCase{"", 0}, SizeCase{"-5", 0}, SizeCase{"1e3", 0},
                                         SizeCase{"10,00", 0}, SizeCase{" 100", 0},
                                         SizeCase{"99999999999999999999", 0}));

} // namespace
