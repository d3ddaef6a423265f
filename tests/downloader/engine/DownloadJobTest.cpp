// The download job and its workers, end to end: real HTTP over loopback to
// the local tile service, real files in a sandbox, a recording window.
#include "JpegDecoder.h"
#include "JpegTestFiles.h"
#include "PictureTestFiles.h"
#include "ProcessThreads.h"
#include "ProgramProcess.h"
#include "RecordingWindow.h"
#include "ReferenceTileKey.h"
#include "Sandbox.h"
#include "TGetMM.h"
#include "TileServerProcess.h"
#include "Wait.h"

#include "Conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>

using namespace tessaro;
using namespace tessaro::test;

namespace {

const std::string kRule(103, '-');

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The date and time at the end of the first and fourth log lines change from
// run to run; they are checked for being there and then left out.
std::string WithoutDateTime(const std::string& line)
{
    for (const std::string prefix :
         {"log Begin downloading the satellite images at ", "log Finish downloading satellite images at ",
          "Begin downloading the satellite images at ", "Finish downloading satellite images at "}) {
        if (StartsWith(line, prefix)) {
            const std::string when = line.substr(prefix.size());
            EXPECT_NE(when.find(':'), std::string::npos) << "no time in: " << line;
            return prefix + "<when>";
        }
    }
    return line;
}

std::vector<std::string> WithoutDateTimes(std::vector<std::string> lines)
{
    for (std::string& line : lines)
        line = WithoutDateTime(line);
    return lines;
}

class DownloadJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Loopback only: a proxy from the environment must not see the requests.
        ClearProxyEnvironment();
        saveFolder = sandbox.path() + "/Duzivuvav/";
        pictureFolder = saveFolder + "MyProject/";
        setFields("40.0", "-75.0", "39.95", "-74.95");
    }

    void TearDown() override
    {
        // Workers may still wait on the service: end the service, then let
        // them queue their reports and finish.
        server.reset();
        EXPECT_TRUE(job.drain()) << "workers still running";
    }

    // `moreOptions`: further lines of the options file's Main section.
    void startServer(const TileServerOptions& options = {}, const std::string& moreOptions = "")
    {
        server = std::make_unique<TileServerProcess>(options);
        WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + server->host() + "\r\n" + moreOptions);
    }

    void setFields(const std::string& top, const std::string& left, const std::string& bottom, const std::string& right,
                   const std::string& zoom = "13")
    {
        window.fields[DownloadField::TopLatitude] = top;
        window.fields[DownloadField::LeftLongitude] = left;
        window.fields[DownloadField::BottomLatitude] = bottom;
        window.fields[DownloadField::RightLongitude] = right;
        window.fields[DownloadField::Zoom] = zoom;
        window.fields[DownloadField::ProjectName] = "MyProject";
        window.fields[DownloadField::SavePath] = sandbox.path() + "/Duzivuvav";
    }

    std::string successLine(const std::string& tile, const std::string& lat, const std::string& lon) const
    {
        return "Success download ...." + pictureFolder + tile + "(" + lat + "," + lon + ")";
    }

    std::vector<std::string> messages() const { return window.callsStartingWith("message "); }

    Sandbox sandbox;
    const std::string optionsFile = sandbox.file("Tessaro.ini");
    std::string saveFolder, pictureFolder;
    RecordingWindow window;
    CommandUnderTest job{window, optionsFile};
    std::unique_ptr<TileServerProcess> server;
};

// --- The worked example -------------------------------------------------------

TEST_F(DownloadJobTest, WorkedExampleDownloadsTwoRowsOfTwoTiles)
{
    startServer();
    job.run();

    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(FolderEntries(pictureFolder),
              (std::vector<std::string>{"1000-1.jpeg", "1000-2.jpeg", "1100-1.jpeg", "1100-2.jpeg"}));
    for (const std::string tile : {"1000-1.jpeg", "1000-2.jpeg", "1100-1.jpeg", "1100-2.jpeg"}) {
        const BgrImage image = DecodeJpegFile(pictureFolder + tile);
        EXPECT_EQ(image.width, 256);
        EXPECT_EQ(image.height, 256);
    }
    EXPECT_EQ(server->stats().requests, 4);

    // The job's own lines around the workers' lines, which come in any order
    // but all before the summary.
    const std::string logFile = saveFolder + "MyProject.log";
    ASSERT_EQ(window.log.size(), 11u);
    EXPECT_EQ(WithoutDateTime(window.log[0]), "Begin downloading the satellite images at <when>");
    EXPECT_EQ(window.log[1], kRule);
    EXPECT_EQ(
        std::set<std::string>(window.log.begin() + 2, window.log.begin() + 6),
        (std::set<std::string>{successLine("1000-1.jpeg", "40", "-75"), successLine("1000-2.jpeg", "40", "-74.970699"),
                               successLine("1100-1.jpeg", "39.977099", "-75"),
                               successLine("1100-2.jpeg", "39.977099", "-74.970699")}));
    EXPECT_EQ(window.log[6], "Total images: 4");
    EXPECT_EQ(WithoutDateTime(window.log[7]), "Finish downloading satellite images at <when>");
    EXPECT_EQ(window.log[8], kRule);
    EXPECT_EQ(window.log[9],
              "log file has been successfully created,you can see it at the following address: " + logFile);
    EXPECT_EQ(window.log[10], "Saved 4 new tiles, 0 were already present, 0 failed.");

    // Everything the job itself did to the window, in order.
    EXPECT_EQ(WithoutDateTimes(window.calls),
              (std::vector<std::string>{
                  "caption &Stop",
                  "clear",
                  "log Begin downloading the satellite images at <when>",
                  "log " + kRule,
                  "panel3 x:1",
                  "panel3 x:2",
                  "panel2 y:1",
                  "panel3 x:1",
                  "panel3 x:2",
                  "panel2 y:2",
                  "panel1 Total thread:0",
                  "repaint",
                  "log Total images: 4",
                  "log Finish downloading satellite images at <when>",
                  "log " + kRule,
                  "log log file has been successfully created,you can see it at the following address: " + logFile,
                  "log Saved 4 new tiles, 0 were already present, 0 failed.",
                  "message Infomation|All images has been downloaded!",
                  "caption &Download",
                  "panel1 Total thread: 0"}));
    // Four tiles saved: the count field ends at 4.
    ASSERT_FALSE(window.workerCalls.empty());
    EXPECT_EQ(window.workerCalls.back(), "count 4");

    // The project file: three sections, keys in the order they were written.
    const std::vector<std::string> projectLines = {"[Main]",
                                                   "Project=MyProject.tqp",
                                                   "SaveDirectory=" + saveFolder,
                                                   "PicDirectory=" + pictureFolder,
                                                   "Scale=13",
                                                   "Logfile=" + logFile,
                                                   "[Area]",
                                                   "Toplatitude=40.0",
                                                   "Bottomlatitude=39.95",
                                                   "LeftLongitude=-75.0",
                                                   "RightLongitude=-74.95",
                                                   "[Pictures]",
                                                   "Min=1000",
                                                   "Max=1100",
                                                   "x=2",
                                                   "y=2"};
    std::string expectedProject;
    for (const std::string& line : projectLines)
        expectedProject += line + "\r\n";
    EXPECT_EQ(ReadFileBytes(saveFolder + "MyProject.tqp"), expectedProject);
    // A rectangle has no shape beside it.
    EXPECT_FALSE(FileExists(saveFolder + "MyProject.geojson"));

    // The log file holds the memo's first nine lines, then the account.
    std::string expectedLog;
    for (std::size_t i = 0; i < 9; ++i)
        expectedLog += window.log[i] + "\r\n";
    expectedLog += window.log[10] + "\r\n";
    EXPECT_EQ(ReadFileBytes(logFile), expectedLog);
}

