// Whole download jobs against the local tile service with the tile-source
// settings: every URL form, transient faults retried, the rate and thread
// limits, the account and its list of failed tiles; and the zoom range, the
// estimate of the grid and the rows near the poles.
#include "RecordingWindow.h"

#include "Conversions.h"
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
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tessaro::test {
namespace {

// Runs the download command end to end against a local tile service process and checks everything
// it leaves behind: tile files, the project file, the failed and ETag lists, log lines and the
// recorded window calls. Each test fills the fixture's area fields, writes an options file, and
// may start a service with fault options. It then runs the job and compares the save folder
// against a reference run or against the service's own request records. A new service always has
// to be followed by a fresh options file, because the file holds the old service's address. Two
// small socket helpers stand in for the service where the raw request head or proxied traffic must
// be seen.
std::map<std::string, std::string> FilesOf(const std::string& folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    // The error_code overloads make a missing or unreadable folder give an empty or partial map
    // instead of throwing. The loop ends at the first error.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        files[entry->path().filename().string()] = ReadFileBytes(entry->path().string());
    return files;
}

// A log line without the date and time that ends its first and fourth lines.
std::vector<std::string> Comparable(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        // When there is no " at ", npos is passed to substr, which keeps the whole line.
        const std::size_t at = line.find(" at ");
        // Only lines beginning with "Begin " or "Finish " are cut; every other line passes through
        // unchanged, so two runs' logs can be compared line for line.
        out.push_back(line.rfind("Begin ", 0) == 0 || line.rfind("Finish ", 0) == 0 ? line.substr(0, at) : line);
    }
    return out;
}

// Each test gets its own sandbox, options file, window and command. Tests that never start a
// service leave the job pointed at an address where nothing answers.
class TileSourceJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Proxy variables left in the environment, or set by an earlier test, would otherwise
        // route tile requests through a proxy.
        ClearProxyEnvironment();
        // The default area is the worked example, a 2 × 2 grid at zoom 13 according to the
        // estimate test.
        setArea("40.0", "-75.0", "39.95", "-74.95", "13");
    }

    void TearDown() override
    {
        // The service is released before the workers are drained. A drain that still finds workers
        // running fails the test.
        server.reset();
        EXPECT_TRUE(job.drain()) << "workers still running";
    }

    void startServer(const TileServerOptions& options, const std::string& mainLines)
    {
        // The service must exist before the options are written, since writeOptions reads its
        // address.
        server = std::make_unique<TileServerProcess>(options);
        writeOptions(mainLines);
    }

    // `{host}` in the lines stands for the service's address.
    void writeOptions(std::string mainLines)
    {
        // Every "{host}", six characters long, is replaced until none is left. Without a service,
        // the port-1 address stands in its place.
        for (std::size_t at; (at = mainLines.find("{host}")) != std::string::npos;)
            mainLines.replace(at, 6, server ? server->host() : "http://127.0.0.1:1");
        // The file always starts with the [Main] section and its tilehost key. Caller lines are
        // appended as given, so each of them must end in "\r\n".
        WriteFileBytes(optionsFile,
                       "[Main]\r\ntilehost=" + (server ? server->host() : std::string("http://127.0.0.1:1")) + "\r\n" +
                           mainLines);
    }

    void setArea(const std::string& top, const std::string& left, const std::string& bottom, const std::string& right,
                 const std::string& zoom)
    {
        // The fields hold text as a user would type it, so tests can also pass malformed or
        // out-of-range values such as a zoom of "-3".
        window.fields[DownloadField::TopLatitude] = top;
        window.fields[DownloadField::LeftLongitude] = left;
        window.fields[DownloadField::BottomLatitude] = bottom;
        window.fields[DownloadField::RightLongitude] = right;
        window.fields[DownloadField::Zoom] = zoom;
        // The fixed project name "P" is what puts tiles under save/P/ and the project file at
        // save/P.tqp.
        window.fields[DownloadField::ProjectName] = "P";
        window.fields[DownloadField::SavePath] = saveFolder;
    }

    // Message boxes are recorded as calls starting with "message ", followed by the caption and
    // text split by "|".
    std::vector<std::string> messages() const { return window.callsStartingWith("message "); }
    std::string pictures() const { return saveFolder + "/P/"; }
    std::string projectFile() const { return saveFolder + "/P.tqp"; }

    // Declaration order is initialisation order. The sandbox comes first because the two paths are
    // built from it, and the command comes after the window and options path it is given.
    Sandbox sandbox;
    const std::string optionsFile = sandbox.file("Tessaro.ini");
    const std::string saveFolder = sandbox.path() + "/save";
    RecordingWindow window;
    CommandUnderTest job{window, optionsFile};
    // Replacing the service in a test drops the old one's statistics. Counts compared afterwards
    // start again from zero.
    std::unique_ptr<TileServerProcess> server;
};

