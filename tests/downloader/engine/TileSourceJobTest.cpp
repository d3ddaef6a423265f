// Whole download jobs against the local tile service with the tile-source
// settings: every URL form, transient faults retried, the rate and thread
// limits, the account and its list of failed tiles; and the zoom range, the
// estimate of the grid and the rows near the poles.
#include "RecordingWindow.h"

#include "Conversions.h"
#include "DownloadJob.h"
#include "DownloadState.h"
#include "FileIo.h"
#include "GridEstimate.h"
#include "IniFile.h"
#include "Sandbox.h"
#include "TileServerProcess.h"
#include "Wait.h"
#include "WebMercator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace tessaro::test {
namespace {

std::map<std::string, std::string> FilesOf(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        files[entry->path().filename().string()] = ReadFileBytes(entry->path().string());
    return files;
}

// A log line without the date and time that ends its first and fourth lines.
std::vector<std::string> Comparable(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const std::size_t at = line.find(" at ");
        out.push_back(line.rfind("Begin ", 0) == 0 || line.rfind("Finish ", 0) == 0 ? line.substr(0, at) : line);
    }
    return out;
}

class TileSourceJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        ClearProxyEnvironment();
        window.clickRuns(job);
        setArea("40.0", "-75.0", "39.95", "-74.95", "13");
    }

    void TearDown() override
    {
        server.reset();
        EXPECT_TRUE(window.drain()) << "workers still running";
    }

    void startServer(const TileServerOptions& options, const std::string& mainLines)
    {
        server = std::make_unique<TileServerProcess>(options);
        writeOptions(mainLines);
    }

    // `{host}` in the lines stands for the service's address.
    void writeOptions(std::string mainLines)
    {
        for (std::size_t at; (at = mainLines.find("{host}")) != std::string::npos;)
            mainLines.replace(at, 6, server ? server->host() : "http://127.0.0.1:1");
        WriteFileBytes(optionsFile,
                       "[Main]\r\ntilehost=" + (server ? server->host() : std::string("http://127.0.0.1:1")) + "\r\n" +
                           mainLines);
    }

    void setArea(const std::string& top, const std::string& left, const std::string& bottom, const std::string& right,
                 const std::string& zoom)
    {
        window.fields[DownloadField::TopLatitude] = top;
        window.fields[DownloadField::LeftLongitude] = left;
        window.fields[DownloadField::BottomLatitude] = bottom;
        window.fields[DownloadField::RightLongitude] = right;
        window.fields[DownloadField::Zoom] = zoom;
        window.fields[DownloadField::ProjectName] = "P";
        window.fields[DownloadField::SavePath] = saveFolder;
    }

    std::vector<std::string> messages() const { return window.callsStartingWith("message "); }
    std::string pictures() const { return saveFolder + "/P/"; }
    std::string projectFile() const { return saveFolder + "/P.tqp"; }

    Sandbox sandbox;
    const std::string optionsFile = sandbox.file("Tessaro.ini");
    const std::string saveFolder = sandbox.path() + "/save";
    RecordingWindow window;
    DownloadJob job{window, optionsFile};
    std::unique_ptr<TileServerProcess> server;
};

// --- Every URL form fetches the same tiles -----------------------------------------------

TEST_F(TileSourceJobTest, EveryUrlFormFetchesExactlyTheTilesOfTheOriginalForm)
{
    setArea("40.0", "-75.0", "39.9", "-74.9", "13"); // 3 x 4 tiles
    startServer({}, "");
    job.run();
    ASSERT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    const auto tiles = FilesOf(pictures());
    const std::string project = ReadFileBytes(projectFile());
    const std::vector<std::string> log = Comparable(window.log);
    const long requests = server->stats().requests;
    ASSERT_GT(tiles.size(), 6u);
    ASSERT_EQ(static_cast<long>(tiles.size()), requests);

    struct Form {
        const char* tileUrl;
        const char* subdomains;
    } forms[] = {{"{host}/kh?v=14&t={t}", ""},
                 {"{host}/xyz/{z}/{x}/{y}.jpg", ""},
                 {"{host}/tms/{z}/{x}/{-y}.jpg", ""},
                 {"{host}/quadkey/{q}.jpeg", ""},
                 {"{host}/{s}/xyz/{z}/{x}/{y}.jpg", "a,b"},
                 {"{host}/{switch:c,d}/tms/{z}/{x}/{-y}.jpg", ""}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.tileUrl);
        std::filesystem::remove_all(saveFolder);
        server = std::make_unique<TileServerProcess>();
        writeOptions(std::string("tileurl=") + form.tileUrl + "\r\nsubdomains=" + form.subdomains + "\r\n");
        window.log.clear();
        window.calls.clear();
        job.run();
        EXPECT_EQ(FilesOf(pictures()), tiles);
        EXPECT_EQ(ReadFileBytes(projectFile()), project);
        // The same lines, the workers' in the order they happened to finish.
        std::vector<std::string> sortedLog = Comparable(window.log), expectedLog = log;
        std::sort(sortedLog.begin(), sortedLog.end());
        std::sort(expectedLog.begin(), expectedLog.end());
        EXPECT_EQ(sortedLog, expectedLog);
        const TileServerStats stats = server->stats();
        EXPECT_EQ(stats.requests, requests);
        if (*form.subdomains || std::string(form.tileUrl).find("switch") != std::string::npos) {
            EXPECT_EQ(stats.subdomains.size(), 2u);
            long bySubdomain = 0;
            for (const auto& [name, count] : stats.subdomains)
                bySubdomain += count;
            EXPECT_EQ(bySubdomain, requests);
        }
    }
}