// The shape of an earlier job on the project no longer holds: a rectangle
// job takes it away, so that the readers of its tiles see the rectangle.
TEST_F(DownloadJobTest, RectangleJobTakesAwayTheShapeOfAnEarlierJob)
{
    startServer();
    std::filesystem::create_directories(saveFolder);
    WriteFileBytes(saveFolder + "MyProject.geojson",
                   R"({"type":"Polygon","coordinates":[[[-75,40],[-74.99,40],[-75,39.99],[-75,40]]]})");
    job.run();
    EXPECT_FALSE(FileExists(saveFolder + "MyProject.geojson"));
    EXPECT_EQ(server->stats().requests, 4);
    EXPECT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
}

TEST_F(DownloadJobTest, SecondJobSkipsPresentTilesAndUpdatesTheProjectInPlace)
{
    startServer();
    job.run();
    ASSERT_EQ(server->stats().requests, 4);
    const std::string projectFile = saveFolder + "MyProject.tqp";
    // A line that no job writes must survive, and a changed field must land in place.
    WriteFileBytes(projectFile, ReadFileBytes(projectFile) + "[Notes]\r\nkeep=me\r\n");
    const std::string tileBefore = ReadFileBytes(pictureFolder + "1000-1.jpeg");
    window.fields[DownloadField::TopLatitude] = "40.00";
    window.calls.clear();
    window.workerCalls.clear();

    job.run();

    EXPECT_EQ(server->stats().requests, 4) << "present tiles were fetched again";
    EXPECT_TRUE(window.workerCalls.empty()) << "present tiles were reported or counted";
    EXPECT_EQ(ReadFileBytes(pictureFolder + "1000-1.jpeg"), tileBefore);
    EXPECT_EQ(window.log.size(), 7u);
    EXPECT_EQ(window.log[2], "Total images: 4");
    EXPECT_EQ(window.log[6], "Saved 0 new tiles, 4 were already present, 0 failed.");
    const std::string project = ReadFileBytes(projectFile);
    EXPECT_NE(project.find("[Area]\r\nToplatitude=40.00\r\nBottomlatitude=39.95\r\n"), std::string::npos) << project;
    EXPECT_NE(project.find("[Pictures]\r\nMin=1000\r\nMax=1100\r\nx=2\r\ny=2\r\n[Notes]\r\nkeep=me\r\n"),
              std::string::npos)
        << project;
    // The log file was replaced by this job's.
    std::string expectedLog;
    for (std::size_t i = 0; i < 5; ++i)
        expectedLog += window.log[i] + "\r\n";
    expectedLog += window.log[6] + "\r\n";
    EXPECT_EQ(ReadFileBytes(saveFolder + "MyProject.log"), expectedLog);
}

// --- Checks before anything is written ------------------------------------------

struct CheckCase {
    const char* name;
    const char* top;
    const char* left;
    const char* bottom;
    const char* right;
    const char* project;
    bool saveThroughFile;
    const char* expected; // the recorded message or warning
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c)
{
    return out << c.name;
}

class DownloadChecks : public DownloadJobTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(DownloadChecks, RefuseWithTheirMessageAndWriteNothing)
{
    const CheckCase& c = GetParam();
    setFields(c.top, c.left, c.bottom, c.right);
    window.fields[DownloadField::ProjectName] = c.project;
    if (c.saveThroughFile) {
        WriteFileBytes(sandbox.file("plainfile"), "not a folder");
        window.fields[DownloadField::SavePath] = sandbox.file("plainfile") + "/Duzivuvav";
    }
    const std::vector<std::string> before = FolderEntries(sandbox.path());

