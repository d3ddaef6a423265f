// tileserver: a local stand-in for the satellite tile service.
//
//   tileserver PORT [--latency MS] [--connect-delay MS] [--fault MODE]
//              [--redirects N] [--picture FILE]
//
// Listens on 127.0.0.1:PORT (0 picks a free port) and prints one line
// "listening on 127.0.0.1:<port>" once it accepts connections. Then:
//   GET /kh?v=14&t=<key>  a 256 x 256 JPEG of the tile (or the fault below)
//   GET /stats            "requests N", "open N", "max_open N", "connections N"
//                         lines: tile requests so far, tile requests being
//                         answered now and at most at once, connections accepted
//
// --latency MS        each tile request is answered MS milliseconds late
// --connect-delay MS  each new connection waits MS milliseconds before its
//                     first request is read, like the round trips of a real
//                     connection set-up; kept-alive connections pay it once
// --fault MODE        what every tile request gets instead of its tile:
//     404          "HTTP/1.1 404 Not Found" (with an html body)
//     404-reason   "HTTP/1.1 404 Nothing Here"
//     404-http10   "HTTP/1.0 404 Not Found"
//     500          "HTTP/1.1 500 Internal Server Error"
//     html         200 with a body beginning "<html"
//     doctype      200 with a body beginning "<!DOCTYPE"
//     truncated    200 with the tile's JPEG stream cut short
//     empty        200 with an empty body
//     tiny         200 with the four bytes FF D8 FF D9
//     redirect     the tile after a chain of --redirects N (default 3) redirects
//     hang         the request is read and never answered; it counts as open
//                  until the client closes the connection
// --picture FILE      the equirectangular Earth to cut tiles from
// --until-stdin-closes
//                     end when standard input reaches its end, so that a
//                     service started by a test ends with the test program
//                     however that ends
#include "EarthImagery.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

using namespace tessaro::tools;

enum class Fault {
    None,
    NotFound,
    NotFoundOtherReason,
    NotFoundHttp10,
    ServerError,
    Html,
    Doctype,
    Truncated,
    Empty,
    Tiny,
    Huge,
    Redirect,
    Hang
};

const std::map<std::string, Fault> kFaultNames = {
    {"none", Fault::None},
    {"404", Fault::NotFound},
    {"404-reason", Fault::NotFoundOtherReason},
    {"404-http10", Fault::NotFoundHttp10},
    {"500", Fault::ServerError},
    {"html", Fault::Html},
    {"doctype", Fault::Doctype},
    {"truncated", Fault::Truncated},
    {"empty", Fault::Empty},
    {"tiny", Fault::Tiny},
    {"huge", Fault::Huge},
    {"redirect", Fault::Redirect},
    {"hang", Fault::Hang},
};

struct Options {
    int port = -1;
    int latencyMs = 0;
    int connectDelayMs = 0;
    Fault fault = Fault::None;
    int redirects = 3;
    std::string picture = TESSARO_EARTH_PICTURE;
    bool untilStdinCloses = false;
};

[[noreturn]] void Usage(const std::string& problem)
{
    std::cerr << "tileserver: " << problem << "\n"
              << "usage: tileserver PORT [--latency MS] [--connect-delay MS] [--fault MODE] [--redirects N]"
                 " [--picture FILE] [--until-stdin-closes]\n"
              << "modes:";
    for (const auto& [name, fault] : kFaultNames)
        std::cerr << ' ' << name;
    std::cerr << '\n';
    std::exit(2);
}

int NonNegative(const std::string& text, const std::string& what)
{
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0) return value;
    } catch (const std::exception&) {
    }
    Usage(what + " must be a whole number of at least 0, not '" + text + "'");
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: tileserver PORT [--latency MS] [--connect-delay MS] [--fault MODE] [--redirects N]"
                         " [--picture FILE] [--until-stdin-closes]\n"
                         "Serves /kh?v=14&t=<key> on 127.0.0.1:PORT (0: a free port) and counts at /stats.\n";
            std::exit(0);
        } else if (arg == "--latency") {
            options.latencyMs = NonNegative(value(), arg);
        } else if (arg == "--connect-delay") {
            options.connectDelayMs = NonNegative(value(), arg);
        } else if (arg == "--redirects") {
            options.redirects = NonNegative(value(), arg);
        } else if (arg == "--until-stdin-closes") {
            options.untilStdinCloses = true;
        } else if (arg == "--picture") {
            options.picture = value();
        } else if (arg == "--fault") {
            const std::string name = value();
            const auto found = kFaultNames.find(name);
            if (found == kFaultNames.end()) Usage("unknown fault mode '" + name + "'");
            options.fault = found->second;
        } else if (options.port < 0 && !arg.empty() && arg[0] != '-') {
            options.port = NonNegative(arg, "PORT");
            if (options.port > 65535) Usage("PORT must be at most 65535");
        } else {
            Usage("unexpected argument '" + arg + "'");
        }
    }
    if (options.port < 0) Usage("PORT is missing");
    return options;
}

