// The download job run from a command line, in this process: the project
// file's values as fields, lines on a log stream, boxes on a message stream,
// the account of the grid, the exit status; real HTTP over loopback against
// the local tile service.
#include "CommandLineDownload.h"
#include "DownloadAccount.h"
#include "DownloadProgress.h"
#include "IniFile.h"
#include "RawListener.h"
#include "Sandbox.h"
#include "TileServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>

using namespace tessaro;
using namespace tessaro::test;

namespace {

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// --- The account -------------------------------------------------------------

struct AccountCase {
    long long saved, present, failed;
    std::vector<std::string> lines;
};

TEST(DownloadAccount, LinesSayTheCountsAndWhatToDoAboutFailures)
{
    const AccountCase cases[] = {
        {3,
         0,
         1,
         {"Saved 3 new tiles, 0 were already present, 1 failed.",
          "Press Download again to fetch only the missing tiles."}},
        {1,
         2,
         1,
         {"Saved 1 new tiles, 2 were already present, 1 failed.",
          "Press Download again to fetch only the missing tiles."}},
        {4, 2, 0, {"Saved 4 new tiles, 2 were already present, 0 failed."}},
        {0, 0, 0, {"Saved 0 new tiles, 0 were already present, 0 failed."}},
    };
    for (const AccountCase& c : cases) {
        DownloadAccount account;
        account.saved = c.saved;
        account.present = c.present;
        account.failed = c.failed;
        EXPECT_EQ(account.lines(), c.lines) << c.saved << " " << c.present << " " << c.failed;
    }
}

// A job that refreshes old tiles names what became of them too.
TEST(DownloadAccount, RefreshingAlsoCountsRefreshedAndUnchangedTiles)
{
    DownloadAccount account;
    account.refreshing = true;
    account.saved = 1;
    account.present = 2;
    account.failed = 3;
    account.refreshed = 4;
    account.unchanged = 5;
    EXPECT_EQ(account.tiles(), 15);
    EXPECT_EQ(account.lines(), (std::vector<std::string>{
                                   "Saved 1 new tiles, 2 were already present, 3 failed, 4 refreshed, 5 unchanged.",
                                   "Press Download again to fetch only the missing tiles."}));
    account.failed = 0;
    EXPECT_EQ(account.lines(), std::vector<std::string>{
                                   "Saved 1 new tiles, 2 were already present, 0 failed, 4 refreshed, 5 unchanged."});
}

// --- Progress ------------------------------------------------------------------

using Clock = DownloadProgress::Clock;

TEST(DownloadProgress, ElsewhereThanOnATerminalALineEveryFiveSeconds)
{
    std::ostringstream out;
    const Clock::time_point start{};
    DownloadProgress progress(out, false, 400, start);
    for (int ms : {0, 1000, 4999})
        progress.update(10, 20, start + std::chrono::milliseconds(ms));
    EXPECT_EQ(out.str(), "");
    progress.update(100, 120, start + std::chrono::seconds(5));
    EXPECT_EQ(out.str(), "100/400 tiles  20.0 tiles/s  0:15 left\n");
    progress.update(150, 170, start + std::chrono::milliseconds(9999));
    progress.clear(); // nothing to take off a line of a file
    EXPECT_EQ(LinesOf(out.str()).size(), 1u);
    // The scan found more tiles than estimated: the estimate follows.
    progress.update(450, 500, start + std::chrono::seconds(10));
    EXPECT_EQ(LinesOf(out.str()).back(), "450/500 tiles  45.0 tiles/s  0:01 left");
}

TEST(DownloadProgress, OnATerminalABarRedrawnInPlace)
{
    std::ostringstream out;
    const Clock::time_point start{};
    DownloadProgress progress(out, true, 400, start);
    progress.update(0, 26, start);
    EXPECT_EQ(out.str(), "\r[------------------------------] 0/400 tiles  0.0 tiles/s  --:-- left\033[K");
    out.str("");
    // Not redrawn faster than anyone reads it.
    progress.update(50, 76, start + std::chrono::milliseconds(100));
    EXPECT_EQ(out.str(), "");
    progress.update(200, 226, start + std::chrono::seconds(4000));
    EXPECT_EQ(out.str(), "\r[###############---------------] 200/400 tiles  0.1 tiles/s  1:06:40 left\033[K");
    out.str("");
    // A line of the log takes the bar's place; the next update draws it anew.
    progress.clear();
    EXPECT_EQ(out.str(), "\r\033[K");
    out.str("");
    progress.clear();
    EXPECT_EQ(out.str(), "");
    progress.update(400, 400, start + std::chrono::seconds(4000));
    EXPECT_EQ(out.str(), "\r[##############################] 400/400 tiles  0.1 tiles/s  0:00 left\033[K");
}

struct EstimateCase {
    const char* zoom;
    const char* top;
    const char* left;
    const char* bottom;
    const char* right;
    long long tiles;
};

std::ostream& operator<<(std::ostream& out, const EstimateCase& c)
{
    return out << "zoom " << c.zoom << " " << c.top << "," << c.left << " to " << c.bottom << "," << c.right;
}

class TileEstimate : public testing::TestWithParam<EstimateCase> {};

TEST_P(TileEstimate, CountsTheGridBetweenTheCornerTiles)
{
    const EstimateCase& c = GetParam();
    EXPECT_EQ(EstimateTiles(c.zoom, c.top, c.left, c.bottom, c.right), c.tiles);
}

INSTANTIATE_TEST_SUITE_P(Cases, TileEstimate,
                         testing::Values(
                             // The worked example: two rows of two.
                             EstimateCase{"13", "40.0", "-75.0", "39.95", "-74.95", 4},
                             // Up to 180: one more column past the map's edge, as the scan finds it.
                             EstimateCase{"5", "10", "170", "5", "180", 2},
                             // Areas the job refuses count nothing.
                             EstimateCase{"13", "39", "-75", "40", "-74", 0},
                             EstimateCase{"13", "abc", "-75", "39", "-74", 0},
                             EstimateCase{"x", "40", "-75", "39", "-74", 0},
                             // From the pole: the map's edge row down, as the scan finds them.
                             EstimateCase{"13", "90", "-75", "39", "-74", 24 * 3131}));

// --- Whole runs --------------------------------------------------------------

class CommandLineDownloadTest : public testing::Test {
protected:
    void SetUp() override { ClearProxyEnvironment(); }

