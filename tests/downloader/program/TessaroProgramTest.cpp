// tessaro --download PROJECT.tqp, run for real on a machine without a
// display, against the local tile service over loopback.
#include "IniFile.h"
#include "ProgramProcess.h"
#include "Sandbox.h"
#include "TileServerProcess.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>

using namespace tessaro;
using namespace tessaro::test;

namespace {

class TessaroProgramTest : public testing::Test {
protected:
    TessaroProgramTest() : program(PlaceProgram("tessaro", sandbox.file("program")))
    {
        // No display, and no proxy between the program and the loopback service.
        for (const char* name : kProxyVariables)
            start.unset.push_back(name);
    }

    void startServer(const std::string& fault = "")
    {
        TileServerOptions options;
        options.fault = fault;
        server = std::make_unique<TileServerProcess>(options);
        // The options file beside the program names the service.
        WriteFileBytes(sandbox.file("program/Tessaro.ini"), "[Main]\r\ntilehost=" + server->host() + "\r\n");
    }

    // A project file as a stopped job of the window leaves it.
    void writeProject(const std::string& top, const std::string& bottom, const std::string& left,
                      const std::string& right)
    {
        WriteFileBytes(projectFile, "[Main]\r\nProject=MyProject.tqp\r\nSaveDirectory=" + sandbox.path() +
                                        "/\r\nScale=13\r\n[Area]\r\nToplatitude=" + top + "\r\nBottomlatitude=" +
                                        bottom + "\r\nLeftLongitude=" + left + "\r\nRightLongitude=" + right + "\r\n");
    }

    std::string pictures() const { return sandbox.file("MyProject/"); }

    Sandbox sandbox;
    const std::string program;
    const std::string projectFile = sandbox.file("MyProject.tqp");
    ProgramStart start;
    std::unique_ptr<TileServerProcess> server;
};

struct StatusCase {
    const char* name;
    const char* fault;                // of the tile service
    std::vector<std::string> present; // tiles on disk before the job
    const char* top;                  // the bottom is 39.95
    int status;
    std::vector<std::string> lastLines; // of standard output
    const char* message;                // the last line on standard error
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c)
{
    return out << c.name;
}

class TessaroExitStatus : public TessaroProgramTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(TessaroExitStatus, SaysHowTheGridStands)
{
    const StatusCase& c = GetParam();
    startServer(c.fault);
    writeProject(c.top, "39.95", "-75.0", "-74.95");
    std::filesystem::create_directories(pictures());
    for (const std::string& tile : c.present)
        WriteFileBytes(pictures() + tile, "an earlier tile");

    const ProgramResult result = RunProgram(program, {"--download", projectFile}, start);
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    const std::vector<std::string> out = Lines(result.out);
    ASSERT_GE(out.size(), c.lastLines.size()) << result.out;
    EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<long>(c.lastLines.size()), out.end()), c.lastLines);
    // Progress on a pipe is a line now and then, never a bar.
    EXPECT_EQ(result.err.find('\r'), std::string::npos);
    ASSERT_FALSE(Lines(result.err).empty());
    EXPECT_EQ(Lines(result.err).back(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TessaroExitStatus,
    testing::Values(StatusCase{"EveryTileThere",
                               "",
                               {"1100-2.jpeg"},
                               "40.0",
                               0,
                               {"Saved 3 new tiles, 1 were already present, 0 failed."},
                               "All images has been downloaded!"},
                    StatusCase{"SomeTilesMissing",
                               "404",
                               {"1000-1.jpeg"},
                               "40.0",
                               1,
                               {"Saved 0 new tiles, 1 were already present, 3 failed.",
                                "Press Download again to fetch only the missing tiles."},
                               "Downloading finished: 3 of 4 tiles could not be downloaded. Press Download again to "
                               "fetch only the missing tiles."},
                    StatusCase{"FailedCheck", "", {}, "39.0", 2, {}, "Top Latitude must bigger than bottom latitude"}),
    [](const testing::TestParamInfo<StatusCase>& test) { return std::string(test.param.name); });

TEST_F(TessaroProgramTest, CompletedRunWritesTheProjectAndTheJobsOwnLog)
{
    startServer();
    writeProject("40.0", "39.95", "-75.0", "-74.95");
    const ProgramResult result = RunProgram(program, {"--download", projectFile}, start);
    ASSERT_EQ(result.status, 0) << result.err;
    const IniFile project(projectFile);
    EXPECT_EQ(project.readString("Main", "PicDirectory", ""), pictures());
    EXPECT_EQ(project.readString("Pictures", "x", ""), "2");
    EXPECT_EQ(project.readString("Pictures", "y", ""), "2");
    for (const char* tile : {"1000-1.jpeg", "1000-2.jpeg", "1100-1.jpeg", "1100-2.jpeg"})
        EXPECT_TRUE(FileExists(pictures() + tile)) << tile;
    // Standard output: the job's ten lines, then the account; the log file:
    // the job's first nine, then the account.
    const std::vector<std::string> out = Lines(result.out);
    ASSERT_EQ(out.size(), 11u);
    std::string log;
    for (std::size_t i = 0; i < 9; ++i)
        log += out[i] + "\r\n";
    log += out[10] + "\r\n";
    EXPECT_EQ(ReadFileBytes(sandbox.file("MyProject.log")), log);
}

// --refresh DAYS asks again for the tiles older than that, whatever the
// options file says, and the account says what came of them.
TEST_F(TessaroProgramTest, RefreshAsksAgainForOldTilesOnly)
{
    startServer();
    writeProject("40.0", "39.95", "-75.0", "-74.95");
    ASSERT_EQ(RunProgram(program, {"--download", projectFile}, start).status, 0);
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 10);
    for (const char* tile : {"1000-1.jpeg", "1100-2.jpeg"})
        std::filesystem::last_write_time(pictures() + tile, old);
    const long asked = server->stats().requests;

    const ProgramResult result = RunProgram(program, {"--download", projectFile, "--refresh", "7"}, start);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.out).back(),
              "Saved 0 new tiles, 2 were already present, 0 failed, 0 refreshed, 2 unchanged.");
    EXPECT_EQ(server->stats().requests, asked + 2);
}