// What the tests read back through /stats.
struct Stats {
    std::atomic<long> requests{0};
    std::atomic<long> open{0};
    std::atomic<long> maxOpen{0};
    std::atomic<long> connections{0};

    std::string text() const
    {
        std::ostringstream out;
        out << "requests " << requests << "\nopen " << open << "\nmax_open " << maxOpen << "\nconnections "
            << connections << "\n";
        return out.str();
    }
};

// Counts one tile request from the moment it has been read until its answer
// has been handed to the connection.
class OpenRequest {
public:
    explicit OpenRequest(Stats& stats) : stats_(stats)
    {
        ++stats_.requests;
        const long now = ++stats_.open;
        long seen = stats_.maxOpen.load();
        while (now > seen && !stats_.maxOpen.compare_exchange_weak(seen, now)) {
        }
    }
    ~OpenRequest() { --stats_.open; }
    OpenRequest(const OpenRequest&) = delete;
    OpenRequest& operator=(const OpenRequest&) = delete;

private:
    Stats& stats_;
};

void SleepMs(int ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Encoded tiles by key: the benchmarks ask for the same area again and again,
// and encoding should not be what they measure.
class TileCache {
public:
    explicit TileCache(const EarthImagery& imagery) : imagery_(imagery) {}

    std::string get(const std::string& key, const TileAddress& tile)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = tiles_.find(key);
            if (found != tiles_.end()) return found->second;
        }
        std::string jpeg = imagery_.tileJpeg(tile);
        std::lock_guard<std::mutex> lock(mutex_);
        if (tiles_.size() >= kMaxTiles) tiles_.clear();
        tiles_.emplace(key, jpeg);
        return jpeg;
    }

private:
    static constexpr std::size_t kMaxTiles = 16384;
    const EarthImagery& imagery_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> tiles_;
};

// The body that a fault mode answers with status 200, or the tile itself.
std::string TileBody(Fault fault, const std::string& jpeg)
{
    switch (fault) {
    case Fault::Html:
        return "<html><head><title>Sorry</title></head><body>We're sorry...</body></html>";
    case Fault::Doctype:
        return "<!DOCTYPE html><html><body>Not a tile</body></html>";
    case Fault::Truncated: {
        std::string cut = jpeg.substr(0, jpeg.size() / 2);
        while (cut.size() >= 2 && cut.compare(cut.size() - 2, 2, "\xFF\xD9") == 0)
            cut.pop_back();
        return cut;
    }
    case Fault::Empty:
        return std::string();
    case Fault::Tiny:
        return std::string("\xFF\xD8\xFF\xD9", 4);
    case Fault::Huge: {
        // The tile padded to 5 MB inside a comment segment run: a well-formed
        // stream far larger than any tile.
        std::string big = jpeg.substr(0, jpeg.size() - 2);
        big.append((5u << 20) - jpeg.size(), '\0');
        return big + "\xFF\xD9";
    }
    default:
        return jpeg;
    }
}

// cpp-httplib with two things it does not do by default: a listen backlog
// that takes a whole burst of simultaneous connects (the library's 5 makes
// the 26 workers of a download wait for SYN retries), and one thread per
// connection, so that kept-alive or hanging connections never queue others.
class HttpTileServer : public httplib::Server {
public:
    HttpTileServer(Stats& stats, int connectDelayMs)
    {
        new_task_queue = [&stats, connectDelayMs] { return new ThreadPerConnection(stats, connectDelayMs); };
        // Without it an answer on a kept-alive connection waits for the
        // client's delayed acknowledgement, about 40 ms.
        set_tcp_nodelay(true);
        set_keep_alive_max_count(1000000);
        set_keep_alive_timeout(30);
        set_read_timeout(30);
    }

    void raiseBacklog(int backlog) { ::listen(svr_sock_, backlog); }

private:
    class ThreadPerConnection : public httplib::TaskQueue {
    public:
        ThreadPerConnection(Stats& stats, int connectDelayMs) : stats_(stats), connectDelayMs_(connectDelayMs) {}