// --- Every URL form fetches the same tiles -----------------------------------------------

TEST_F(TileSourceJobTest, EveryUrlFormFetchesExactlyTheTilesOfTheOriginalForm)
{
    setArea("40.0", "-75.0", "39.9", "-74.9", "13"); // 3 x 4 tiles
    // Empty option lines leave the default URL form, the "kh?v=14&t=" address seen in the
    // failed-list test. That run is the reference the other forms must match.
    startServer({}, "");
    job.run();
    ASSERT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    const auto tiles = FilesOf(pictures());
    const std::string project = ReadFileBytes(projectFile());
    const std::vector<std::string> log = Comparable(window.log);
    const long requests = server->stats().requests;
    ASSERT_GT(tiles.size(), 6u);
    // In the reference run each tile costs exactly one request. Every other form is held to that
    // same count.
    ASSERT_EQ(static_cast<long>(tiles.size()), requests);

    struct Form {
        const char* tileUrl;
        const char* subdomains;
    } forms[] = {{"{host}/kh?v=14&t={t}", ""},
                 {"{host}/xyz/{z}/{x}/{y}.jpg", ""},
                 {"{host}/tms/{z}/{x}/{-y}.jpg", ""},
                 {"{host}/quadkey/{q}.jpeg", ""},
                 {"{host}/{s}/xyz/{z}/{x}/{y}.jpg", "a,b"},
                 {"{host}/{switch:c,d}/tms/{z}/{x}/{-y}.jpg", ""},
                 {"{host}/tms2/{z-1}/{x}/{-y}.jpg", ""},
                 {"{host}/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=earth&STYLES=&CRS=EPSG:3857&"
                  "BBOX={bbox}&WIDTH=256&HEIGHT=256&FORMAT=image/jpeg",
                  ""},
                 {"{host}/wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=earth&STYLES=&CRS=EPSG:4326&"
                  "BBOX={bbox4326}&WIDTH=256&HEIGHT=256&FORMAT=image/jpeg",
                  ""}};
    // Each form gets an empty save folder, a new service with zeroed counts, and a cleared log and
    // call record. Files, log and counts therefore come from that form's run alone.
    for (const Form& form : forms) {
        SCOPED_TRACE(form.tileUrl);
        std::filesystem::remove_all(saveFolder);
        server = std::make_unique<TileServerProcess>();
        writeOptions(std::string("tileurl=") + form.tileUrl + "\r\nsubdomains=" + form.subdomains + "\r\n");
        window.log.clear();
        window.calls.clear();
        job.run();
        // Names and bytes must match the reference run. The service hands out the same picture for
        // a tile whichever address form asked for it.
        EXPECT_EQ(FilesOf(pictures()), tiles);
        EXPECT_EQ(ReadFileBytes(projectFile()), project);
        // The same lines, the workers' in the order they happened to finish.
        std::vector<std::string> sortedLog = Comparable(window.log), expectedLog = log;
        std::sort(sortedLog.begin(), sortedLog.end());
        std::sort(expectedLog.begin(), expectedLog.end());
        EXPECT_EQ(sortedLog, expectedLog);
        const TileServerStats stats = server->stats();
        EXPECT_EQ(stats.requests, requests);
        // For a subdomain list or a {switch:...} choice, both names must have been used and their
        // counts must add up to all requests. For example, 12 tiles split 7 and 5 passes, but 12
        // and 0 fails.
        if (*form.subdomains || std::string(form.tileUrl).find("switch") != std::string::npos) {
            EXPECT_EQ(stats.subdomains.size(), 2u);
            long bySubdomain = 0;
            for (const auto& [name, count] : stats.subdomains)
                bySubdomain += count;
            EXPECT_EQ(bySubdomain, requests);
        }
    }
}

// A WMS that refuses with an exception document and status 200: every tile
// fails, and the document's words are the reason listed.
TEST_F(TileSourceJobTest, ServiceExceptionIsAFailedTileWithItsWordsAsTheReason)
{
    // Top equal to bottom and left equal to right make a single point, which is one tile saved as
    // 1000-1.jpeg.
    setArea("40.0", "-75.0", "40.0", "-75.0", "13");
    // The requested size of 512 is what the service refuses while still answering with status 200.
    startServer({}, "tileurl={host}/wms?REQUEST=GetMap&CRS=EPSG:3857&BBOX={bbox}&WIDTH=512&HEIGHT=512\r\n");
    job.run();
    // The run ends with the retry hint whenever at least one tile failed.
    EXPECT_EQ(window.log.back(), "Press Download again to fetch only the missing tiles.");
    const std::string listed = ReadFileBytes(saveFolder + "/P.failed");
    // Each failed-list line is the tile path, the address and the reason, separated by tabs and
    // ended by "\r\n".
    EXPECT_NE(listed.find("\tWIDTH and HEIGHT must both be 256\r\n"), std::string::npos) << listed;
    EXPECT_FALSE(FileExists(pictures() + "1000-1.jpeg"));
}