// --- Transient failures --------------------------------------------------------------------

class TransientFaults : public TileSourceJobTest, public testing::WithParamInterface<const char*> {};

TEST_P(TransientFaults, AreRetriedUntilEveryTileIsSaved)
{
    Watchdog watchdog(std::chrono::seconds(90));
    setArea("40.0", "-75.0", "39.85", "-74.85", "13"); // 4 x 5 tiles
    startServer({0, 0, GetParam()}, "");
    job.run();

    ASSERT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    const IniFile project(projectFile());
    const int tiles = project.readInteger("Pictures", "x", 0) * project.readInteger("Pictures", "y", 0);
    EXPECT_EQ(static_cast<int>(FilesOf(pictures()).size()), tiles);
    int successLines = 0;
    for (std::size_t i = 2; i < window.log.size() && window.log[i].rfind("Total images", 0) != 0; ++i) {
        EXPECT_EQ(window.log[i].rfind("Success download ....", 0), 0u) << window.log[i];
        ++successLines;
    }
    EXPECT_EQ(successLines, tiles);
    EXPECT_EQ(window.log.back(), "Saved " + std::to_string(tiles) + " new tiles, 0 were already present, 0 failed.");
    EXPECT_FALSE(FileExists(saveFolder + "/P.failed"));
}

INSTANTIATE_TEST_SUITE_P(Faults, TransientFaults, testing::Values("flaky", "throttle", "reset"),
                         [](const testing::TestParamInfo<const char*>& fault) { return std::string(fault.param); });

// A 429 with Retry-After: its tile is asked for again later and saved, and
// no tile is lost to the throttling. (That the hold keeps every worker back,
// and for how long, is the pacer's rule, checked on a simulated clock.)
TEST_F(TileSourceJobTest, ThrottledTilesAreAskedForAgainAfterTheirRefusal)
{
    Watchdog watchdog(std::chrono::seconds(90));
    setArea("40.0", "-75.0", "39.85", "-74.85", "13");
    startServer({100, 0, "throttle"}, "threads=4\r\n");
    job.run();
    ASSERT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});

    const std::vector<RequestRecord> requests = server->requests();
    const std::size_t tiles = FilesOf(pictures()).size();
    std::size_t throttled = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].status != 429) continue;
        ++throttled;
        const auto again = std::find_if(requests.begin() + static_cast<long>(i) + 1, requests.end(),
                                        [&](const RequestRecord& later) { return later.target == requests[i].target; });
        EXPECT_NE(again, requests.end()) << requests[i].target << " was never asked for again";
    }
    EXPECT_GE(throttled, 2u);
    EXPECT_EQ(requests.size(), tiles + throttled);
    EXPECT_EQ(window.log.back(), "Saved " + std::to_string(tiles) + " new tiles, 0 were already present, 0 failed.");
}

TEST_F(TileSourceJobTest, FailureThatStaysIsListedAndRetriesAreBounded)
{
    setArea("40.0", "-75.0", "40.0", "-75.0", "13");
    startServer({0, 0, "500"}, "retries=1\r\n");
    job.run();
    // The first request and one retry, a second apart.
    EXPECT_EQ(server->stats().requests, 2);
    EXPECT_EQ(window.log.back(), "Press Download again to fetch only the missing tiles.");
    const std::string listed = ReadFileBytes(saveFolder + "/P.failed");
    EXPECT_EQ(listed, pictures() + "1000-1.jpeg\t" + server->host() +
                          "/kh?v=14&t=tqstqrqrqstsqs\tHTTP/1.1 500 Internal Server Error\r\n");

    // A later run without failures removes the list.
    server = std::make_unique<TileServerProcess>();
    writeOptions("");
    job.run();
    EXPECT_FALSE(FileExists(saveFolder + "/P.failed"));
    EXPECT_EQ(window.log.back(), "Saved 1 new tiles, 0 were already present, 0 failed.");
}

