// stitchr PROJECT.tqp OUTPUT.bmp [--size-limit MB], run for real on a
// machine without a display.
#include "IniFile.h"
#include "JpegTestFiles.h"
#include "MosaicFixtures.h"
#include "ProgramProcess.h"
#include "Sandbox.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>

using namespace tessaro::test;

namespace {

// The program under test, taken from the folder BinDir() names.
std::string Stitchr()
{
    return BinDir() + "/stitchr";
}

// Each test gets its own Sandbox, holding a MyProject folder for the tiles and an out folder for
// what stitchr writes.
class StitchrProgramTest : public testing::Test {
protected:
    StitchrProgramTest()
    {
        std::filesystem::create_directories(sandbox.file("MyProject"));
        std::filesystem::create_directories(sandbox.file("out"));
    }

    // A project placed on the earth, every tile fetched.
    std::string writeProject(const TileGrid& tiles)
    {
        // Tiles go first and the project file second, so the project never names a picture folder
        // that is still empty.
        WriteTiles(sandbox.file("MyProject/"), tiles);
        return writeProjectFile(tiles);
    }

    // Writes the .tqp with CRLF lines; rows are numbered from Min = 1000 in steps of 100, so Max
    // is the last row's number: for 2 rows, Max = 1000 + 100 * 1 = 1100.
    std::string writeProjectFile(const TileGrid& tiles)
    {
        const std::string path = sandbox.file("MyProject.tqp");
        WriteFileBytes(path, "[Main]\r\nPicDirectory=" + sandbox.file("MyProject/") +
                                 "\r\nScale=13\r\n[Area]\r\nToplatitude=40.0\r\nLeftLongitude=-75.0\r\n"
                                 "[Pictures]\r\nMin=1000\r\nMax=" +
                                 std::to_string(1000 + 100 * (tiles.rows - 1)) + "\r\nx=" +
                                 std::to_string(tiles.columns) + "\r\ny=" + std::to_string(tiles.rows) + "\r\n");
        return path;
    }

    // Three columns and two rows, with no tile left out; the braces list missing tiles as {row,
    // column}.
    const TileGrid grid{3, 2, {}};
    // Every path the tests build resolves inside this folder through sandbox.file().
    Sandbox sandbox;
};

TEST_F(StitchrProgramTest, CombinesWithoutADisplayAndLogsOnStandardOutput)
{
    writeProject(grid);
    // Names from the working folder, as typed in a shell.
    ProgramStart start;
    // Relative names on the command line resolve from the sandbox, as they would for a user in a
    // shell.
    start.workingFolder = sandbox.path();
    // The output name gets a band number and ".bmp": "out/area" becomes out/area1.bmp.
    const ProgramResult result = RunProgram(Stitchr(), {"MyProject.tqp", "out/area"}, start);

    EXPECT_EQ(result.status, 0) << result.err;
    // Standard error holds only the closing text, which the window shows in a box.
    EXPECT_EQ(result.err, "Finish combining image files !\n");
    ExpectMosaicPixels(ReadFileBytes(sandbox.file("out/area1.bmp")), grid, 0, 2);
    // A world file and a GDAL sidecar are written beside the band.
    EXPECT_TRUE(FileExists(sandbox.file("out/area1.bpw")));
    EXPECT_TRUE(FileExists(sandbox.file("out/area1.bmp.aux.xml")));

    const std::vector<std::string> lines = Lines(result.out);
    const std::string pictures = sandbox.file("MyProject/");
    // Four opening lines, six "Image added" lines (3 columns x 2 rows) and the closing line: 11 in
    // all.
    ASSERT_EQ(lines.size(), 11u) << result.out;
    EXPECT_EQ(lines[0].rfind("Begin Image combine as ", 0), 0u);
    EXPECT_EQ(lines[1], std::string(61, '-'));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Filemap successfully created!");
    EXPECT_EQ(lines[4], "Image added:" + pictures + "1100-1.bmp");
    EXPECT_EQ(lines[6], "Image added:" + pictures + "1100-3.bmp");
    EXPECT_EQ(lines[9], "Image added:" + pictures + "1000-3.bmp");
    EXPECT_EQ(lines[10], "area1.bmphas been successfuly created!");
}

TEST_F(StitchrProgramTest, BandThatFailsEndsWithOne)
{
    // The folder "no folder" does not exist, so the band cannot be created.
    const ProgramResult result = RunProgram(Stitchr(), {writeProject(grid), sandbox.file("no folder/area.bmp")});
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_GE(lines.size(), 2u);
    // The last two lines are the failed save and its cause, with the band's numbered name.
    EXPECT_EQ(lines[lines.size() - 2], sandbox.file("no folder/area1.bmp") + " failed to save to the disk !");
    EXPECT_EQ(lines.back(), "Cannot create " + sandbox.file("no folder/area1.bmp") + ": No such file or directory");
    // The closing text still comes after a failed band.
    EXPECT_EQ(result.err, "Finish combining image files !\n");
}

// Ctrl+C, SIGTERM or a reader of the log that goes away, while a band is
// written: the band's temporary file goes before the program ends. The band
// is slow enough to be caught: large tiles (each cut to 256 x 256) take a
// while to decode; all are links to one file.
class SlowStitchrTest : public StitchrProgramTest {
protected:
    // side x side tiles, with 16 giving 256, all symlinks to one 1024 x 1024 JPEG, named row
    // number, dash, column from 1; no tile is written by WriteTiles.
    std::string writeSlowProject(int side = 16)
    {
        const TileGrid slow{side, side, {}};
        WriteFileBytes(sandbox.file("large.jpeg"), EncodeSolidJpeg(1024, 1024, 10, 20, 30));
        for (int r = 0; r < slow.rows; ++r)
            for (int c = 0; c < slow.columns; ++c)
                std::filesystem::create_symlink(sandbox.file("large.jpeg"),
                                                sandbox.file("MyProject/" + std::to_string(1000 + 100 * r) + "-" +
                                                             std::to_string(c + 1) + ".jpeg"));
        return writeProjectFile(slow);
    }