// PNG and WebP tiles are stored as they came, under the names JPEG tiles get.
class OtherPictureTiles : public TileSourceJobTest, public testing::WithParamInterface<const char*> {};

TEST_P(OtherPictureTiles, AreStoredAsReceivedUnderTheUsualNames)
{
    // The JPEG run only supplies the file names that the PNG or WebP run must reproduce.
    startServer({}, "tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\n");
    job.run();
    const auto jpegs = FilesOf(pictures());
    std::filesystem::remove_all(saveFolder);
    server = std::make_unique<TileServerProcess>();
    writeOptions(std::string("tileurl={host}/xyz/{z}/{x}/{y}.") + GetParam() + "\r\n");
    window.log.clear();
    job.run();

    ASSERT_EQ(messages().back(), "message Infomation|All images has been downloaded!");
    const auto tiles = FilesOf(pictures());
    std::vector<std::string> names, jpegNames, stored, sent;
    for (const auto& [name, bytes] : tiles) {
        names.push_back(name);
        stored.push_back(bytes);
    }
    for (const auto& [name, bytes] : jpegs)
        jpegNames.push_back(name);
    EXPECT_EQ(names, jpegNames);
    // Each recorded target is asked of the service again to get the bytes it serves there. Both
    // lists are sorted, so the check ignores which file got which body and the order of requests.
    for (const RequestRecord& request : server->requests())
        sent.push_back(server->get(request.target).body);
    std::sort(stored.begin(), stored.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_TRUE(stored == sent);
    // Every tile counts as new even though the folder was removed, so no stale file is counted as
    // present.
    EXPECT_EQ(window.log.back(),
              "Saved " + std::to_string(tiles.size()) + " new tiles, 0 were already present, 0 failed.");
}

INSTANTIATE_TEST_SUITE_P(Formats, OtherPictureTiles, testing::Values("png", "webp"),
                         [](const testing::TestParamInfo<const char*>& format) { return std::string(format.param); });

// --- Transient failures --------------------------------------------------------------------

class TransientFaults : public TileSourceJobTest, public testing::WithParamInterface<const char*> {};

TEST_P(TransientFaults, AreRetriedUntilEveryTileIsSaved)
{
    // A retry loop that never ends fails the test after 90 seconds instead of hanging the whole
    // suite.
    Watchdog watchdog(std::chrono::seconds(90));
    setArea("40.0", "-75.0", "39.85", "-74.85", "13"); // 4 x 5 tiles
    startServer({0, 0, GetParam()}, "");
    job.run();

    ASSERT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    const IniFile project(projectFile());
    // The grid's size comes from the project file, x columns times y rows. It is the number of
    // tiles the job planned.
    const int tiles = project.readInteger("Pictures", "x", 0) * project.readInteger("Pictures", "y", 0);
    EXPECT_EQ(static_cast<int>(FilesOf(pictures()).size()), tiles);
    int successLines = 0;
    // After the first two lines, every line up to "Total images" must be a success line. The
    // faults must leave no failure line behind, and there must be one success per tile.
    for (std::size_t i = 2; i < window.log.size() && window.log[i].rfind("Total images", 0) != 0; ++i) {
        EXPECT_EQ(window.log[i].rfind("Success download ....", 0), 0u) << window.log[i];
        ++successLines;
    }
    EXPECT_EQ(successLines, tiles);
    EXPECT_EQ(window.log.back(), "Saved " + std::to_string(tiles) + " new tiles, 0 were already present, 0 failed.");
    // The failed list is only written when a tile still failed at the end.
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
    // Four threads make several requests arrive close together, which is what draws the service's
    // refusals.
    startServer({100, 0, "throttle"}, "threads=4\r\n");
    job.run();
    ASSERT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});

    const std::vector<RequestRecord> requests = server->requests();
    const std::size_t tiles = FilesOf(pictures()).size();
    std::size_t throttled = 0;
    // Each 429 must be followed, later in the record, by another request for the same target.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].status != 429) continue;
        ++throttled;
        const auto again = std::find_if(requests.begin() + static_cast<long>(i) + 1, requests.end(),
                                        [&](const RequestRecord& later) { return later.target == requests[i].target; });
        EXPECT_NE(again, requests.end()) << requests[i].target << " was never asked for again";
    }
    EXPECT_GE(throttled, 2u);
    // One successful request per tile plus exactly one extra per refusal. For example, 20 tiles
    // with 3 refusals make 23 requests, so no tile was fetched twice after it was saved.
    EXPECT_EQ(requests.size(), tiles + throttled);
    EXPECT_EQ(window.log.back(), "Saved " + std::to_string(tiles) + " new tiles, 0 were already present, 0 failed.");
}