    job.run();

    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"caption &Stop", "clear", c.expected, "caption &Download", "panel1 "}));
    EXPECT_EQ(FolderEntries(sandbox.path()), before);
    EXPECT_FALSE(job.isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadChecks,
    testing::Values(
        CheckCase{"EmptyTop", "", "-75", "39.95", "-74.95", "P", false,
                  "message Warnning|latitute and longitude can not empty"},
        CheckCase{"DashLeft", "40", "-", "39.95", "-74.95", "P", false,
                  "message Warnning|latitute and longitude can not empty"},
        CheckCase{"DotBottom", "40", "-75", ".", "-74.95", "P", false,
                  "message Warnning|latitute and longitude can not empty"},
        CheckCase{"WordRight", "40", "-75", "39.95", "east", "P", false,
                  "message Warnning|latitute and longitude can not empty"},
        CheckCase{"BadTextBeforeZero", "0", "-75", "x", "-74.95", "P", false,
                  "message Warnning|latitute and longitude can not empty"},
        CheckCase{"ZeroBottomOnTheEquator", "1", "-75", "0", "-74.95", "P", false,
                  "message Warnning|Latitude and Longitude can not be leave empty"},
        CheckCase{"ZeroLeftWritten0_0", "40", "0.0", "39.95", "1", "P", false,
                  "message Warnning|Latitude and Longitude can not be leave empty"},
        CheckCase{"ZeroBeforeOrder", "-1", "0", "40", "-75", "P", false,
                  "message Warnning|Latitude and Longitude can not be leave empty"},
        CheckCase{"TopBelowBottom", "39.95", "-75", "40", "-74.95", "P", false,
                  "message Warnning|Top Latitude must bigger than bottom latitude"},
        CheckCase{"TopBelowBottomBeforeLeftRight", "39.95", "-74", "40", "-75", "P", false,
                  "message Warnning|Top Latitude must bigger than bottom latitude"},
        CheckCase{"LeftAboveRight", "40", "-74.95", "39.95", "-75", "P", false,
                  "message Warnning|Right Longitude must bigger than Left Longitude"},
        CheckCase{"NameWithColon", "40", "-75", "39.95", "-74.95", "a:b", false,
                  "message Project Name Invalid|The project name is invalid,please use another project name"},
        CheckCase{"NameWithSlash", "40", "-75", "39.95", "-74.95", "North/South", false,
                  "message Project Name Invalid|The project name is invalid,please use another project name"},
        CheckCase{"NameBeforeFolder", "40", "-75", "39.95", "-74.95", "a|b", true,
                  "message Project Name Invalid|The project name is invalid,please use another project name"},
        CheckCase{"PictureFolderThroughAFile", "40", "-75", "39.95", "-74.95", "P", true,
                  "warning Cannot create directory"},
        // Beyond the earth, or too large for the scan's steps ever to end.
        CheckCase{"TopBeyondThePole", "95", "-75", "39.95", "-74.95", "P", false,
                  "message Warnning|Top Latitude must lie between -90 and 90"},
        CheckCase{"HugeTop", "1e308", "-75", "39.95", "-74.95", "P", false,
                  "message Warnning|Top Latitude must lie between -90 and 90"},
        CheckCase{"HugeNegativeBottom", "40", "-75", "-1e308", "-74.95", "P", false,
                  "message Warnning|Bottom Latitude must lie between -90 and 90"},
        CheckCase{"LeftBeyondTheDateLine", "40", "-180.5", "39.95", "-74.95", "P", false,
                  "message Warnning|Left Longitude must lie between -180 and 180"},
        CheckCase{"HugeRight", "40", "-75", "39.95", "1e300", "P", false,
                  "message Warnning|Right Longitude must lie between -180 and 180"},
        CheckCase{"RangeBeforeOrder", "95", "-74", "96", "-75", "P", false,
                  "message Warnning|Top Latitude must lie between -90 and 90"},
        // Names that would leave the save folder or make its own files hidden.
        CheckCase{"NameDotDot", "40", "-75", "39.95", "-74.95", "..", false,
                  "message Project Name Invalid|The project name is invalid,please use another project name"},
        CheckCase{"NameDot", "40", "-75", "39.95", "-74.95", ".", false,
                  "message Project Name Invalid|The project name is invalid,please use another project name"},
        CheckCase{"NameEmpty", "40", "-75", "39.95", "-74.95", "", false,
                  "message Project Name Invalid|The project name is invalid,please use another project name"},
        CheckCase{"NameOnlyExtension", "40", "-75", "39.95", "-74.95", ".tqp", false,
                  "message Project Name Invalid|The project name is invalid,please use another project name"},
        CheckCase{"NameWithAControlCharacter", "40", "-75", "39.95", "-74.95", "P\x1b[31m", false,
                  "message Warnning|\"Project Name\" must not hold a line break or another control character"},
        CheckCase{
            "NameTooLongForItsTemporaryFiles", "40", "-75", "39.95", "-74.95",
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
            "nnnnnnnnn", // 216 bytes, 220 with ".tqp"
            false, "message Project Name Invalid|The project name is too long,please use a name of at most 219 bytes"}),
    [](const testing::TestParamInfo<CheckCase>& test) { return std::string(test.param.name); });

// The options the job reads are checked before anything is written or sent:
// a request must carry exactly what the user meant, and an options file that
// cannot be read must not turn into the default service.
struct OptionsCheckCase {
    const char* name;
    const char* options; // lines of the Main section after tilehost
    const char* problem;
};

std::ostream& operator<<(std::ostream& out, const OptionsCheckCase& c)
{
    return out << c.name;
}

class DownloadOptionChecks : public DownloadJobTest, public testing::WithParamInterface<OptionsCheckCase> {};

TEST_P(DownloadOptionChecks, RefuseNamingTheKeyAndSendNothing)
{
    const OptionsCheckCase& c = GetParam();
    startServer({}, c.options);
    const std::vector<std::string> before = FolderEntries(sandbox.path());

    job.run();

    // A template problem is the options dialog's own warning; a control
    // character names the key in the options file.
    const std::string problem = c.problem;
    const std::string shown = problem.find("must not hold a line break") != std::string::npos
                                  ? "message Warnning|The options file " + optionsFile + " cannot be used: " + problem
                                  : "warning " + problem;
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"caption &Stop", "clear", shown, "caption &Download", "panel1 "}));
    EXPECT_EQ(FolderEntries(sandbox.path()), before);
    EXPECT_EQ(server->stats().requests, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadOptionChecks,
    testing::Values(
        OptionsCheckCase{"EscapeInUserAgent", "useragent=Agent\x1b[2J\r\n",
                         "\"useragent\" must not hold a line break or another control character"},
        OptionsCheckCase{"BellInReferer", "referer=http://a\ab/\r\n",
                         "\"referer\" must not hold a line break or another control character"},
        OptionsCheckCase{"TabInSubdomains", "subdomains=a,\tb,c\r\ntileurl=http://{s}.x/{t}\r\n",
                         "\"subdomains\" must not hold a line break or another control character"},
        OptionsCheckCase{"UnknownPlaceholder", "tileurl=http://127.0.0.1:9/{zoom}/{x}/{y}\r\n",
                         "Unknown placeholder {zoom}"},
        OptionsCheckCase{"UnclosedPlaceholder", "tileurl=http://127.0.0.1:9/{z}/{x}/{y\r\n",
                         "The placeholder at \"{y\" is not closed with \"}\""},
        OptionsCheckCase{"SubdomainWithoutValues", "tileurl=http://{s}.127.0.0.1:9/{z}/{x}/{y}\r\n",
                         "The tile URL uses {s} but no sub-domains are given"},
        OptionsCheckCase{
            "NoTile", "tileurl=http://127.0.0.1:9/world.png\r\n",
            "The tile URL must name the tile: {t}, {q}, {bbox}, {bbox4326}, or {z} with {x} and {y} or {-y}"},
        OptionsCheckCase{"OtherScheme", "tileurl=ftp://127.0.0.1:9/{t}\r\n",
                         "The tile URL must begin with http:// or https://"},
        OptionsCheckCase{"NoScheme", "tileurl=127.0.0.1:9/{z}/{x}/{y}\r\n",
                         "The tile URL must begin with http:// or https://"},
        OptionsCheckCase{"Space", "tileurl=http://127.0.0.1:9/tiles {z}/{x}/{y}\r\n",
                         "The tile URL must not hold a space"}),
    [](const testing::TestParamInfo<OptionsCheckCase>& test) { return std::string(test.param.name); });