    void startServer(const TileServerOptions& options = {})
    {
        server = std::make_unique<TileServerProcess>(options);
        WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + server->host() + "\r\n");
    }

    // A project file as the downloader leaves it after a stopped job.
    void writeProject(const std::string& top, const std::string& bottom, const std::string& scale = "13")
    {
        WriteFileBytes(projectFile, "[Main]\r\nProject=MyProject.tqp\r\nSaveDirectory=" + sandbox.path() +
                                        "\r\nScale=" + scale + "\r\n[Area]\r\nToplatitude=" + top +
                                        "\r\nBottomlatitude=" + bottom +
                                        "\r\nLeftLongitude=-75.0\r\nRightLongitude=-74.95\r\n");
    }

    DownloadOutcome run(const std::function<bool()>& interrupted = [] { return false; })
    {
        ConsoleStreams streams{log, messages, progress, false};
        return DownloadFromCommandLine(projectFile, optionsFile, streams, interrupted);
    }

    std::string pictures() const { return sandbox.path() + "/MyProject/"; }

    Sandbox sandbox;
    const std::string optionsFile = sandbox.file("Tessaro.ini");
    const std::string projectFile = sandbox.file("MyProject.tqp");
    std::ostringstream log, messages, progress;
    std::unique_ptr<TileServerProcess> server;
};