        void enqueue(std::function<void()> fn) override
        {
            ++stats_.connections;
            std::thread([fn = std::move(fn), delay = connectDelayMs_] {
                SleepMs(delay);
                fn();
            }).detach();
        }
        void shutdown() override {}

    private:
        Stats& stats_;
        int connectDelayMs_;
    };
};

int ServeWithHttplib(const Options& options, TileCache& cache, Stats& stats)
{
    HttpTileServer server(stats, options.connectDelayMs);

    auto answerTile = [&](const std::string& key, httplib::Response& res) {
        TileAddress tile;
        if (!ParseTileKey(key, tile)) {
            res.status = 400;
            res.set_content("bad tile key\n", "text/plain");
            return;
        }
        switch (options.fault) {
        case Fault::NotFound:
            res.status = 404;
            res.set_content("<html><body>No such tile</body></html>", "text/html");
            return;
        case Fault::ServerError:
            res.status = 500;
            res.set_content("<html><body>Oops</body></html>", "text/html");
            return;
        default:
            break;
        }
        const std::string body = TileBody(options.fault, cache.get(key, tile));
        const bool html = !body.empty() && body[0] == '<';
        res.set_content(body, html ? "text/html" : "image/jpeg");
    };

    server.Get("/kh", [&](const httplib::Request& req, httplib::Response& res) {
        OpenRequest open(stats);
        SleepMs(options.latencyMs);
        const std::string key = req.get_param_value("t");
        if (options.fault == Fault::Redirect && options.redirects > 0) {
            res.set_redirect("/hop/1?t=" + key, 302);
            return;
        }
        answerTile(key, res);
    });
    server.Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        OpenRequest open(stats);
        const int hop = std::atoi(req.matches[1].str().c_str());
        const std::string key = req.get_param_value("t");
        if (hop < options.redirects) {
            res.set_redirect("/hop/" + std::to_string(hop + 1) + "?t=" + key, 302);
            return;
        }
        answerTile(key, res);
    });
    server.Get("/stats",
               [&](const httplib::Request&, httplib::Response& res) { res.set_content(stats.text(), "text/plain"); });

    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "tileserver: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    server.raiseBacklog(SOMAXCONN);
    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}

// --- Raw answers ------------------------------------------------------------
// Status lines that cpp-httplib cannot write (another reason phrase, an
// HTTP/1.0 version) are answered here on plain sockets, one request per
// connection; so is the request never answered, which stays counted as open
// only until the client gives up on it.

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The request line's target, once the whole request head has arrived.
bool ReadRequestTarget(int fd, std::string& target)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > 65536) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t firstBlank = head.find(' ');
    const std::size_t secondBlank = head.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos) return false;
    target = head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    return true;
}

void AnswerRaw(int fd, const Options& options, Stats& stats)
{
    SleepMs(options.connectDelayMs);
    std::string target;
    if (!ReadRequestTarget(fd, target)) return;
    std::string statusLine = "HTTP/1.1 200 OK", body, type = "text/plain";
    if (target == "/stats") {
        body = stats.text();
    } else if (options.fault == Fault::Hang) {
        OpenRequest open(stats);
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        return;
    } else {
        OpenRequest open(stats);
        SleepMs(options.latencyMs);
        statusLine = options.fault == Fault::NotFoundHttp10 ? "HTTP/1.0 404 Not Found" : "HTTP/1.1 404 Nothing Here";
        body = "<html><body>No such tile</body></html>";
        type = "text/html";
    }
    SendAll(fd, statusLine + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
}

int ServeRaw(const Options& options, Stats& stats)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::cerr << "tileserver: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::cout << "listening on 127.0.0.1:" << ntohs(address.sin_port) << std::endl;
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ++stats.connections;
        std::thread([fd, &options, &stats] {
            AnswerRaw(fd, options, stats);
            ::shutdown(fd, SHUT_WR);
            ::close(fd);
        }).detach();
    }
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    // A client that hangs up mid-answer must not end the service.
    ::signal(SIGPIPE, SIG_IGN);

    if (options.untilStdinCloses) {
        std::thread([] {
            char buffer[256];
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            std::_Exit(0);
        }).detach();
    }

    Stats stats;
    if (options.fault == Fault::NotFoundOtherReason || options.fault == Fault::NotFoundHttp10 ||
        options.fault == Fault::Hang)
        return ServeRaw(options, stats);

    const EarthImagery imagery(options.picture);
    if (!imagery.fromPicture())
        std::cerr << "tileserver: cannot read " << options.picture << ", serving a generated globe instead\n";
    TileCache cache(imagery);
    return ServeWithHttplib(options, cache, stats);
}