TEST_F(DownloadJobTest, OptionsFileThatCannotBeReadIsSaidAndNothingIsFetched)
{
    startServer();
    const std::string folderOptions = sandbox.file("options-folder/Tessaro.ini");
    std::filesystem::create_directories(folderOptions);
    CommandUnderTest unreadable(window, folderOptions);

    unreadable.run();

    EXPECT_EQ(window.calls, (std::vector<std::string>{"caption &Stop", "clear",
                                                      "message Error|The options file " + folderOptions +
                                                          " cannot be read: it is not a file",
                                                      "caption &Download", "panel1 "}));
    EXPECT_FALSE(std::filesystem::exists(pictureFolder));
    EXPECT_EQ(server->stats().requests, 0);
}

TEST_F(DownloadJobTest, SchemeInCapitalsIsAsGoodAsInSmallLetters)
{
    server = std::make_unique<TileServerProcess>();
    std::string host = server->host();
    host.replace(0, 4, "HTTP");
    WriteFileBytes(optionsFile, "[Main]\r\ntileurl=" + host + "/kh?v=14&t={t}\r\n");
    job.run();
    EXPECT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    EXPECT_EQ(window.log.back(), "Saved 4 new tiles, 0 were already present, 0 failed.");
}

// --- What each answer of the tile service gives -----------------------------------

struct OutcomeCase {
    const char* name;
    const char* fault;
    int redirects;
    const char* line; // "" for no line; "{where}" stands for the tile's path and coordinates
    bool saved;
    const char* reason; // how the .failed file names the failure (its start)
};

std::ostream& operator<<(std::ostream& out, const OutcomeCase& c)
{
    return out << c.name;
}

class WorkerOutcomes : public DownloadJobTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(WorkerOutcomes, GiveTheirLineAndKeepOnlyCompleteJpegStreams)
{
    const OutcomeCase& c = GetParam();
    TileServerOptions options;
    options.fault = c.fault;
    options.redirects = c.redirects;
    // No retries: a transient failure here is the outcome under test.
    startServer(options, "retries=0\r\n");
    setFields("40.0", "-75.0", "40.0", "-75.0"); // one tile

    job.run();

    std::vector<std::string> expected = {"Begin downloading the satellite images at <when>", kRule};
    std::string line = c.line;
    const std::size_t where = line.find("{where}");
    if (where != std::string::npos) line.replace(where, 7, pictureFolder + "1000-1.jpeg(40,-75)");
    if (!line.empty()) expected.push_back(line);
    expected.insert(expected.end(), {"Total images: 1", "Finish downloading satellite images at <when>", kRule,
                                     "log file has been successfully created,you can see it at the following "
                                     "address: " +
                                         saveFolder + "MyProject.log"});
    if (c.saved) {
        expected.push_back("Saved 1 new tiles, 0 were already present, 0 failed.");
    } else {
        expected.push_back("Saved 0 new tiles, 0 were already present, 1 failed.");
        expected.push_back("Press Download again to fetch only the missing tiles.");
    }
    EXPECT_EQ(WithoutDateTimes(window.log), expected);
    // A failure is never announced as success.
    EXPECT_EQ(messages(), std::vector<std::string>{c.saved ? "message Infomation|All images has been downloaded!"
                                                           : "message Infomation|Downloading finished: 1 of 1 tiles "
                                                             "could not be downloaded. Press Download again to fetch "
                                                             "only the missing tiles."});