// --area FILE: a file that gives no area is named with its reason, the
// status is 2, and nothing is written or fetched; --corridor widens a track.
TEST_F(TessaroProgramTest, AreaFromAFileOrItsRefusal)
{
    startServer();
    writeProject("40.0", "39.95", "-75.0", "-74.95");
    const std::string before = ReadFileBytes(projectFile);
    WriteFileBytes(sandbox.file("broken.geojson"), "{\"type\": \"Polygon\",\n\"coordinates\":\n[[[1,2] [3,4]]]}");
    start.workingFolder = sandbox.path();
    const ProgramResult refused = RunProgram(program, {"--download", projectFile, "--area", "broken.geojson"}, start);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    ASSERT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_EQ(refused.err, "broken.geojson could not be read: JSON parsing error: array value separator ',' "
                           "expected (at offset 43, line 3)\n");
    EXPECT_EQ(ReadFileBytes(projectFile), before);
    EXPECT_EQ(server->stats().requests, 0);

    WriteFileBytes(sandbox.file("walk.gpx"), "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\" "
                                             "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                                             "<trkpt lat=\"39.97\" lon=\"-74.99\"/><trkpt lat=\"39.97\" "
                                             "lon=\"-74.98\"/></trkseg></trk></gpx>\n");
    const ProgramResult walked =
        RunProgram(program, {"--download", projectFile, "--area", "walk.gpx", "--corridor", "100"}, start);
    ASSERT_EQ(walked.status, 0) << walked.err;
    EXPECT_TRUE(FileExists(sandbox.file("MyProject.geojson")));
    // 100 m (and the margin) on each side of a track along a parallel.
    const double top = std::stod(IniFile(projectFile).readString("Area", "Toplatitude", ""));
    EXPECT_GT(top, 39.97 + 0.0009);
    EXPECT_LT(top, 39.97 + 0.00095);
}

struct MistakeCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

std::ostream& operator<<(std::ostream& out, const MistakeCase& c)
{
    return out << c.name;
}

class TessaroMistake : public TessaroProgramTest, public testing::WithParamInterface<MistakeCase> {};