    // Counts files in out whose name holds ".part-", the temporary of a file still being written.
    std::size_t temporaries() const
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox.file("out")))
            if (entry.path().filename().string().find(".part-") != std::string::npos) ++count;
        return count;
    }
};

// The parameter is the signal sent.
class StitchrSignal : public SlowStitchrTest, public testing::WithParamInterface<int> {};

TEST_P(StitchrSignal, RemovesTheBandBeingWrittenBeforeTheEnd)
{
    const std::string project = writeSlowProject();
    ProgramProcess stitchr(Stitchr(), {project, sandbox.file("out/area.bmp")});
    // Waits until a temporary exists, so the signal arrives while a band is being written.
    ASSERT_TRUE(WaitUntil([&] { return temporaries() > 0; }));
    stitchr.sendSignal(GetParam());
    ASSERT_TRUE(stitchr.wait(std::chrono::seconds(30)));

    // A program ended by a signal reports 128 plus its number, e.g. 128 + SIGINT (2) = 130.
    EXPECT_EQ(stitchr.status(), 128 + GetParam());
    // Nothing reaches standard error: the closing text is not written after a signal.
    EXPECT_EQ(stitchr.err(), "");
    EXPECT_EQ(temporaries(), 0u);
    // No finished band stands in place of the removed temporary.
    EXPECT_FALSE(FileExists(sandbox.file("out/area1.bmp")));
}