// --- Request headers --------------------------------------------------------------------------

// Listens on a free loopback port, takes one connection, keeps the request's
// head and answers 404: what the service saw of a request.
class OneRequestListener {
public:
    OneRequestListener()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            char buffer[4096];
            while (head_.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head_.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        });
    }
    ~OneRequestListener()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    std::string host() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Once the request has been answered.
    std::string head()
    {
        if (thread_.joinable()) thread_.join();
        return head_;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::string head_;
};

TEST_F(TileSourceJobTest, UserAgentAndRefererAreSentAsSet)
{
    struct Case {
        const char* lines;
        const char* userAgent;
        const char* referer; // "" for none
    } cases[] = {
        {"", "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n", ""},
        {"useragent=Tessaro/1.2.5 (me@example.com)\r\nreferer=https://example.org/map\r\n",
         "User-Agent: Tessaro/1.2.5 (me@example.com)\r\n", "Referer: https://example.org/map\r\n"},
    };
    setArea("40.0", "-75.0", "40.0", "-75.0", "13");
    for (const Case& c : cases) {
        OneRequestListener listener;
        WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + listener.host() + "\r\nretries=0\r\n" + c.lines);
        job.run();
        const std::string head = listener.head();
        EXPECT_EQ(head.rfind("GET /kh?v=14&t=tqstqrqrqstsqs HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_NE(head.find(c.userAgent), std::string::npos) << head;
        EXPECT_NE(head.find("Accept: text/html, */*\r\n"), std::string::npos) << head;
        if (*c.referer)
            EXPECT_NE(head.find(c.referer), std::string::npos) << head;
        else
            EXPECT_EQ(head.find("Referer:"), std::string::npos) << head;
    }
}

// --- Politeness: rate and threads -------------------------------------------------------------

TEST_F(TileSourceJobTest, ThreadsBoundTheRequestsOpenAtOnce)
{
    setArea("40.0", "-75.0", "40.0", "-74.7", "16"); // one row of about 55 tiles
    startServer({100, 0, ""}, "threads=4\r\n");
    job.run();
    const TileServerStats stats = server->stats();
    EXPECT_GT(stats.requests, 50);
    EXPECT_EQ(stats.maxOpen, 4);
    EXPECT_FALSE(window.callsStartingWith("panel1 Total thread:4").empty());
    EXPECT_TRUE(window.callsStartingWith("panel1 Total thread:5").empty());
}

// --- Stop ----------------------------------------------------------------------------------

TEST_F(TileSourceJobTest, StopOnASilentServiceGivesTheAccountAtOnce)
{
    Watchdog watchdog(std::chrono::seconds(60));
    setArea("40.0", "-75.0", "40.0", "-74.83", "16");
    startServer({0, 0, "hang"}, "");
    window.clickAfter([](const std::string& call) { return call.rfind("panel1 Total thread:26", 0) == 0; });
    // What still ran when the Stop's box came: nothing of the 26.
    int runningAtTheBox = -1;
    window.onMessage = [&](const std::string& text) {
        if (text == "Downloading has been stopped") runningAtTheBox = activeWorkerCount.load();
    };
    job.run();

    EXPECT_EQ(runningAtTheBox, 0);
    // The account is all the log gets after the box, the stopped tiles in it.
    const auto box = std::find(window.calls.begin(), window.calls.end(), "message Info|Downloading has been stopped");
    std::vector<std::string> logAfterTheBox;
    std::copy_if(box, window.calls.end(), std::back_inserter(logAfterTheBox),
                 [](const std::string& call) { return call.rfind("log ", 0) == 0; });
    EXPECT_EQ(logAfterTheBox, (std::vector<std::string>{"log Saved 0 new tiles, 0 were already present, 26 failed.",
                                                        "log Press Download again to fetch only the missing tiles."}));
    const std::string listed = ReadFileBytes(saveFolder + "/P.failed");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 26);
    EXPECT_NE(listed.find("\tstopped\r\n"), std::string::npos);
}