TEST_F(TileSourceJobTest, FailureThatStaysIsListedAndRetriesAreBounded)
{
    setArea("40.0", "-75.0", "40.0", "-75.0", "13");
    // With retries=1 a tile that keeps failing is asked for at most twice.
    startServer({0, 0, "500"}, "retries=1\r\n");
    job.run();
    // The first request and one retry, a second apart.
    EXPECT_EQ(server->stats().requests, 2);
    EXPECT_EQ(window.log.back(), "Press Download again to fetch only the missing tiles.");
    const std::string listed = ReadFileBytes(saveFolder + "/P.failed");
    // The exact list: one line holding the path, the full address and the status line the service
    // sent.
    EXPECT_EQ(listed, pictures() + "1000-1.jpeg\t" + server->host() +
                          "/kh?v=14&t=tqstqrqrqstsqs\tHTTP/1.1 500 Internal Server Error\r\n");

    // A later run without failures removes the list.
    server = std::make_unique<TileServerProcess>();
    // With empty option lines the new service is reached through the default form again. The one
    // tile is saved, and the now empty list is deleted.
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
    // Binding to port 0 lets the system pick a free port, and getsockname then reads back which
    // one.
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
        // The thread serves a single connection only. A second request from the job would find
        // nobody accepting.
        thread_ = std::thread([this] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            char buffer[4096];
            // Reading stops at the blank line ending the head, or when the peer closes or fails.
            // head_ may then hold less than a full head.
            while (head_.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head_.append(buffer, static_cast<std::size_t>(n));
            }
            // Connection: close with an empty body ends the exchange, so a 404 with retries=0
            // finishes the job's one request.
            const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        });
    }
    // Shutting the listening socket down lets an accept still waiting return with an error, so the
    // join below can finish even when no request came.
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
        // Joining first ensures head_ is read only after the thread has stopped writing it.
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
    // The first case checks the defaults: the built-in user agent and no Referer at all. The
    // second checks that configured values are sent unchanged.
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
        // The options are written directly, pointing tilehost at the listener. retries=0 keeps the
        // job to one request, which the single accept can serve.
        WriteFileBytes(optionsFile, "[Main]\r\ntilehost=" + listener.host() + "\r\nretries=0\r\n" + c.lines);
        job.run();
        const std::string head = listener.head();
        // The head must start with the request line for the default form's address of the one
        // tile.
        EXPECT_EQ(head.rfind("GET /kh?v=14&t=tqstqrqrqstsqs HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_NE(head.find(c.userAgent), std::string::npos) << head;
        // The Accept header is fixed and sent in both cases.
        EXPECT_NE(head.find("Accept: text/html, */*\r\n"), std::string::npos) << head;
        if (*c.referer)
            EXPECT_NE(head.find(c.referer), std::string::npos) << head;
        else
            EXPECT_EQ(head.find("Referer:"), std::string::npos) << head;
    }
}

// --- Proxy ---------------------------------------------------------------------------------

// A forward HTTP proxy on loopback: takes requests for absolute addresses,
// notes them, and passes each on to its origin on a connection of its own.
class ForwardProxy {
public:
    // Binding to port 0 gives a free port. The backlog of 64 leaves room for many workers
    // connecting at once.
    ForwardProxy()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(address.sin_port);
        // Each accepted connection gets its own relay thread. They are all kept so the destructor
        // can join them.
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // Failure, including the one after the destructor's shutdown, ends the acceptor.
                if (client < 0) return;
                std::lock_guard<std::mutex> lock(mutex_);
                relays_.emplace_back([this, client] { relay(client); });
            }
        });
    }

    // The acceptor is joined before the relays so the vector cannot grow while it is being walked.
    ~ForwardProxy()
    {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (std::thread& relay : relays_)
            relay.join();
        ::close(listener_);
    }

    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The request lines' targets, as the client sent them.
    std::vector<std::string> targets() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }

private:
    // Reads one request head, rewrites its absolute address into an origin request, then copies
    // the origin's whole answer back until the origin closes.
    void relay(int client)
    {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t blank = head.find(' '), second = head.find(' ', blank + 1);
        const std::string prefix = "http://127.0.0.1:";
        // Only absolute loopback targets are relayed. Anything else gets its connection closed
        // without an answer.
        if (second != std::string::npos && head.compare(blank + 1, prefix.size(), prefix) == 0) {
            const std::string target = head.substr(blank + 1, second - blank - 1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                targets_.push_back(target);
            }
            const std::size_t path = target.find('/', prefix.size());
            const int port = std::stoi(target.substr(prefix.size(), path - prefix.size()));
            // The request line keeps the method and version but uses the path alone, ending in
            // "\r\n".
            std::string request =
                head.substr(0, blank + 1) + target.substr(path) + head.substr(second, head.find("\r\n") - second + 2);
            std::istringstream lines(head.substr(head.find("\r\n") + 2));
            // getline strips the "\n" but leaves the "\r", so the blank line reads as "\r" and
            // appending "\n" restores CRLF.
            for (std::string line; std::getline(lines, line) && line != "\r";) {
                std::string name = line.substr(0, line.find(':'));
                std::transform(name.begin(), name.end(), name.begin(), ::tolower);
                // Connection headers are dropped because a single Connection: close is added
                // below.
                if (name != "connection" && name != "proxy-connection") request += line + "\n";
            }
            // Connection: close makes the origin close after its answer, which is what ends the
            // copy loop below.
            request += "Connection: close\r\n\r\n";
            const int origin = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            if (::connect(origin, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(origin, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
                // Bytes are passed through untouched. The copy stops when the origin closes or a
                // send to the client falls short.
                for (ssize_t n; (n = ::recv(origin, buffer, sizeof buffer, 0)) > 0;)
                    if (::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
            }
            ::close(origin);
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    // mutable lets the const targets() lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> targets_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

// Through the `proxy` key, or with the key empty through the variables that
// curl users set: every tile request goes through the proxy.
class ProxiedDownload : public TileSourceJobTest, public testing::WithParamInterface<bool> {};

TEST_P(ProxiedDownload, SendsEveryRequestThroughTheProxy)
{
    // true sets http_proxy and leaves the proxy key out; false uses the key.
    const bool fromEnvironment = GetParam();
    ForwardProxy proxy;
    if (fromEnvironment) ::setenv("http_proxy", proxy.address().c_str(), 1);
    startServer({}, fromEnvironment ? "tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\n"
                                    : "tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\nproxy=" + proxy.address() + "\r\n");
    job.run();
    // The variable is cleared right after the run so it cannot reach later tests.
    ClearProxyEnvironment();

    ASSERT_EQ(messages(), std::vector<std::string>{"message Infomation|All images has been downloaded!"});
    const long tiles = static_cast<long>(FilesOf(pictures()).size());
    EXPECT_GT(tiles, 1);
    // Each tile went to the service once, and the proxy saw exactly that many requests.
    EXPECT_EQ(server->stats().requests, tiles);
    const std::vector<std::string> seen = proxy.targets();
    ASSERT_EQ(static_cast<long>(seen.size()), tiles);
    std::set<std::string> asked;
    for (const RequestRecord& request : server->requests())
        asked.insert(server->host() + request.target);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), asked);
}

INSTANTIATE_TEST_SUITE_P(Ways, ProxiedDownload, testing::Bool(), [](const testing::TestParamInfo<bool>& way) {
    return std::string(way.param ? "FromTheEnvironment" : "FromTheProxyKey");
});

// --- Refreshing old tiles ---------------------------------------------------------------------

class RefreshTest : public TileSourceJobTest {
protected:
    // Every tile file's time set `days` days back, but those named in `fresh`.
    void age(int days, const std::set<std::string>& fresh = {})
    {
        // For example, days = 40 sets each file 960 hours back.
        const auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * days);
        for (const auto& [name, bytes] : FilesOf(pictures()))
            if (!fresh.count(name)) std::filesystem::last_write_time(pictures() + name, then);
    }

    bool renewed(const std::string& name) const
    {
        // Anything touched within the last hour counts as renewed, since the test runs far faster
        // than that.
        return std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(pictures() + name) <
               std::chrono::hours(1);
    }
};

// Only tiles older than the age are asked for, on condition; the one that
// changed is replaced, the others keep their bytes and get a new time; the
// ETags then make the changed tile's next check come back unchanged.
TEST_F(RefreshTest, AsksAgainOnlyForOldTilesAndCountsEach)
{
    // A 3 × 4 area, which makes 12 tiles.
    setArea("40.0", "-75.0", "39.9", "-74.9", "13");
    startServer({}, "tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\n");
    job.run();
    const auto before = FilesOf(pictures());
    const long tiles = static_cast<long>(before.size());
    ASSERT_GT(tiles, 6);
    const TileIndex corner = TileAt(13, 40.0, -75.0);
    // The service built with this z/x/y path changes that one tile; the corner at 40,-75 is the
    // file 1000-1.jpeg.
    const std::string changedTile = "13/" + std::to_string(corner.column) + "/" + std::to_string(corner.row);
    const std::set<std::string> fresh = {"1000-2.jpeg", "1100-3.jpeg"};
    // The two fresh tiles stay younger than refreshdays=30. Only the other ten are old enough to
    // be checked.
    age(40, fresh);

    server = std::make_unique<TileServerProcess>(TileServerOptions{}, std::vector<std::string>{changedTile});
    writeOptions("tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\nrefreshdays=30\r\n");
    job.run();

    EXPECT_TRUE(!FileExists(saveFolder + "/P.failed")) << ReadFileBytes(saveFolder + "/P.failed");
    // For 12 tiles: 2 present and not asked, 1 refreshed, 12 − 3 = 9 unchanged, and 12 − 2 = 10
    // requests.
    EXPECT_EQ(window.log.back(), "Saved 0 new tiles, 2 were already present, 0 failed, 1 refreshed, " +
                                     std::to_string(tiles - 3) + " unchanged.");
    EXPECT_EQ(server->stats().requests, tiles - 2);
    const auto after = FilesOf(pictures());
    const std::string newPicture = server->get("/xyz/" + changedTile + ".jpg").body;
    for (const auto& [name, bytes] : after) {
        if (name == "1000-1.jpeg") {
            EXPECT_TRUE(bytes == newPicture);
            EXPECT_FALSE(bytes == before.at(name));
        } else {
            EXPECT_TRUE(bytes == before.at(name)) << name;
        }
        // Even an unchanged tile must get a new time, otherwise it would count as old again on the
        // next run.
        EXPECT_TRUE(renewed(name)) << name;
    }
    const std::string etags = ReadFileBytes(saveFolder + "/P.etags");
    // One ETag line per tile that was asked for, 10 in the example. The changed tile's line holds
    // its name, a tab and a quoted tag.
    EXPECT_EQ(std::count(etags.begin(), etags.end(), '\n'), tiles - 2) << etags;
    EXPECT_NE(etags.find("1000-1.jpeg\t\""), std::string::npos) << etags;

    // Its ETag stored, the changed tile is not fetched again, although its
    // file is older than the service's Last-Modified.
    age(40);
    server = std::make_unique<TileServerProcess>(TileServerOptions{}, std::vector<std::string>{changedTile});
    writeOptions("tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\nrefreshdays=30\r\n");
    job.run();
    EXPECT_EQ(window.log.back(), "Saved 0 new tiles, 0 were already present, 0 failed, 0 refreshed, " +
                                     std::to_string(tiles) + " unchanged.");
    EXPECT_EQ(FilesOf(pictures()), after);

    // Without the option an old tile is a tile on disk, as ever.
    age(40);
    // The same service is kept, so its counter runs on, and the check compares it against its
    // value before the run.
    writeOptions("tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\n");
    const long asked = server->stats().requests;
    job.run();
    // Without refreshdays, existing files are never asked for, however old they are.
    EXPECT_EQ(window.log.back(), "Saved 0 new tiles, " + std::to_string(tiles) + " were already present, 0 failed.");
    EXPECT_EQ(server->stats().requests, asked);
}

// A refresh that fails keeps the old tile and counts as failed.
TEST_F(RefreshTest, FailureKeepsTheOldTile)
{
    setArea("40.0", "-75.0", "40.0", "-75.0", "13");
    startServer({}, "");
    job.run();
    const auto before = FilesOf(pictures());
    age(10);
    // The faulty service makes the one tile's refresh fail.
    server = std::make_unique<TileServerProcess>(TileServerOptions{0, 0, "html", -1});
    writeOptions("refreshdays=5\r\n");
    job.run();
    EXPECT_EQ(FilesOf(pictures()), before);
    // The account is the second-to-last line, just before the retry hint. Refreshed and unchanged
    // only appear in it when refreshing is on.
    EXPECT_EQ(window.log[window.log.size() - 2],
              "Saved 0 new tiles, 0 were already present, 1 failed, 0 refreshed, 0 unchanged.");
    // A failed refresh leaves the file's old time, so the next run checks it again.
    EXPECT_FALSE(renewed("1000-1.jpeg"));
}

// --- Politeness: rate and threads -------------------------------------------------------------

TEST_F(TileSourceJobTest, ThreadsBoundTheRequestsOpenAtOnce)
{
    setArea("40.0", "-75.0", "40.0", "-74.7", "16"); // one row of about 55 tiles
    // With threads=4, at most four requests may be open at the service at any moment.
    startServer({100, 0, ""}, "threads=4\r\n");
    job.run();
    const TileServerStats stats = server->stats();
    EXPECT_GT(stats.requests, 50);
    // The peak must reach exactly 4: the limit is used in full and never exceeded.
    EXPECT_EQ(stats.maxOpen, 4);
    // The panel reports the same limit and never shows a fifth thread.
    EXPECT_FALSE(window.callsStartingWith("panel1 Total thread:4").empty());
    EXPECT_TRUE(window.callsStartingWith("panel1 Total thread:5").empty());
}

// --- Stop ----------------------------------------------------------------------------------

TEST_F(TileSourceJobTest, StopOnASilentServiceGivesTheAccountAtOnce)
{
    Watchdog watchdog(std::chrono::seconds(60));
    setArea("40.0", "-75.0", "40.0", "-74.83", "16");
    // The service never answers, so every worker stays blocked on its request.
    startServer({0, 0, "hang"}, "");
    // The stop button is clicked once the panel reports 26 threads, so 26 tiles are hanging when
    // the stop arrives.
    window.clickAfter([](const std::string& call) { return call.rfind("panel1 Total thread:26", 0) == 0; });
    job.run();

    // The account, the stopped tiles in it, then the box and nothing after.
    const auto box = std::find(window.calls.begin(), window.calls.end(), "message Info|Downloading has been stopped");
    // At least two calls must come before the box, so both lines checked below exist.
    ASSERT_GE(box - window.calls.begin(), 2);
    EXPECT_EQ((box - 2)->rfind("log Saved 0 new tiles, 0 were already present, 0 failed, 26 stopped, ", 0), 0u)
        << *(box - 2);
    EXPECT_EQ(*(box - 1), "log Press Download again to fetch only the missing tiles.");
    // After the box only the caption reset and the zero thread count follow, and no worker writes
    // anything later.
    EXPECT_EQ(std::vector<std::string>(box + 1, window.calls.end()),
              (std::vector<std::string>{"caption &Download", "panel1 Total thread: 0"}));
    const std::string listed = ReadFileBytes(saveFolder + "/P.failed");
    // Each of the 26 hanging tiles is listed once, with "stopped" as its reason.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 26);
    EXPECT_NE(listed.find("\tstopped\r\n"), std::string::npos);
}

// --- Zoom range, estimate, rows near the poles ------------------------------------------------

TEST_F(TileSourceJobTest, ZoomOutsideOneToTwentyIsRefusedBeforeTheProjectIsWritten)
{
    // The values just outside each end of 1 to 20, plus one far above and one negative.
    for (const char* zoom : {"0", "21", "25", "-3"}) {
        SCOPED_TRACE(zoom);
        window.calls.clear();
        window.fields[DownloadField::Zoom] = zoom;
        job.run();
        EXPECT_EQ(messages(), std::vector<std::string>{"message Warnning|Zoom scale must be between 1 and 20"});
        EXPECT_EQ(window.caption, "&Download");
        // The panel is cleared, and the run ends before any project file is written.
        EXPECT_EQ(window.calls.back(), "panel1 ");
        EXPECT_FALSE(FileExists(projectFile()));
    }
    // Refused with the other checks, before anything is made.
    EXPECT_FALSE(std::filesystem::exists(pictures()));
}

TEST_F(TileSourceJobTest, ConfirmationAboveTheLimitAsksBeforeAnythingIsWritten)
{
    // A limit of 3 with a 4-tile area must ask first. The answer "no" must then stop everything.
    writeOptions("confirmtiles=3\r\n");
    window.answer = false;
    job.run();
    const GridEstimate estimate = EstimateGrid(13, 40.0, -75.0, 39.95, -74.95);
    EXPECT_EQ(window.callsStartingWith("ask "),
              std::vector<std::string>{"ask Confirm|This area holds about 4 tiles (about 0.0 GB at 20 KB a tile). "
                                       "Download them?"});
    EXPECT_EQ(estimate.tiles(), 4);
    EXPECT_TRUE(messages().empty());
    // Declining leaves not even the save folder behind.
    EXPECT_FALSE(std::filesystem::exists(saveFolder));
    EXPECT_EQ(window.caption, "&Download");
    ASSERT_FALSE(window.progress.empty());
    // The progress panel's first estimate gives the count and the columns × rows it came from.
    EXPECT_EQ(window.progress.front().estimate, "About 4 tiles (2 \u00d7 2)");
    EXPECT_FALSE(window.progress.back().running);

    // At the limit: no question.
    window.calls.clear();
    // A limit equal to the count does not ask. The declining answer is never consulted, and the
    // project is written.
    writeOptions("confirmtiles=4\r\n");
    job.run();
    EXPECT_TRUE(window.callsStartingWith("ask ").empty());
    EXPECT_TRUE(FileExists(projectFile()));
}

// An area in degrees and a zoom. The name becomes the case's test name.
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
    // kStep is the scan's step in degrees, as stated at the test below.
    constexpr double kStep = 0.0001;
    // 2 to the power of zoom tiles fit across one axis of the world.
    const double tiles = std::ldexp(1.0, zoom);
    if (rightEdge) {
        // A column border near 75 W, found from the column of a point.
        const long long column = TileAt(zoom, 40.0, -75.0).column + 1;
        // A column's west edge in longitude. For example, column 2390 at zoom 13 gives 2390 / 8192
        // × 360 − 180 = −74.970703125.
        const double border = column / tiles * 360.0 - 180.0;
        // The edge points run from 2.3 steps west of the border to half a step east of it. Top and
        // bottom are equal, making a single row.
        return {name, 40.0, border - 2.3 * kStep, 40.0, border + 0.5 * kStep, zoom};
    }
    // A row border near 40 N: the latitude where the Mercator y crosses it.
    const long long row = TileAt(zoom, 40.0, -75.0).row + 1;
    // Mercator y runs from 0.5 at the top row's edge down to −0.5. Row 2^(zoom−1) gives y = 0.
    const double y = 0.5 - row / tiles;
    // The inverse Mercator latitude, which is 0 for y = 0. It falls as the row number grows, so
    // higher rows lie farther south.
    const double border = std::atan(std::sinh(2.0 * M_PI * y)) * 180.0 / M_PI;
    // The top edge is 2.3 steps north of the border and the bottom edge half a step south of it,
    // with one column.
    return {name, border + 2.3 * kStep, -75.0, border - 0.5 * kStep, -75.0, zoom};
}

// The estimate is the scan's grid, also where an edge lies less than a scan
// step (0.0001 degree) past a tile border.
TEST_P(EstimateAgainstScan, GivesTheGridTheScanFinds)
{
    const EstimateCase& c = GetParam();
    writeOptions("retries=0\r\nthreads=26\r\n"); // nothing listens: every tile fails at once
    // Coordinates pass through FloatToStr so the fields hold the text the job would parse from the
    // window.
    setArea(FloatToStr(c.top), FloatToStr(c.left), FloatToStr(c.bottom), FloatToStr(c.right), std::to_string(c.zoom));
    job.run();
    const IniFile project(projectFile());
    const long long columns = project.readInteger("Pictures", "x", -1);
    const long long rows = project.readInteger("Pictures", "y", -1);
    const GridEstimate estimate = EstimateGrid(c.zoom, c.top, c.left, c.bottom, c.right);
    // The grid the job scanned and wrote to the project must equal the estimate in both
    // directions.
    EXPECT_EQ(columns, estimate.columns);
    EXPECT_EQ(rows, estimate.rows);
    ASSERT_GE(window.log.size(), 2u);
    // The account is second to last. Since every tile failed, its failed count is the number of
    // tiles the scan visited, columns times rows.
    EXPECT_EQ(window.log[window.log.size() - 2],
              "Saved 0 new tiles, 0 were already present, " + std::to_string(columns * rows) + " failed.");
}

// The cases cover both hemispheres, both sides of Greenwich and the equator, the Arctic, a deep
// and a coarse zoom, and the border cases at zooms 17, 19 and 20.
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
    // The bottom edge is exactly −90 at zoom 3.
    setArea("-84.0", "-75.0", "-90", "-74.0", "3");
    EXPECT_NO_THROW(job.run());
    ASSERT_GE(window.log.size(), 2u);
    // Reaching the account line shows the scan ended normally. The counts are not checked here.
    EXPECT_EQ(window.log[window.log.size() - 2].rfind("Saved 0 new tiles, 0 were already present, ", 0), 0u);
}