TEST_P(TessaroMistake, EndsWithTwoAndSaysWhy)
{
    const MistakeCase& c = GetParam();
    start.workingFolder = sandbox.path();
    const ProgramResult result = RunProgram(program, c.arguments, start);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Lines(result.err), (std::vector<std::string>{c.error, "Try 'tessaro --help' for more information."}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TessaroMistake,
    testing::Values(
        MistakeCase{"NoProject", {"--download"}, "tessaro: Missing value after '--download'."},
        MistakeCase{"MissingProject", {"--download", "none.tqp"}, "tessaro: there is no project file none.tqp"},
        MistakeCase{"ProjectWithoutOption", {"MyProject.tqp"}, "tessaro: unexpected MyProject.tqp"},
        MistakeCase{"UnknownOption", {"--bogus"}, "tessaro: Unknown option 'bogus'."},
        MistakeCase{"RefreshWithoutDownload", {"--refresh", "3"}, "tessaro: --refresh goes with --download"},
        MistakeCase{"RefreshOfNoNumber",
                    {"--download", "MyProject.tqp", "--refresh", "week"},
                    "tessaro: --refresh needs a number of days from 0 to 36500, not week"},
        MistakeCase{"NegativeRefresh",
                    {"--download", "MyProject.tqp", "--refresh", "-1"},
                    "tessaro: --refresh needs a number of days from 0 to 36500, not -1"},
        MistakeCase{"AreaWithoutDownload", {"--area", "walk.gpx"}, "tessaro: --area goes with --download"},
        MistakeCase{"CorridorWithoutArea",
                    {"--download", "MyProject.tqp", "--corridor", "300"},
                    "tessaro: --corridor goes with --area"},
        MistakeCase{"CorridorOfNoNumber",
                    {"--download", "MyProject.tqp", "--area", "walk.gpx", "--corridor", "wide"},
                    "tessaro: --corridor needs a width in metres from 1 to 100000, not wide"},
        MistakeCase{"CorridorTooWide",
                    {"--download", "MyProject.tqp", "--area", "walk.gpx", "--corridor", "200000"},
                    "tessaro: --corridor needs a width in metres from 1 to 100000, not 200000"},
        MistakeCase{"LayerWithoutImport", {"--layer", "earth"}, "tessaro: --layer goes with --import-source"},
        MistakeCase{"ImportAndDownload",
                    {"--import-source", "a.json", "--download", "MyProject.tqp"},
                    "tessaro: --download and --import-source go one at a time"},
        MistakeCase{"ImportAndRefresh",
                    {"--import-source", "a.json", "--refresh", "3"},
                    "tessaro: --refresh goes with --download"},
        MistakeCase{"ImportAndArea",
                    {"--import-source", "a.json", "--area", "walk.gpx"},
                    "tessaro: --area goes with --download"}),
    [](const testing::TestParamInfo<MistakeCase>& test) { return std::string(test.param.name); });

// tessaro --import-source: the chosen layer's template, sub-domains,
// User-Agent and Referer go into the options beside the program, the other
// keys stay, the template is printed, and a download then fetches through it.
TEST_F(TessaroProgramTest, ImportSourceWritesTheOptionsAndTheDownloadUsesThem)
{
    startServer();
    WriteFileBytes(sandbox.file("program/Tessaro.ini"),
                   "[Main]\r\ntilehost=" + server->host() + "\r\nuseragent=Old/1.0\r\nthreads=2\r\n");
    const std::string capabilities = server->host() + "/wmts/1.0.0/WMTSCapabilities.xml";
    const ProgramResult result = RunProgram(program, {"--import-source", capabilities, "--layer", "earth-kvp"}, start);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string expected = server->host() +
                                 "/wmts/kvp?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=earth-kvp&STYLE=default&"
                                 "TILEMATRIXSET=EPSG:3857&TILEMATRIX=EPSG:3857:{z}&TILEROW={y}&TILECOL={x}&"
                                 "FORMAT=image/jpeg";
    EXPECT_EQ(result.out, expected + "\n");
    EXPECT_EQ(result.err, "");
    const IniFile options(sandbox.file("program/Tessaro.ini"));
    EXPECT_EQ(options.readString("Main", "tileurl", ""), expected);
    EXPECT_EQ(options.readString("Main", "useragent", "<missing>"), "");
    EXPECT_EQ(options.readString("Main", "threads", ""), "2");
    EXPECT_EQ(options.readString("Main", "tilehost", ""), server->host());

    writeProject("40.0", "39.95", "-75.0", "-74.95");
    const ProgramResult download = RunProgram(program, {"--download", projectFile}, start);
    EXPECT_EQ(download.status, 0) << download.err;
    for (const RequestRecord& request : server->requests())
        EXPECT_EQ(request.target.rfind("/wmts/kvp?SERVICE=WMTS&", 0), 0u) << request.target;
    EXPECT_TRUE(FileExists(pictures() + "1100-2.jpeg"));
}

struct ImportRefusal {
    const char* name;
    const char* location; // "<host>" is the service's address
    std::vector<std::string> layer;
    const char* error; // the line on standard error
};

std::ostream& operator<<(std::ostream& out, const ImportRefusal& c)
{
    return out << c.name;
}

class TessaroImportRefusal : public TessaroProgramTest, public testing::WithParamInterface<ImportRefusal> {};

TEST_P(TessaroImportRefusal, EndsWithOneSaysWhyAndLeavesTheOptions)
{
    const ImportRefusal& c = GetParam();
    startServer();
    const std::string before = ReadFileBytes(sandbox.file("program/Tessaro.ini"));
    auto withHost = [this](std::string text) {
        const std::size_t at = text.find("<host>");
        return at == std::string::npos ? text : text.replace(at, 6, server->host());
    };
    std::vector<std::string> arguments = {"--import-source", withHost(c.location)};
    arguments.insert(arguments.end(), c.layer.begin(), c.layer.end());
    start.workingFolder = sandbox.path();
    const ProgramResult result = RunProgram(program, arguments, start);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, withHost(c.error) + "\n");
    EXPECT_EQ(ReadFileBytes(sandbox.file("program/Tessaro.ini")), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TessaroImportRefusal,
    testing::Values(
        ImportRefusal{"SeveralLayersAndNoneNamed",
                      "<host>/wmts/1.0.0/WMTSCapabilities.xml",
                      {},
                      "tessaro: <host>/wmts/1.0.0/WMTSCapabilities.xml holds several layers; choose one with --layer: "
                      "earth, earth-padded, earth-kvp"},
        ImportRefusal{"LayerNotSupported",
                      "<host>/wmts/1.0.0/WMTSCapabilities.xml",
                      {"--layer", "earth-geographic"},
                      "tessaro: the layer earth-geographic cannot be imported: no tile matrix set in EPSG:3857 with "
                      "the GoogleMapsCompatible layout (WorldCRS84Quad: it is in urn:ogc:def:crs:OGC:1.3:CRS84, not "
                      "EPSG:3857)"},
        ImportRefusal{"NoSuchLayer",
                      "<host>/tilejson.json",
                      {"--layer", "roads"},
                      "tessaro: <host>/tilejson.json holds no layer roads; it holds: tileserver"},
        ImportRefusal{"NoSuchFile", "none.json", {}, "tessaro: none.json: no readable file of that name"}),
    [](const testing::TestParamInfo<ImportRefusal>& test) { return std::string(test.param.name); });

// Ctrl+C is the Stop button: requests in flight are cancelled rather than
// waited for (the service never answers them), and the stopped job's files
// stay: Main and Area but no Pictures keys, and no log file. The account
// counts the cancelled tiles as failed and lists them.
TEST_F(TessaroProgramTest, CtrlCStopsAHangingDownload)
{
    startServer("hang");
    // Some 700 tiles: the scan waits for a free worker behind 26 that hang.
    writeProject("40.0", "39.0", "-75.0", "-74.0");
    WriteFileBytes(sandbox.file("MyProject.log"), "the log of an earlier job");
    ProgramProcess download(program, {"--download", projectFile}, start);
    ASSERT_TRUE(WaitUntil([&] { return server->stats().open >= 26; })) << "the workers never filled up";

    download.interrupt();
    // Far less than the ten minutes a hanging request is given.
    ASSERT_TRUE(download.wait(std::chrono::seconds(30)));
    EXPECT_EQ(download.status(), 130);
    EXPECT_EQ(Lines(download.err()).back(), "Downloading has been stopped");
    const std::vector<std::string> out = Lines(download.out());
    ASSERT_EQ(out.size(), 4u) << download.out();
    EXPECT_EQ(out[0].rfind("Begin downloading the satellite images at ", 0), 0u);
    // The 26 in flight stopped, not failed; the rest never asked for.
    EXPECT_EQ(out[2], "Saved 0 new tiles, 0 were already present, 0 failed, 26 stopped, 694 not fetched.");
    EXPECT_EQ(out[3], "Press Download again to fetch only the missing tiles.");
    const std::vector<std::string> listed = Lines(ReadFileBytes(sandbox.file("MyProject.failed")));
    EXPECT_EQ(listed.size(), 26u);
    for (const std::string& line : listed)
        EXPECT_EQ(line.substr(line.rfind('\t') + 1), "stopped") << line;

    const IniFile project(projectFile);
    EXPECT_EQ(project.readString("Area", "Bottomlatitude", ""), "39.0");
    EXPECT_EQ(project.readString("Main", "PicDirectory", ""), pictures());
    EXPECT_EQ(ReadFileBytes(projectFile).find("[Pictures]"), std::string::npos);
    // The earlier log is replaced by this job's, which ends with its account.
    const std::vector<std::string> logged = Lines(ReadFileBytes(sandbox.file("MyProject.log")));
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[2], out[2]);
    EXPECT_TRUE(WaitUntil([&] { return server->stats().open == 0; }));
}