    // The list of failed tiles: file, address and reason, or no list at all.
    const std::string failedList = saveFolder + "MyProject.failed";
    if (c.saved) {
        EXPECT_FALSE(std::filesystem::exists(failedList));
    } else {
        const std::string listed = ReadFileBytes(failedList);
        const std::string start =
            pictureFolder + "1000-1.jpeg\t" + server->host() + "/kh?v=14&t=tqstqrqrqstsqs\t" + c.reason;
        EXPECT_EQ(listed.compare(0, start.size(), start), 0) << listed;
        EXPECT_EQ(listed.substr(listed.size() - 2), "\r\n");
        EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1);
    }

    EXPECT_GE(server->stats().requests, 1);
    if (c.saved) {
        EXPECT_EQ(FolderEntries(pictureFolder), std::vector<std::string>{"1000-1.jpeg"});
        ASSERT_FALSE(window.workerCalls.empty());
        EXPECT_EQ(window.workerCalls.back(), "count 1");
    } else {
        EXPECT_TRUE(FolderEntries(pictureFolder).empty()) << "a tile or a temporary file was left";
        EXPECT_TRUE(window.callsStartingWith("count").empty());
        for (const std::string& call : window.workerCalls)
            EXPECT_FALSE(StartsWith(call, "count")) << call;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerOutcomes,
    testing::Values(
        OutcomeCase{"Jpeg", "", -1, "Success download ....{where}", true, ""},
        // A service's placeholder of four bytes is no tile.
        OutcomeCase{"FourByteJpeg", "tiny", -1, "Download Image....{where} is corrupted,please download it again!",
                    false, "corrupted"},
        // Bodies over 4 MB are dropped as they arrive, like a broken connection.
        OutcomeCase{"HugeBody", "huge", -1, "", false, "too large"},
        OutcomeCase{"FifteenRedirects", "redirect", 15, "Success download ....{where}", true, ""},
        OutcomeCase{"SixteenRedirects", "redirect", 16, "", false, "connection error: "},
        OutcomeCase{"HtmlBody", "html", -1, " Maybe your IP has been banned by Google,please try it again later!",
                    false, "html page instead of a tile"},
        OutcomeCase{"DoctypeBody", "doctype", -1, "Download Image....{where} is corrupted,please download it again!",
                    false, "corrupted"},
        OutcomeCase{"JpegCutShort", "truncated", -1, "Download Image....{where} is corrupted,please download it again!",
                    false, "corrupted"},
        OutcomeCase{"EmptyBody", "empty", -1, "", false, "corrupted"},
        // A picture, but not the JPEG a tile must be: a blank PNG is a common answer.
        OutcomeCase{"PngPicture", "png", -1, "Download Image....{where} is corrupted,please download it again!", false,
                    "not a JPEG (image/png)\r\n"},
        OutcomeCase{"NotFound", "404", -1,
                    "HTTP/1.1 404 Not Found:Maybe there is no image on this zoom scale,you should reduce the zoom "
                    "level and try it again !",
                    false, "HTTP/1.1 404 Not Found\r\n"},
        OutcomeCase{"NotFoundOtherReason", "404-reason", -1, "", false, "HTTP/1.1 404 Nothing Here\r\n"},
        OutcomeCase{"NotFoundHttp10", "404-http10", -1, "", false, "HTTP/1.0 404 Not Found\r\n"},
        OutcomeCase{"ServerErrorWithHtmlBody", "500", -1, "", false, "HTTP/1.1 500 Internal Server Error\r\n"}),
    [](const testing::TestParamInfo<OutcomeCase>& test) { return std::string(test.param.name); });

TEST_F(DownloadJobTest, ServiceNotListeningGivesNoLine)
{
    WriteFileBytes(optionsFile, "[Main]\r\ntilehost=http://127.0.0.1:1\r\nretries=0\r\n");
    setFields("40.0", "-75.0", "40.0", "-75.0");
    job.run();
    EXPECT_EQ(window.log.size(), 8u);
    EXPECT_EQ(window.log[2], "Total images: 1");
    EXPECT_EQ(window.log[6], "Saved 0 new tiles, 0 were already present, 1 failed.");
    EXPECT_TRUE(FolderEntries(pictureFolder).empty());
}

// --- Tiles that are there, and tiles that cannot be written --------------------------

TEST_F(DownloadJobTest, PresentTileIsNeitherFetchedNorCounted)
{
    startServer();
    std::filesystem::create_directories(pictureFolder);
    WriteFileBytes(pictureFolder + "1000-2.jpeg", "an older tile");

    job.run();

    EXPECT_EQ(server->stats().requests, 3);
    EXPECT_EQ(ReadFileBytes(pictureFolder + "1000-2.jpeg"), "an older tile");
    for (const std::string& line : window.log)
        EXPECT_EQ(line.find("1000-2.jpeg"), std::string::npos) << line;
    ASSERT_FALSE(window.workerCalls.empty());
    EXPECT_EQ(window.workerCalls.back(), "count 3");
    EXPECT_EQ(window.log[5], "Total images: 4");
}

TEST_F(DownloadJobTest, TileThatCannotBeWrittenLeavesNothingBehind)
{
    startServer();
    setFields("40.0", "-75.0", "40.0", "-75.0");
    // A folder in the tile's place: the fetch goes ahead, the rename fails.
    std::filesystem::create_directories(pictureFolder + "1000-1.jpeg");

    job.run();

    EXPECT_EQ(server->stats().requests, 1);
    EXPECT_EQ(FolderEntries(pictureFolder), std::vector<std::string>{"1000-1.jpeg"});
    EXPECT_TRUE(std::filesystem::is_empty(pictureFolder + "1000-1.jpeg"));
    EXPECT_TRUE(window.workerCalls.empty());
    EXPECT_EQ(window.log[2], "Total images: 1");
}

TEST(StoreTileFile, WritesTheWholeStreamUnderItsNameOnly)
{
    Sandbox sandbox;
    const std::string bytes = EncodeSolidJpeg(256, 256, 10, 90, 30);
    ASSERT_TRUE(StoreTileFile(sandbox.file("1000-1.jpeg"), bytes));
    EXPECT_EQ(ReadFileBytes(sandbox.file("1000-1.jpeg")), bytes);
    // Replaces an older file of that name.
    ASSERT_TRUE(StoreTileFile(sandbox.file("1000-1.jpeg"), "new"));
    EXPECT_EQ(ReadFileBytes(sandbox.file("1000-1.jpeg")), "new");
    EXPECT_EQ(FolderEntries(sandbox.path()), std::vector<std::string>{"1000-1.jpeg"});
    // A folder that does not exist: nothing written, no error escapes.
    EXPECT_FALSE(StoreTileFile(sandbox.file("missing/1000-1.jpeg"), bytes));
    EXPECT_EQ(FolderEntries(sandbox.path()), std::vector<std::string>{"1000-1.jpeg"});
}

// A job killed by the system leaves temporary files; the next job in that
// project removes its own old ones and nothing else.
TEST_F(DownloadJobTest, NewJobRemovesItsStaleTemporaryFilesOnly)
{
    startServer();
    setFields("40.0", "-75.0", "40.0", "-75.0"); // one tile
    std::filesystem::create_directories(pictureFolder);
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    const std::vector<std::string> stale = {pictureFolder + "1000-7.jpeg.part-12-345-6789-0",
                                            saveFolder + "MyProject.tqp.part-12-345-6789-3",
                                            saveFolder + "MyProject.tqp.aB3xY9"};
    const std::vector<std::string> kept = {pictureFolder +
                                               "1000-8.jpeg.part-12-345-6789-1", // young: a writer may still be at it
                                           pictureFolder + "notes.txt.part-12-345-6789-0", // not a tile's
                                           pictureFolder + "1000-9.jpeg.part-x",           // not our pattern
                                           saveFolder + "Other.tqp.aB3xY9",                // another project's
                                           saveFolder + "MyProject.tqp.backup"};           // not our pattern
    for (const std::string& path : stale) {
        WriteFileBytes(path, "half");
        std::filesystem::last_write_time(path, old);
    }
    for (const std::string& path : kept) {
        WriteFileBytes(path, "keep");
        if (path.find("1000-8") == std::string::npos) std::filesystem::last_write_time(path, old);
    }

    job.run();

    for (const std::string& path : stale)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(pictureFolder + "1000-1.jpeg"));
}