// --- Zoom range, estimate, rows near the poles ------------------------------------------------

TEST_F(TileSourceJobTest, ZoomOutsideOneToTwentyIsRefusedBeforeTheProjectIsWritten)
{
    for (const char* zoom : {"0", "21", "25", "-3"}) {
        SCOPED_TRACE(zoom);
        window.calls.clear();
        window.fields[DownloadField::Zoom] = zoom;
        job.run();
        EXPECT_EQ(messages(), std::vector<std::string>{"message Warnning|Zoom scale must be between 1 and 20"});
        EXPECT_EQ(window.caption, "&Download");
        EXPECT_EQ(window.calls.back(), "panel1 ");
        EXPECT_FALSE(FileExists(projectFile()));
    }
    // The picture folder was made before the zoom was read, as for a zoom
    // that is no number.
    EXPECT_TRUE(std::filesystem::is_directory(pictures()));
}

TEST_F(TileSourceJobTest, ConfirmationAboveTheLimitAsksBeforeAnythingIsWritten)
{
    writeOptions("confirmtiles=3\r\n");
    window.answer = false;
    job.run();
    const GridEstimate estimate = EstimateGrid(13, 40.0, -75.0, 39.95, -74.95);
    EXPECT_EQ(window.callsStartingWith("ask "),
              std::vector<std::string>{"ask Confirm|This area holds about 4 tiles (about 0.0 GB at 20 KB a tile). "
                                       "Download them?"});
    EXPECT_EQ(estimate.tiles(), 4);
    EXPECT_TRUE(messages().empty());
    EXPECT_FALSE(std::filesystem::exists(saveFolder));
    EXPECT_EQ(window.caption, "&Download");
    ASSERT_FALSE(window.progress.empty());
    EXPECT_EQ(window.progress.front().estimate, "About 4 tiles (2 \u00d7 2)");
    EXPECT_FALSE(window.progress.back().running);

    // At the limit: no question.
    window.calls.clear();
    writeOptions("confirmtiles=4\r\n");
    job.run();
    EXPECT_TRUE(window.callsStartingWith("ask ").empty());
    EXPECT_TRUE(FileExists(projectFile()));
}

struct EstimateCase {
    const char* name;
    double top, left, bottom, right;
    int zoom;
};

class EstimateAgainstScan : public TileSourceJobTest, public testing::WithParamInterface<EstimateCase> {};

// An area whose right (or bottom) edge lies half a scan step past a tile
// border, with its left (or top) edge 2.3 steps before the border: the
// scan's steps reach the last point before the border and then pass the
// edge, so only the edge itself lies in the last column (or row).
EstimateCase JustPastABorder(const char* name, int zoom, bool rightEdge)
{
    constexpr double kStep = 0.0001;
    const double tiles = std::ldexp(1.0, zoom);
    if (rightEdge) {
        // A column border near 75 W, found from the column of a point.
        const long long column = TileAt(zoom, 40.0, -75.0).column + 1;
        const double border = column / tiles * 360.0 - 180.0;
        return {name, 40.0, border - 2.3 * kStep, 40.0, border + 0.5 * kStep, zoom};
    }
    // A row border near 40 N: the latitude where the Mercator y crosses it.
    const long long row = TileAt(zoom, 40.0, -75.0).row + 1;
    const double y = 0.5 - row / tiles;
    const double border = std::atan(std::sinh(2.0 * M_PI * y)) * 180.0 / M_PI;
    return {name, border + 2.3 * kStep, -75.0, border - 0.5 * kStep, -75.0, zoom};
}

// The estimate is the scan's grid, also where an edge lies less than a scan
// step (0.0001 degree) past a tile border.
TEST_P(EstimateAgainstScan, GivesTheGridTheScanFinds)
{
    const EstimateCase& c = GetParam();
    writeOptions("retries=0\r\nthreads=26\r\n"); // nothing listens: every tile fails at once
    setArea(FloatToStr(c.top), FloatToStr(c.left), FloatToStr(c.bottom), FloatToStr(c.right), std::to_string(c.zoom));
    job.run();
    const IniFile project(projectFile());
    const long long columns = project.readInteger("Pictures", "x", -1);
    const long long rows = project.readInteger("Pictures", "y", -1);
    const GridEstimate estimate = EstimateGrid(c.zoom, c.top, c.left, c.bottom, c.right);
    EXPECT_EQ(columns, estimate.columns);
    EXPECT_EQ(rows, estimate.rows);
    ASSERT_GE(window.log.size(), 2u);
    EXPECT_EQ(window.log[window.log.size() - 2],
              "Saved 0 new tiles, 0 were already present, " + std::to_string(columns * rows) + " failed.");
}