// The picture folder on a file system of its own, 256 KB large, mounted in a
// mount namespace of the program's own (and, when the test does not run as
// root, a user namespace in which it is root): the mount ends with the
// program. Before the program ends, the script lists what the picture folder
// holds into `listing`.
ProgramResult RunOnATinyDisk(const std::string& program, const std::string& pictures, const std::string& projectFile,
                             const std::string& listing, const ProgramStart& start)
{
    const char* script = "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 99; \"$2\" --download \"$3\"; "
                         "status=$?; ls -a \"$1\" > \"$4\"; exit $status";
    return RunProgram("/usr/bin/unshare", {"-rm", "sh", "-c", script, "sh", pictures, program, projectFile, listing},
                      start);
}

// A full disk stops the download at once, as Stop would: the tile that could
// not be written and the tiles stopped are listed, the account is written,
// and the end says why.
TEST_F(TessaroProgramTest, FullDiskStopsFetchingListsWhatIsMissingAndSaysWhy)
{
    if (!FileExists("/usr/bin/unshare")) GTEST_SKIP() << "no unshare to mount a small file system";
    startServer();
    writeProject("40.0", "39.5", "-75.0", "-74.5"); // about 12 x 15 tiles at zoom 13
    std::filesystem::create_directories(pictures());
    const ProgramResult result = RunOnATinyDisk(program, pictures(), projectFile, sandbox.file("listing.txt"), start);
    // unshare itself fails where namespaces are refused (in a chroot, say):
    // then the script never ran and left no listing.
    if (result.status == 99 || !FileExists(sandbox.file("listing.txt")))
        GTEST_SKIP() << "no mount namespace here: " << result.err;

    EXPECT_EQ(result.status, 1) << result.err;
    const std::vector<std::string> out = Lines(result.out);
    ASSERT_GE(out.size(), 2u) << result.out;
    EXPECT_EQ(out.back(), "Press Download again to fetch only the missing tiles.");
    long long saved = -1, failedOnly = -1, stopped = -1, notFetched = -1;
    ASSERT_EQ(std::sscanf(out[out.size() - 2].c_str(),
                          "Saved %lld new tiles, 0 were already present, %lld failed, %lld stopped, %lld not fetched.",
                          &saved, &failedOnly, &stopped, &notFetched),
              4)
        << out[out.size() - 2];
    // Listed in the failed list, for one reason or the other.
    const long long failed = failedOnly + stopped;
    EXPECT_GT(saved, 0);
    EXPECT_GT(failed, 0);
    EXPECT_EQ(Lines(result.err).back(),
              "The disk of " + pictures() + " is full: " + std::to_string(failed) + " tiles could not be saved.");

    // Every missing tile listed, with why; at least one for the disk.
    const std::vector<std::string> listed = Lines(ReadFileBytes(sandbox.file("MyProject.failed")));
    EXPECT_EQ(static_cast<long long>(listed.size()), failed);
    int notWritten = 0;
    for (const std::string& line : listed) {
        const std::string reason = line.substr(line.rfind('\t') + 1);
        EXPECT_TRUE(reason == "cannot write the tile file" || reason == "stopped") << line;
        notWritten += reason == "cannot write the tile file";
    }
    EXPECT_GE(notWritten, 1);

    // Fetching stopped at once: no tile was asked for beyond the saved, the
    // listed and those in flight (a stopped tile may have been asked for
    // more than once), far fewer than the area holds; and the tiny disk
    // holds whole tiles only.
    EXPECT_LE(server->stats().requests, (saved + failed) * 2);
    EXPECT_LT(saved + failed, 100) << saved << " saved, " << failed << " failed, " << notWritten << " not written";
    std::vector<std::string> tiles;
    for (const std::string& name : Lines(ReadFileBytes(sandbox.file("listing.txt"))))
        if (name != "." && name != "..") tiles.push_back(name);
    EXPECT_EQ(static_cast<long long>(tiles.size()), saved);
    for (const std::string& name : tiles)
        EXPECT_EQ(name.substr(name.size() - 5), ".jpeg") << name;
    // Stopped: no grid size, as after a Stop.
    EXPECT_EQ(ReadFileBytes(projectFile).find("[Pictures]"), std::string::npos);
}

TEST_F(TessaroProgramTest, OnATerminalTheProgressIsABar)
{
    startServer();
    writeProject("40.0", "39.95", "-75.0", "-74.95");
    start.errorOnTerminal = true;
    const ProgramResult result = RunProgram(program, {"--download", projectFile}, start);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("\r[------------------------------] 0/4 tiles"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("All images has been downloaded!"), std::string::npos);
}

} // namespace