TEST_F(DownloadJobTest, PicturesKeysAreWrittenInOneReplacement)
{
    startServer();
    setFields("40.0", "-75.0", "40.0", "-75.0");
    job.run();
    const std::string project = ReadFileBytes(saveFolder + "MyProject.tqp");
    EXPECT_NE(project.find("[Pictures]\r\nMin=1000\r\nMax=1000\r\nx=1\r\ny=1\r\n"), std::string::npos) << project;
}

// What a worker keeps: a whole JPEG stream with a frame header, or a whole
// PNG or WebP of a tile's size.
struct BodyCase {
    const char* name;
    std::string body;
    bool storable;
};

class TileBodies : public testing::TestWithParam<BodyCase> {};

TEST_P(TileBodies, AreStoredOnlyWhenTheyHoldAWholePicture)
{
    EXPECT_EQ(IsStorableTile(GetParam().body), GetParam().storable);
}

std::string Jpeg()
{
    return EncodeSolidJpeg(16, 16, 1, 2, 3);
}

std::string TilePng(int side = 256)
{
    return EncodePng(side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 3, 90));
}

std::string TileWebp(bool lossless, int side = 256)
{
    return EncodeWebp(side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 3, 90), lossless);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, TileBodies,
    testing::Values(BodyCase{"RealTile", Jpeg(), true}, BodyCase{"GreyTile", EncodeGreyJpeg(8, 8, 7), true},
                    BodyCase{"ProgressiveClaim", ClaimFrameSize(Jpeg(), 256, 256, true), true},
                    BodyCase{"Placeholder", std::string("\xFF\xD8\xFF\xD9", 4), false},
                    BodyCase{"MarkersOnly", std::string("\xFF\xD8\xFF\xFE\x00\x04hi\xFF\xD9", 10), false},
                    BodyCase{"ZeroWidth", ClaimFrameSize(Jpeg(), 0, 16, false), false},
                    BodyCase{"SegmentRunsPastTheEnd", std::string("\xFF\xD8\xFF\xE0\x7F\xFF\xFF\xD9", 8), false},
                    BodyCase{"NoStartMarker", Jpeg().substr(2), false},
                    BodyCase{"NoEndMarker", Jpeg().substr(0, Jpeg().size() - 1), false},
                    BodyCase{"Empty", std::string(), false}, BodyCase{"Png", TilePng(), true},
                    BodyCase{"PngWithoutItsEnd", TilePng().substr(0, TilePng().size() - 12), false},
                    BodyCase{"PngWithBytesAfterItsEnd", TilePng() + "x", false},
                    BodyCase{"PngOfOnePixel", TilePng(1), false}, BodyCase{"PngOf512", TilePng(512), false},
                    BodyCase{"LossyWebp", TileWebp(false), true}, BodyCase{"LosslessWebp", TileWebp(true), true},
                    BodyCase{"WebpCutShort", TileWebp(false).substr(0, TileWebp(false).size() - 1), false},
                    BodyCase{"WebpOf128", TileWebp(false, 128), false},
                    BodyCase{"WebpHeaderOnly", WebpClaimingSize(256, 256).substr(0, 24), false}),
    [](const testing::TestParamInfo<BodyCase>& test) { return std::string(test.param.name); });