// Names the two cases Interrupt and Terminate.
INSTANTIATE_TEST_SUITE_P(Signals, StitchrSignal, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& test) {
                             return std::string(test.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// The same for a map file: its temporary goes, and an older file of its
// name stays as it was. More tiles, as map files decode fewer pixels of each.
struct MapFileSignalCase {
    // The test's name, printed by operator<< as well.
    const char* name;
    // The file name inside out; its suffix picks the map format.
    const char* output;
    int signal;
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const MapFileSignalCase& c)
{
    return out << c.name;
}

class StitchrMapFileSignal : public SlowStitchrTest, public testing::WithParamInterface<MapFileSignalCase> {};

TEST_P(StitchrMapFileSignal, RemovesTheTemporaryAndKeepsTheOlderFile)
{
    const std::string output = sandbox.file(std::string("out/") + GetParam().output);
    // The older file is in place before the run and must come out unchanged.
    WriteFileBytes(output, "the older file");
    // 32 x 32 = 1024 links instead of 256, so the write lasts long enough to be caught.
    ProgramProcess stitchr(Stitchr(), {writeSlowProject(32), output});
    ASSERT_TRUE(WaitUntil([&] { return temporaries() > 0; }));
    stitchr.sendSignal(GetParam().signal);
    ASSERT_TRUE(stitchr.wait(std::chrono::seconds(30)));

    EXPECT_EQ(stitchr.status(), 128 + GetParam().signal);
    EXPECT_EQ(stitchr.err(), "");
    EXPECT_EQ(temporaries(), 0u);
    // The temporary never replaced the older file.
    EXPECT_EQ(ReadFileBytes(output), "the older file");
}

INSTANTIATE_TEST_SUITE_P(Cases, StitchrMapFileSignal,
                         testing::Values(MapFileSignalCase{"GeoTiffInterrupted", "area.tif", SIGINT},
                                         MapFileSignalCase{"MbTilesTerminated", "area.mbtiles", SIGTERM},
                                         MapFileSignalCase{"GeoPackageInterrupted", "area.gpkg", SIGINT}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SlowStitchrTest, ReaderOfTheLogThatGoesAwayLeavesNoTemporary)
{
    // head reads the first line and ends; the next line stitchr writes meets
    // a broken pipe (SIGPIPE).
    const ProgramResult result = RunProgram("/bin/bash", {"-c", "set -o pipefail; \"$0\" \"$@\" | head -n 1 >/dev/null",
                                                          Stitchr(), writeSlowProject(), sandbox.file("out/area.bmp")});
    // With pipefail, bash ends with stitchr's status rather than head's 0: 128 + SIGPIPE (13) =
    // 141.
    EXPECT_EQ(result.status, 128 + SIGPIPE);
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_FALSE(FileExists(sandbox.file("out/area1.bmp")));
}

TEST_F(StitchrProgramTest, RefusedProjectEndsWithOneAndTheBoxText)
{
    // none.tqp does not exist, so the project is refused before any line is logged.
    const ProgramResult result = RunProgram(Stitchr(), {sandbox.file("none.tqp"), sandbox.file("out/area.bmp")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The text the window shows in its project error box, on standard error.
    EXPECT_EQ(result.err, "Project error,Please select another Project\n");
}

TEST_F(StitchrProgramTest, StoppedDownloadEndsWithOneAndTheReasonAndWritesNothing)
{
    // A project without a Pictures section, as a download still under way leaves it.
    const std::string project = sandbox.file("Stopped.tqp");
    WriteFileBytes(project, "[Main]\r\nPicDirectory=" + sandbox.file("MyProject/") +
                                "\r\nScale=13\r\n[Area]\r\nToplatitude=40.0\r\nLeftLongitude=-75.0\r\n");
    const ProgramResult result = RunProgram(Stitchr(), {project, sandbox.file("out/area.bmp")});
    const std::string refusal =
        "The project file has no Pictures section: its download has not finished; no mosaic file was written.";
    EXPECT_EQ(result.status, 1);
    // The reason goes to both streams.
    EXPECT_EQ(result.out, refusal + "\n");
    EXPECT_EQ(result.err, refusal + "\n");
    // Nothing at all is written to out, not even a temporary.
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.file("out")));
}

TEST_F(StitchrProgramTest, SizeLimitCutsTheBands)
{
    // Three rows of 2 x 196,608 bytes and a limit of 1 MB: a band of two
    // rows, then one of the last.
    const TileGrid tall{2, 3, {}};
    // Two rows take 786,432 bytes and fit under the 1 MB limit, three take 1,179,648 and do not;
    // the third row starts the second band.
    const ProgramResult result =
        RunProgram(Stitchr(), {writeProject(tall), sandbox.file("out/area.bmp"), "--size-limit", "1"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The first band holds rows 0 and 1, the second band row 2 alone.
    ExpectMosaicPixels(ReadFileBytes(sandbox.file("out/area1.bmp")), tall, 0, 2);
    ExpectMosaicPixels(ReadFileBytes(sandbox.file("out/area2.bmp")), tall, 2, 1);
    // Two bands and no more.
    EXPECT_FALSE(FileExists(sandbox.file("out/area3.bmp")));
}

struct MistakeCase {
    const char* name;
    // Everything after the program's name.
    std::vector<std::string> arguments;
    const char* error; // the first line on standard error
};

std::ostream& operator<<(std::ostream& out, const MistakeCase& c)
{
    return out << c.name;
}

// No sandbox: every case is refused on its arguments, so the names given need not exist.
class StitchrMistake : public testing::TestWithParam<MistakeCase> {};

TEST_P(StitchrMistake, EndsWithOneAndSaysWhy)
{
    const MistakeCase& c = GetParam();
    const ProgramResult result = RunProgram(Stitchr(), c.arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = Lines(result.err);
    // The reason and the hint, and nothing else.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_EQ(lines[0], c.error);
    EXPECT_EQ(lines[1], "Try 'stitchr --help' for more information.");
}

// An option with its value still counts as missing both names, and an unknown option is named
// without its dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StitchrMistake,
    testing::Values(MistakeCase{"OnlyAProject", {"p.tqp"}, "stitchr: needs PROJECT.tqp and OUTPUT.bmp"},
                    MistakeCase{"ThreeNames", {"p.tqp", "o.bmp", "x"}, "stitchr: needs PROJECT.tqp and OUTPUT.bmp"},
                    MistakeCase{"SizeLimitAlone", {"--size-limit", "500"}, "stitchr: needs PROJECT.tqp and OUTPUT.bmp"},
                    MistakeCase{"SizeLimitNotANumber",
                                {"p.tqp", "o.bmp", "--size-limit", "big"},
                                "stitchr: --size-limit takes a whole number of megabytes from 1 to 2,000"},
                    MistakeCase{"SizeLimitWithoutValue",
                                {"p.tqp", "o.bmp", "--size-limit"},
                                "stitchr: Missing value after '--size-limit'."},
                    MistakeCase{"UnknownOption", {"--bogus"}, "stitchr: Unknown option 'bogus'."}),
    [](const testing::TestParamInfo<MistakeCase>& test) { return std::string(test.param.name); });

} // namespace