TEST_F(CommandLineDownloadTest, CompletedGridEndsWithZeroAndItsAccount)
{
    startServer();
    writeProject("40.0", "39.95");
    EXPECT_EQ(run().status, 0);

    const std::vector<std::string> lines = LinesOf(log.str());
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[6], "Total images: 4");
    EXPECT_EQ(lines[9], "log file has been successfully created,you can see it at the following address: " +
                            sandbox.path() + "/MyProject.log");
    EXPECT_EQ(lines[10], "Saved 4 new tiles, 0 were already present, 0 failed.");
    EXPECT_EQ(messages.str(), "All images has been downloaded!\n");
    // The log file keeps the job's own lines, then the account.
    const std::vector<std::string> logFile = LinesOf(ReadFileBytes(sandbox.path() + "/MyProject.log"));
    ASSERT_EQ(logFile.size(), 10u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(logFile[i], lines[i] + "\r");
    EXPECT_EQ(logFile[9], lines[10] + "\r");
    EXPECT_EQ(IniFile(projectFile).readString("Pictures", "y", ""), "2");
}

TEST_F(CommandLineDownloadTest, MissingTilesEndWithOneAndTheirAccount)
{
    TileServerOptions options;
    options.fault = "404";
    startServer(options);
    writeProject("40.0", "39.95");
    std::filesystem::create_directories(pictures());
    WriteFileBytes(pictures() + "1100-2.jpeg", "an earlier tile");

    EXPECT_EQ(run().status, 1);
    const std::vector<std::string> lines = LinesOf(log.str());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Saved 0 new tiles, 1 were already present, 3 failed.");
    EXPECT_EQ(lines.back(), "Press Download again to fetch only the missing tiles.");
    // The last line is no claim of success.
    EXPECT_EQ(messages.str(), "Downloading finished: 3 of 4 tiles could not be downloaded. Press Download again to "
                              "fetch only the missing tiles.\n");
    // The service's refusals are the workers' lines, as in the window.
    EXPECT_NE(log.str().find("HTTP/1.1 404 Not Found:Maybe there is no image on this zoom scale"), std::string::npos);
}

struct RefusalCase {
    const char* name;
    const char* top;
    const char* bottom;
    const char* scale;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const RefusalCase& c)
{
    return out << c.name;
}

class CommandLineRefusal : public CommandLineDownloadTest, public testing::WithParamInterface<RefusalCase> {};

// A project the window would refuse gets the box's text and status 2, and
// nothing is written.
TEST_P(CommandLineRefusal, EndsWithTwoAndTheBoxText)
{
    const RefusalCase& c = GetParam();
    startServer();
    writeProject(c.top, c.bottom, c.scale);
    const std::string before = ReadFileBytes(projectFile);

    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(messages.str(), std::string(c.message) + "\n");
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(ReadFileBytes(projectFile), before);
    EXPECT_FALSE(FileExists(pictures()));
    EXPECT_EQ(server->stats().requests, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRefusal,
    testing::Values(
        RefusalCase{"TopBelowBottom", "39.0", "40.0", "13", "Top Latitude must bigger than bottom latitude"},
        RefusalCase{"EmptyCoordinate", "", "40.0", "13", "latitute and longitude can not empty"},
        RefusalCase{"CoordinateZero", "0", "-1", "13", "Latitude and Longitude can not be leave empty"},
        RefusalCase{"ZoomNotANumber", "40.0", "39.95", "abc", "'abc' is not a valid integer value"},
        // The window's spinner cannot hold these; the file can.
        RefusalCase{"ZoomAboveTwenty", "40.0", "39.999", "25", "Zoom scale must be between 1 and 20"},
        RefusalCase{"ZoomZero", "40.0", "39.999", "0", "Zoom scale must be between 1 and 20"},
        // Numbers that would send the scan beyond the map or
        // into a loop that never reaches the bottom.
        RefusalCase{"TopBeyondThePole", "95", "39.95", "13", "Top Latitude must lie between -90 and 90"},
        RefusalCase{"HugeTop", "1e308", "39.95", "13", "Top Latitude must lie between -90 and 90"},
        RefusalCase{"HugeNegativeBottom", "40.0", "-1e308", "13", "Bottom Latitude must lie between -90 and 90"}),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

struct ProjectFileCase {
    const char* name;
    const char* main; // the Main section's lines; "<save>" is a folder of the sandbox
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const ProjectFileCase& c)
{
    return out << c.name;
}

class CommandLineProjectRefusal : public CommandLineDownloadTest,
                                  public testing::WithParamInterface<ProjectFileCase> {};

// A project file that does not name its place, or names one outside its
// save folder, is refused before anything is made or sent.
TEST_P(CommandLineProjectRefusal, EndsWithTwoNamingWhatIsWrong)
{
    const ProjectFileCase& c = GetParam();
    startServer();
    std::string main = c.main;
    const std::size_t at = main.find("<save>");
    if (at != std::string::npos) main.replace(at, 6, sandbox.file("save/inner"));
    std::filesystem::create_directories(sandbox.file("save/inner"));
    WriteFileBytes(projectFile, "[Main]\r\n" + main +
                                    "[Area]\r\nToplatitude=40.0\r\nBottomlatitude=39.95\r\nLeftLongitude=-75.0"
                                    "\r\nRightLongitude=-74.95\r\n");

    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(messages.str(), std::string(c.message) + "\n");
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.file("save")), {}), 1);
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.file("save/inner")));
    EXPECT_EQ(server->stats().requests, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineProjectRefusal,
    testing::Values(ProjectFileCase{"NoProject", "SaveDirectory=<save>\r\nScale=13\r\n",
                                    "The project file has no Project in its Main section"},
                    ProjectFileCase{"NoSaveDirectory", "Project=Outside.tqp\r\nScale=13\r\n",
                                    "The project file has no SaveDirectory in its Main section"},
                    ProjectFileCase{"ControlCharacterInSaveDirectory", "Project=P.tqp\r\nSaveDirectory=<save>\x1b\r\n",
                                    "\"SaveDirectory\" must not hold a line break or another control character"}),
    [](const testing::TestParamInfo<ProjectFileCase>& param) { return std::string(param.param.name); });

