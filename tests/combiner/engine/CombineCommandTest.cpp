// The combine command without its window: bands planned within a size limit,
// each placed on the earth beside it when the project says where its tiles
// lie, and the command line's reading of the size limit.
#include "CombineCommand.h"

#include "BandPlacement.h"
#include "CombinePlan.h"
#include "CommandLineCombine.h"
#include "IniFile.h"
#include "MosaicFixtures.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <utility>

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
    ASSERT_GE(window.lines.size(), 2u);
    EXPECT_EQ(window.lines[window.lines.size() - 2],
              sandbox.file("no folder/area2.bmp") + " failed to save to the disk !");
}

// Each failed band is followed in the log by what went wrong.
struct FailureCase {
    const char* name;
    // Makes band 1 (rows 1000 and 1100, whose tile 1100-1 is missing) fail;
    // returns the output name and the cause expected.
    std::function<std::pair<std::string, std::string>(const Sandbox&)> make;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

class BandFailure : public CombineCommandTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(BandFailure, IsFollowedByItsCause)
{
    const std::string project = writeProject(true);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto [output, cause] = GetParam().make(sandbox);
    combine(project, output);
    setrlimit(RLIMIT_FSIZE, &old);

    const std::string failed = MosaicFilePath(output + ".bmp", 1) + " failed to save to the disk !";
    const auto line = std::find(window.lines.begin(), window.lines.end(), failed);
    ASSERT_NE(line, window.lines.end());
    ASSERT_NE(line + 1, window.lines.end());
    EXPECT_EQ(*(line + 1), cause);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, BandFailure,
    testing::Values(FailureCase{"NoFolder",
                                [](const Sandbox& box) {
                                    return std::make_pair(box.file("no folder/area"),
                                                          "Cannot create " + box.file("no folder/area1.bmp") +
                                                              ": No such file or directory");
                                }},
                    FailureCase{"MissingBlankTile",
                                [](const Sandbox& box) {
                                    std::filesystem::remove(box.file("program/blank.bmp"));
                                    return std::make_pair(box.file("out/area"),
                                                          "Cannot read the blank tile " +
                                                              box.file("program/blank.bmp") +
                                                              ": there is no such file (needed for the missing tile " +
                                                              box.file("MyProject/1100-1.jpeg") + ")");
                                }},
                    // A file size limit stands in for a full disk: reserving the band fails.
                    FailureCase{"FullDisk",
                                [](const Sandbox& box) {
                                    std::signal(SIGXFSZ, SIG_IGN);
                                    rlimit small{};
                                    getrlimit(RLIMIT_FSIZE, &small);
                                    small.rlim_cur = 500000;
                                    setrlimit(RLIMIT_FSIZE, &small);
                                    return std::make_pair(box.file("out/area"), "Cannot reserve 786,486 bytes for " +
                                                                                    box.file("out/area1.bmp") +
                                                                                    ": File too large");
                                }}),
    [](const testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.name); });

// Ctrl+C, SIGTERM or SIGPIPE during a band: the band and its temporary file
// go, no other band is started, no closing box; the signals' own actions are
// back afterwards.
class WindowThatSignals : public RecordingCommandWindow {
public:
    explicit WindowThatSignals(int signal) : signal_(signal) {}
    void processEvents() override
    {
        if (++calls == 2) ::raise(signal_); // once the first band's first tile row is written
    }
    int calls = 0;

private:
    int signal_;
};

class CombineSignal : public CombineCommandTest, public testing::WithParamInterface<int> {};

TEST_P(CombineSignal, RemovesTheBandBeingWrittenAndEndsTheRun)
{
    const std::string project = writeProject(true);
    WindowThatSignals signalling(GetParam());
    const CombineRun run = RunCombineCommand(kMegabyte, project, sandbox.file("out/area"), signalling, options);

    EXPECT_EQ(run.interruptedBy, GetParam());
    EXPECT_FALSE(run.complete());
    EXPECT_EQ(run.created, 0);
    EXPECT_TRUE(signalling.boxes.empty());
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.file("out")));
    for (const std::string& line : signalling.lines)
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
    struct sigaction now {};
    ::sigaction(GetParam(), nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CombineSignal, testing::Values(SIGINT, SIGTERM, SIGPIPE), [](const testing::TestParamInfo<int>& test) {
        return std::string(test.param == SIGINT ? "Interrupt" : test.param == SIGTERM ? "Terminate" : "BrokenPipe");
    });

// What a killed combine left under temporary names in the output's folder
// goes with the next combine into that folder, whatever its output name;
// young ones (a combine still running) and other files stay.
TEST_F(CombineCommandTest, OldBandTemporariesInTheOutputFolderGo)
{
    const std::vector<std::string> old = {"area1.bmp.part-12-345-6789-0", "other3.bmp.part-1-2-3-4",
                                          "other3.bpw.part-1-2-3-4", "other3.bmp.aux.xml.part-1-2-3-4"};
    const std::vector<std::string> kept = {"young1.bmp.part-1-2-3-4", "notes.txt.part-1-2-3-4", "area1.bmp.part-x",
                                           "photo.bmp"};
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
    for (const std::string& name : old) {
        WriteFileBytes(sandbox.file("out/" + name), "left by a kill");
        std::filesystem::last_write_time(sandbox.file("out/" + name), past);
    }
    for (const std::string& name : kept) {
        WriteFileBytes(sandbox.file("out/" + name), "someone's");
        if (name != kept[0]) std::filesystem::last_write_time(sandbox.file("out/" + name), past);
    }

    EXPECT_TRUE(combine(writeProject(true), sandbox.file("out/area")).complete());
    for (const std::string& name : old)
        EXPECT_FALSE(FileExists(sandbox.file("out/" + name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(FileExists(sandbox.file("out/" + name))) << name;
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