// Which bodies that are no tile are pictures of another kind, named by their
// type: by their first bytes, or else by an "image/..." Content-Type.
TEST(NotAJpeg, NamesTheKindOfPicture)
{
    const struct {
        std::string body;
        const char* contentType;
        const char* expected;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png", "not a JPEG (image/png)"},
        {std::string("\x89PNG\r\n\x1A\n", 8), "", "not a JPEG (image/png)"},
        {"GIF89a\x01\0\x01\0", "text/plain", "not a JPEG (image/gif)"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "", "not a JPEG (image/webp)"},
        {"something", "Image/AVIF; q=1", "not a JPEG (image/avif)"},
        {"<!DOCTYPE html>", "text/html", ""},
        {"\xFF\xD8\xFF\xD9", "image/jpeg", ""},
        {"", "", ""},
        {"RIFF", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotAJpeg(c.body, c.contentType), c.expected) << c.body;
}

// --- Stop ----------------------------------------------------------------------------

TEST_F(DownloadJobTest, StopDuringTheScanEndsTheJobWithItsAccountAndOneBox)
{
    // Slow answers: the scan is still under way when the Stop comes.
    startServer({300, 0, ""});
    // One row of about 18 tiles at zoom 16.
    setFields("40.0", "-75.0", "40.0", "-74.9", "16");
    std::filesystem::create_directories(saveFolder);
    WriteFileBytes(saveFolder + "MyProject.log", "an old log");
    window.clickAfter([](const std::string& call) { return call == "panel3 x:3"; });

    job.run();

    // The Stop resets the button at once; the job ends with its account,
    // then its own box, and nothing after it.
    const auto stopped = std::find(window.calls.begin(), window.calls.end(), "caption &Download");
    ASSERT_NE(stopped, window.calls.end());
    EXPECT_EQ(*(stopped + 1), "panel1 Total thread: 0");
    EXPECT_EQ(messages(), std::vector<std::string>{"message Info|Downloading has been stopped"});
    ASSERT_GE(window.calls.size(), 5u);
    const std::vector<std::string> end(window.calls.end() - 5, window.calls.end());
    EXPECT_EQ(end[0].rfind("log Saved ", 0), 0u) << end[0];
    EXPECT_NE(end[0].find(" stopped, "), std::string::npos) << end[0];
    EXPECT_NE(end[0].find(" not fetched."), std::string::npos) << end[0];
    EXPECT_EQ(end[1], "log Press Download again to fetch only the missing tiles.");
    EXPECT_EQ(std::vector<std::string>(end.begin() + 2, end.end()),
              (std::vector<std::string>{"message Info|Downloading has been stopped", "caption &Download",
                                        "panel1 Total thread: 0"}));
    EXPECT_EQ(window.caption, "&Download");
    EXPECT_FALSE(job.isRunning());

    // Every tile on disk is whole, and no request came after the Stop's end.
    const long long requests = server->stats().requests;
    EXPECT_LT(requests, 18);
    for (const std::string& tile : FolderEntries(pictureFolder))
        EXPECT_EQ(DecodeJpegFile(pictureFolder + tile).width, 256) << tile;
    for (const std::string& line : window.log)
        EXPECT_EQ(line.find("Total images"), std::string::npos) << line;
    // The log file replaces the old one and ends with the account, as the memo does.
    const std::vector<std::string> logged = Lines(ReadFileBytes(saveFolder + "MyProject.log"));
    ASSERT_GE(logged.size(), 4u);
    EXPECT_EQ(WithoutDateTime(logged[0]), "Begin downloading the satellite images at <when>");
    EXPECT_EQ(logged[logged.size() - 2], end[0].substr(4));
    const std::string project = ReadFileBytes(saveFolder + "MyProject.tqp");
    EXPECT_NE(project.find("[Area]"), std::string::npos);
    EXPECT_EQ(project.find("[Pictures]"), std::string::npos);
    EXPECT_EQ(server->stats().requests, requests);
}

TEST_F(DownloadJobTest, NextJobAfterAStopGetsOnlyItsOwnTiles)
{
    Watchdog watchdog(std::chrono::seconds(60));
    startServer({1500, 0, ""});
    setFields("40.0", "-75.0", "40.0", "-74.9", "16");
    window.clickAfter([](const std::string& call) { return call == "panel3 x:3"; });
    job.run();

    // The next job, into another project: one tile.
    window.calls.clear();
    window.workerCalls.clear();
    setFields("40.0", "-75.0", "40.0", "-75.0", "13");
    window.fields[DownloadField::ProjectName] = "Other";
    job.run();

    EXPECT_EQ(window.callsStartingWith("message "),
              std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    EXPECT_EQ(
        window.workerCalls,
        (std::vector<std::string>{"log Success download ...." + saveFolder + "Other/1000-1.jpeg(40,-75)", "count 1"}));
}

TEST_F(DownloadJobTest, NoThreadOutlivesTheCommand)
{
    Watchdog watchdog(std::chrono::seconds(60));
    // Slow answers: workers wait at the service when the command goes.
    startServer({3000, 0, ""});
    setFields("40.0", "-75.0", "40.0", "-74.9", "16");
    const int threadsBefore = ProcessThreadCount();
    {
        RecordingWindow ownWindow;
        ownWindow.fields = window.fields;
        CommandUnderTest ownJob(ownWindow, optionsFile);
        ownJob.command.click(ownWindow.downloadFields(), std::nullopt);
        ASSERT_TRUE(WaitUntil([this] { return server->stats().open > 0; }));
    }
    // Cancelled and joined, not left to end on its own.
    EXPECT_EQ(ProcessThreadCount(), threadsBefore);
}

TEST_F(DownloadJobTest, StopDuringTheFinalWaitCancelsTheTransferAndTheJobCompletesWithTheStopsBoxOnly)
{
    // The longest deadline: only a cancelled transfer ends before the watchdog.
    Watchdog watchdog(std::chrono::seconds(60));
    startServer({0, 0, "hang"}, "timeout=600\r\n");
    setFields("40.0", "-75.0", "40.0", "-75.0");
    // The row's end is the last thing before the final wait; the click comes
    // once the request waits at the service.
    window.clickAfter([](const std::string& call) { return call == "panel2 y:1"; });
    window.onClick = [&] {
        ASSERT_TRUE(WaitUntil([this] { return server->stats().open == 1; }));
        job.stop();
    };

    job.run();

    EXPECT_EQ(WithoutDateTimes(std::vector<std::string>(window.calls.end() - 13, window.calls.end())),
              (std::vector<std::string>{
                  "caption &Download", "panel1 Total thread: 0", "panel1 Total thread:0", "repaint",
                  "log Total images: 1", "log Finish downloading satellite images at <when>", "log " + kRule,
                  "log log file has been successfully created,you can see it at the following address: " + saveFolder +
                      "MyProject.log",
                  "log Saved 0 new tiles, 0 were already present, 0 failed, 1 stopped, 0 not fetched.",
                  "log Press Download again to fetch only the missing tiles.",
                  "message Info|Downloading has been stopped", "caption &Download", "panel1 Total thread: 0"}));
    // The cancelled tile is listed as stopped, for the next run.
    EXPECT_EQ(ReadFileBytes(saveFolder + "MyProject.failed"),
              pictureFolder + "1000-1.jpeg\t" + server->host() + "/kh?v=14&t=tqstqrqrqstsqs\tstopped\r\n");
    EXPECT_EQ(server->stats().requests, 1);
    EXPECT_TRUE(FolderEntries(pictureFolder).empty());
    EXPECT_NE(ReadFileBytes(saveFolder + "MyProject.tqp").find("[Pictures]"), std::string::npos);
}

// Only tiles missing make the end box say so, with their count among the
// grid's.
TEST_F(DownloadJobTest, PartlyFailedJobSaysHowManyOfItsTilesAreMissing)
{
    startServer({0, 0, "404"});
    std::filesystem::create_directories(pictureFolder);
    WriteFileBytes(pictureFolder + "1000-2.jpeg", "an older tile");
    job.run();
    EXPECT_EQ(messages(), std::vector<std::string>{"message Infomation|Downloading finished: 3 of 4 tiles could not "
                                                   "be downloaded. Press Download again to fetch only the missing "
                                                   "tiles."});
    EXPECT_EQ(window.log.back(), "Press Download again to fetch only the missing tiles.");
}

// A service that trickles its answer a byte a second, or never answers,
// holds a worker only until the whole-request deadline; then the usual
// retry, then the tile is listed as timed out.
class SlowServices : public DownloadJobTest, public testing::WithParamInterface<const char*> {};

TEST_P(SlowServices, FreeTheWorkerAtTheDeadlineWithItsRetries)
{
    // Far below the old ten-minute stall limit, which a trickle never reaches.
    Watchdog watchdog(std::chrono::seconds(90));
    startServer({0, 0, GetParam()}, "timeout=5\r\nretries=1\r\n");
    setFields("40.0", "-75.0", "40.0", "-75.0");
    // The deadline and the back-off of `timeout` and the retries, shortened.
    job.command.setRequestTimes(std::chrono::milliseconds(700), std::chrono::milliseconds(10));

    job.run();

    EXPECT_EQ(ReadFileBytes(saveFolder + "MyProject.failed"),
              pictureFolder + "1000-1.jpeg\t" + server->host() + "/kh?v=14&t=tqstqrqrqstsqs\ttime-out\r\n");
    EXPECT_EQ(server->stats().requests, 2);
    EXPECT_EQ(window.log.back(), "Press Download again to fetch only the missing tiles.");
    EXPECT_TRUE(FolderEntries(pictureFolder).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, SlowServices, testing::Values("trickle", "hang"),
                         [](const testing::TestParamInfo<const char*>& fault) { return std::string(fault.param); });

TEST_F(DownloadJobTest, StopWhileTwentySixWorkersWaitOnASilentService)
{
    // The longest deadline: only cancelled transfers end before the watchdog.
    Watchdog watchdog(std::chrono::seconds(60));
    startServer({0, 0, "hang"}, "timeout=600\r\n");
    // One row of about 31 tiles at zoom 16: the 27th waits for a free worker.
    setFields("40.0", "-75.0", "40.0", "-74.83", "16");
    window.clickAfter([](const std::string& call) { return StartsWith(call, "panel1 Total thread:26"); });
    TileServerStats beforeStop;
    window.onClick = [&] {
        ASSERT_TRUE(WaitUntil([&] { return server->stats().open == 26; }));
        beforeStop = server->stats();
        job.stop();
    };

    job.run();

    EXPECT_EQ(messages(), std::vector<std::string>{"message Info|Downloading has been stopped"});
    EXPECT_GE(window.callsStartingWith("panel3 ").size(), 26u);
    // The 26 cancelled transfers, each listed as stopped.
    const std::string listed = ReadFileBytes(saveFolder + "MyProject.failed");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 26);
    const std::string account = window.log[window.log.size() - 2];
    EXPECT_EQ(account.rfind("Saved 0 new tiles, 0 were already present, 0 failed, 26 stopped, ", 0), 0u) << account;
    EXPECT_EQ(beforeStop.maxOpen, 26);
    EXPECT_EQ(beforeStop.requests, 26);
    // No tile starts after the Stop.
    EXPECT_EQ(server->stats().requests, 26);
    EXPECT_EQ(ReadFileBytes(saveFolder + "MyProject.tqp").find("[Pictures]"), std::string::npos);
    EXPECT_TRUE(FolderEntries(pictureFolder).empty());
}

// --- Limits ------------------------------------------------------------------------

TEST_F(DownloadJobTest, NeverMoreThanTwentySixRequestsAtOnce)
{
    // Slow enough that 26 requests are surely open before the first ends.
    startServer({250, 0, ""});
    // One row of about 55 tiles at zoom 16.
    setFields("40.0", "-75.0", "40.0", "-74.7", "16");

    job.run();

    const int tiles = static_cast<int>(window.callsStartingWith("panel3 ").size());
    EXPECT_GT(tiles, 50);
    const TileServerStats stats = server->stats();
    EXPECT_EQ(stats.requests, tiles);
    EXPECT_LE(stats.maxOpen, 26);
    ASSERT_FALSE(window.workerCalls.empty());
    EXPECT_EQ(window.workerCalls.back(), "count " + std::to_string(tiles));
    EXPECT_FALSE(window.callsStartingWith("panel1 Total thread:26").empty()) << "the job never waited";
    // Lines and counts reach the window in batches, one count update a batch.
    const auto counts = std::count_if(window.workerCalls.begin(), window.workerCalls.end(),
                                      [](const std::string& call) { return StartsWith(call, "count "); });
    EXPECT_LT(window.batches, tiles / 2);
    EXPECT_LE(counts, window.batches);
}

// --- Errors the job does not check for itself ----------------------------------------

TEST_F(DownloadJobTest, ZoomThatIsNotANumberIsReportedBeforeAnythingIsMade)
{
    window.fields[DownloadField::Zoom] = "abc";
    std::filesystem::create_directories(saveFolder);
    WriteFileBytes(saveFolder + "MyProject.log", "an old log");
    job.run();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"caption &Stop", "clear", "caption &Download",
                                                      "error 'abc' is not a valid integer value"}));
    EXPECT_FALSE(std::filesystem::exists(pictureFolder));
    EXPECT_EQ(ReadFileBytes(saveFolder + "MyProject.log"), "an old log");
    EXPECT_FALSE(FileExists(saveFolder + "MyProject.tqp"));
    EXPECT_FALSE(job.isRunning());
}

// The pole has no Mercator row of its own: the map's edge row lies there,
// and the job fetches it.
TEST_F(DownloadJobTest, PoleLatitudeFetchesTheEdgeRow)
{
    startServer();
    setFields("90", "-75.0", "89.99", "-74.95");
    job.run();
    EXPECT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    const std::string project = ReadFileBytes(saveFolder + "MyProject.tqp");
    EXPECT_NE(project.find("Toplatitude=90\r\n"), std::string::npos);
    EXPECT_NE(project.find("[Pictures]\r\nMin=1000\r\nMax=1000\r\nx=2\r\ny=1\r\n"), std::string::npos) << project;
    // Keys of the top row: each level in its north half, "q" or "r".
    ASSERT_EQ(server->requests().size(), 2u);
    for (const RequestRecord& request : server->requests()) {
        const std::string key = request.target.substr(request.target.find("t=t") + 3);
        EXPECT_EQ(key.size(), 13u) << request.target;
        EXPECT_EQ(key.find_first_not_of("qr"), std::string::npos) << request.target;
    }
}

} // namespace