// At zoom 20 near 80 degrees a tile row is lower than the scan's step; every
// row between the edges is still met, one after the other.
TEST_F(TileSourceJobTest, RowsNearThePolesFollowEachOtherWithoutGaps)
{
    Watchdog watchdog(std::chrono::seconds(60));
    // The top edge lies 0.0006 degree north of the bottom edge along one longitude.
    setArea("80.0006", "10.0", "80.0", "10.0", "20"); // one column, about ten rows
    startServer({}, "tileurl={host}/xyz/{z}/{x}/{y}.jpg\r\n");
    job.run();

    const IniFile project(projectFile());
    const GridEstimate estimate = EstimateGrid(20, 80.0006, 10.0, 80.0, 10.0);
    // The estimate must find several rows, or the check for gaps would prove little.
    EXPECT_GE(estimate.rows, 8);
    const long long found = project.readInteger("Pictures", "y", 0);
    EXPECT_EQ(found, estimate.rows);
    EXPECT_EQ(project.readInteger("Pictures", "x", 0), 1);

    std::set<long long> rows;
    for (const RequestRecord& request : server->requests()) {
        long long z = 0, x = 0, y = 0;
        // Each request's row is read from its /xyz/z/x/y.jpg target, and a target that fails to
        // parse fails the test.
        ASSERT_EQ(std::sscanf(request.target.c_str(), "/xyz/%lld/%lld/%lld.jpg", &z, &x, &y), 3) << request.target;
        rows.insert(y);
    }
    ASSERT_EQ(static_cast<long long>(rows.size()), found);
    // The rows are contiguous when the largest minus the smallest plus one equals their count.
    EXPECT_EQ(*rows.rbegin() - *rows.begin() + 1, found) << "a row was skipped";
    // The smallest row number is the northern edge, where the scan starts.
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
    // Each line ends with the point the scan visited for that tile, as the job prints it.
    EXPECT_EQ(lines, (std::set<std::string>{"Success download ...." + folder + "1000-1.jpeg(40,-75)",
                                            "Success download ...." + folder + "1000-2.jpeg(40,-74.970699)",
                                            "Success download ...." + folder + "1100-1.jpeg(39.977099,-75)",
                                            "Success download ...." + folder + "1100-2.jpeg(39.977099,-74.970699)"}));
}

} // namespace
} // namespace tessaro::test