INSTANTIATE_TEST_SUITE_P(
    Areas, EstimateAgainstScan,
    testing::Values(EstimateCase{"WorkedExample", 40.0, -75.0, 39.95, -74.95, 13},
                    EstimateCase{"OneTile", 40.0, -75.0, 40.0, -75.0, 13},
                    EstimateCase{"Southern", -33.80, 151.10, -33.95, 151.30, 12},
                    EstimateCase{"AcrossTheEquator", 0.3, 10.1, -0.3, 10.5, 10},
                    EstimateCase{"AcrossGreenwich", 51.6, -0.3, 51.4, 0.2, 11},
                    EstimateCase{"Arctic", 78.3, 15.2, 78.1, 15.9, 12},
                    EstimateCase{"Deep", 48.8600, 2.2930, 48.8570, 2.2970, 18},
                    EstimateCase{"Coarse", 60.0, -10.0, 35.0, 30.0, 5}, JustPastABorder("RightEdgeAtZoom17", 17, true),
                    JustPastABorder("BottomEdgeAtZoom17", 17, false), JustPastABorder("RightEdgeAtZoom19", 19, true),
                    JustPastABorder("BottomEdgeAtZoom19", 19, false), JustPastABorder("RightEdgeAtZoom20", 20, true),
                    JustPastABorder("BottomEdgeAtZoom20", 20, false)),
    [](const testing::TestParamInfo<EstimateCase>& c) { return std::string(c.param.name); });

// An area down to the south pole: the pole itself has no tile row, so the
// edge adds none, and the scan ends as its steps always did there instead of
// raising a division error.
TEST_F(TileSourceJobTest, BottomEdgeOnThePoleEndsTheScanWithoutAnError)
{
    writeOptions("retries=0\r\nthreads=26\r\n"); // nothing listens: every tile fails at once
    setArea("-84.0", "-75.0", "-90", "-74.0", "3");
    EXPECT_NO_THROW(job.run());
    ASSERT_GE(window.log.size(), 2u);
    EXPECT_EQ(window.log[window.log.size() - 2].rfind("Saved 0 new tiles, 0 were already present, ", 0), 0u);
}

// At zoom 20 near 80 degrees a tile row is lower than the scan's step; every
// row between the edges is still met, one after the other.
TEST_F(TileSourceJobTest, RowsNearThePolesFollowEachOtherWithoutGaps)
{
    Watchdog watchdog(std::chrono::seconds(60));
    setArea("80.0006", "10.0", "80.0", "10.0", "20"); // one column, about ten rows
    startServer({}, "tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\n");
    job.run();

    const IniFile project(projectFile());
    const GridEstimate estimate = EstimateGrid(20, 80.0006, 10.0, 80.0, 10.0);
    EXPECT_GE(estimate.rows, 8);
    const long long found = project.readInteger("Pictures", "y", 0);
    EXPECT_EQ(found, estimate.rows);
    EXPECT_EQ(project.readInteger("Pictures", "x", 0), 1);

    std::set<long long> rows;
    for (const RequestRecord& request : server->requests()) {
        long long z = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(request.target.c_str(), "/xyz/%lld/%lld/%lld.jpg", &z, &x, &y), 3) << request.target;
        rows.insert(y);
    }
    ASSERT_EQ(static_cast<long long>(rows.size()), found);
    EXPECT_EQ(*rows.rbegin() - *rows.begin() + 1, found) << "a row was skipped";
    EXPECT_EQ(*rows.begin(), TileAt(20, 80.0006, 10.0).row);
}

// Elsewhere the scan visits exactly the points it always did: the worked
// example's coordinate texts.
TEST_F(TileSourceJobTest, AwayFromThePolesThePointsVisitedAreUnchanged)
{
    startServer({}, "");
    job.run();
    std::set<std::string> lines(window.log.begin() + 2, window.log.begin() + 6);
    const std::string folder = pictures();
    EXPECT_EQ(lines, (std::set<std::string>{"Success download ...." + folder + "1000-1.jpeg(40,-75)",
                                            "Success download ...." + folder + "1000-2.jpeg(40,-74.970699)",
                                            "Success download ...." + folder + "1100-1.jpeg(39.977099,-75)",
                                            "Success download ...." + folder + "1100-2.jpeg(39.977099,-74.970699)"}));
}

} // namespace
} // namespace tessaro::test