// What reaches the service is what the program sets: one request line per
// tile and its own headers, seen by a listener that parses nothing.
TEST_F(CommandLineDownloadTest, EachTileIsOneRequestLineWithTheProgramsHeadersOnly)
{
    RawListener listener;
    WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + listener.host() +
                                    "\r\nuseragent=Agent Smith/1.0\r\nreferer=http://example.org/\r\nretries=0\r\n");
    writeProject("40.0", "39.95");

    EXPECT_EQ(run().status, 1);
    EXPECT_EQ(listener.requestLines().size(), 4u);
    const std::set<std::string> allowed = {"host", "user-agent", "accept", "referer"};
    for (const std::string& name : listener.headerNames())
        EXPECT_EQ(allowed.count(name), 1u) << name;
}

TEST_F(CommandLineDownloadTest, AControlCharacterInAnOptionSendsNothing)
{
    RawListener listener;
    WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + listener.host() + "\r\nuseragent=Agent\x0bX-Smuggled: 1\r\n");
    writeProject("40.0", "39.95");

    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(messages.str(), "The options file " + optionsFile +
                                  " cannot be used: \"useragent\" must not hold a line break or another control "
                                  "character\n");
    EXPECT_TRUE(listener.received().empty());
    EXPECT_FALSE(FileExists(pictures()));
}

TEST_F(CommandLineDownloadTest, MissingProjectFileEndsWithTwo)
{
    startServer();
    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(messages.str(), "There is no project file " + projectFile + "\n");
}

TEST_F(CommandLineDownloadTest, InterruptIsTheStopCommand)
{
    startServer();
    writeProject("40.0", "39.95");
    EXPECT_EQ(run([] { return true; }).status, 130);
    EXPECT_EQ(messages.str(), "Downloading has been stopped\n");
    // A stopped job: no grid size; its account, of tiles stopped or never
    // asked for, ends its log and its log file.
    EXPECT_EQ(ReadFileBytes(projectFile).find("[Pictures]"), std::string::npos);
    const std::vector<std::string> lines = LinesOf(log.str());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].rfind("Saved 0 new tiles, 0 were already present, 0 failed, ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" not fetched."), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "Press Download again to fetch only the missing tiles.");
    const std::vector<std::string> logFile = LinesOf(ReadFileBytes(sandbox.path() + "/MyProject.log"));
    ASSERT_EQ(logFile.size(), 4u);
    EXPECT_EQ(logFile[2], lines[2] + "\r");
}

// A project file whose recorded name and folder lie elsewhere (a moved
// folder, a file from someone else) is downloaded beside itself, under its
// own name; the log says so, and nothing of the recorded folder is touched.
TEST_F(CommandLineDownloadTest, WorksBesideTheProjectFileWhateverItRecords)
{
    startServer();
    const std::string elsewhere = sandbox.file("elsewhere");
    std::filesystem::create_directories(elsewhere);
    for (const char* name : {"/Up.log", "/Up.failed", "/Up.geojson", "/Up.tqp"})
        WriteFileBytes(elsewhere + name, "someone else's");
    WriteFileBytes(projectFile, "[Main]\r\nProject=../Up.tqp\r\nSaveDirectory=" + elsewhere +
                                    "/\r\nScale=13\r\n[Area]\r\nToplatitude=40.0\r\nBottomlatitude=39.95\r\n"
                                    "LeftLongitude=-75.0\r\nRightLongitude=-74.95\r\n");

    EXPECT_EQ(run().status, 0);

    for (const char* name : {"/Up.log", "/Up.failed", "/Up.geojson", "/Up.tqp"})
        EXPECT_EQ(ReadFileBytes(elsewhere + name), "someone else's") << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 4);
    EXPECT_EQ(std::filesystem::directory_iterator(pictures()) == std::filesystem::directory_iterator(), false);
    const std::vector<std::string> lines = LinesOf(log.str());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "The project file names the folder " + elsewhere +
                            "/; the download works beside the file, in " + sandbox.path() + "/");
    EXPECT_EQ(lines[3], "The project file names the project ../Up.tqp; the download keeps the file's own name, "
                        "MyProject.tqp");
    const IniFile project(projectFile);
    EXPECT_EQ(project.readString("Main", "SaveDirectory", ""), sandbox.path() + "/");
    EXPECT_EQ(project.readString("Main", "Project", ""), "MyProject.tqp");
    EXPECT_NE(ReadFileBytes(sandbox.path() + "/MyProject.log").find("The project file names the folder"),
              std::string::npos);
}

// Nobody is there to answer the window's question: an area above
// `confirmtiles` is fetched only with --yes.
TEST_F(CommandLineDownloadTest, AboveTheConfirmationLimitOnlyWithYes)
{
    startServer();
    WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + server->host() + "\r\nconfirmtiles=3\r\n");
    writeProject("40.0", "39.95");
    EXPECT_EQ(run().status, 2);
    EXPECT_EQ(messages.str(), "This area holds about 4 tiles (about 0.0 GB at 20 KB a tile). Download them?\n"
                              "Not downloaded: above 3 tiles (confirmtiles) only with --yes\n");
    EXPECT_FALSE(FileExists(pictures()));
    EXPECT_EQ(server->stats().requests, 0);

    messages.str("");
    ConsoleStreams streams{log, messages, progress, false};
    CommandLineChoices yes;
    yes.yes = true;
    EXPECT_EQ(DownloadFromCommandLine(
                  projectFile, optionsFile, streams, [] { return false; }, yes)
                  .status,
              0);
    EXPECT_EQ(server->stats().requests, 4);
}

// A pole passes the range check; the job fetches the map's edge row there.
TEST_F(CommandLineDownloadTest, PlainProjectOnThePoleIsDownloaded)
{
    startServer();
    writeProject("90", "89.99");
    std::filesystem::create_directories(pictures());
    WriteFileBytes(sandbox.path() + "/MyProject.log", "an old log");
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(messages.str(), "All images has been downloaded!\n");
    EXPECT_EQ(server->stats().requests, 2);
    EXPECT_EQ(IniFile(projectFile).readString("Pictures", "y", ""), "1");
}

} // namespace
