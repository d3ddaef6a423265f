// tileserver: a local stand-in for the satellite tile service.
//
//   tileserver PORT [--latency MS] [--connect-delay MS] [--fault MODE]
//              [--redirects N] [--changed Z/X/Y] [--picture FILE] [--until-stdin-closes]
//
// Listens on 127.0.0.1:PORT (0 picks a free port) and prints one line
// "listening on 127.0.0.1:<port>" once it accepts connections. Then:
//   GET /kh?v=14&t=<key>  a 256 x 256 JPEG of the tile (or the fault below);
//                         the key is "t" and one of "qrts" per level
//   GET /xyz/Z/X/Y.jpg    the same tile by column X from the west and row Y
//                         from the north, as web maps count them; .png and
//                         .webp instead of .jpg (in every Z/X/Y form) give the
//                         same picture as a PNG or a WebP
//   GET /tms/Z/X/Y.jpg    the same with Y counted from the south
//   GET /tms2/L/X/Y.jpg   the /tms/ form with its levels counted from a level 0
//                         two tiles wide, as some TMS services count them:
//                         level L is zoom L + 1
//   GET /quadkey/Q.jpeg   the same by the key's letters as digits (q 0, r 1,
//                         t 2, s 3), without the leading "t"
//   GET /wms?REQUEST=GetMap&CRS=EPSG:3857&BBOX=minx,miny,maxx,maxy&WIDTH=256&HEIGHT=256
//                         the tile whose bounds BBOX gives (CRS EPSG:4326:
//                         minlat,minlon,maxlat,maxlon in degrees); SRS for
//                         CRS is as good; FORMAT image/png or image/webp for
//                         the other pictures. Anything but one tile's bounds gets
//                         a ServiceExceptionReport document with status 200
//   GET /wmts/rest/.../M/ROW/COL.jpg
//   GET /wmts/kvp?...&TILEMATRIX=M&TILEROW=ROW&TILECOL=COL
//                         the same tile as a WMTS asks for it: the zoom is
//                         the number at the end of the matrix name M ("7",
//                         "07", "EPSG:3857:7"), whatever comes before it
//   GET /<sub>/...        any of these under one more path segment of letters
//                         and digits, so that a map template with sub-domains
//                         ({s}) works on one loopback address
//   A tile address that does not parse, with X or Y beyond 2^Z - 1 or with Z
//   over 30, gets 400. Every form of a tile gets the very same bytes.
//   GET /tilejson.json    a TileJSON document of the service: /xyz/ under the
//                         two prefixes /a/ and /b/, zoom 0 to 18
//   GET /tilejson-tms.json
//                         the same with the "tms" scheme over /tms/
//   GET /wmts/1.0.0/WMTSCapabilities.xml
//                         WMTS capabilities of the service: layer "earth"
//                         (RESTful, matrices "0", "1" ...), "earth-padded"
//                         (RESTful, "00", "01" ..., behind a set in degrees),
//                         "earth-kvp" (KVP only, "EPSG:3857:0" ...) and
//                         "earth-geographic" (only a set in degrees)
//   GET /stats            "requests N", "open N", "max_open N", "connections N"
//                         lines: tile requests so far, tile requests being
//                         answered now and at most at once, connections
//                         accepted; then "sub_<sub> N" for each sub-domain
//                         prefix seen, by name
//   GET /requests         one line per tile request so far, in arrival order:
//                         "<ms since the start> <status sent> <path and query>",
//                         status 0 for a request left without an answer (reset,
//                         hang, or one still being answered)
//
// Tiles show their imagery under a faint grid every 64 pixels and, from zoom
// 6 on, their "z/x/y" in the top left corner (TileOverlay.h).
//
// --latency MS        each tile request is answered MS milliseconds late
// --connect-delay MS  each new connection waits MS milliseconds before its
//                     first request is read, like the round trips of a real
//                     connection set-up; kept-alive connections pay it once
// --fault MODE        what tile requests get instead of their tile, whatever
//                     form asks (a tile is its z/x/y, however addressed):
//     404          "HTTP/1.1 404 Not Found" (with an html body)
//     404-reason   "HTTP/1.1 404 Nothing Here"
//     404-http10   "HTTP/1.0 404 Not Found"
//     500          "HTTP/1.1 500 Internal Server Error"
//     html         200 with a body beginning "<html"
//     doctype      200 with a body beginning "<!DOCTYPE"
//     truncated    200 with the tile's JPEG stream cut short
//     empty        200 with an empty body
//     tiny         200 with the four bytes FF D8 FF D9
//     huge         200 with the tile padded to 5 MB
//     redirect     the tile after a chain of --redirects N (default 3) redirects
//     hang         the request is read and never answered; it counts as open
//                  until the client closes the connection
//     trickle      200 with the tile, sent one byte a second after the head;
//                  it counts as open until the client closes the connection
//     png          200 with a 1 x 1 PNG picture ("image/png"), the blank
//                  answer of many real services
//     flaky        the first request of each tile gets "503 Service
//                  Unavailable" (an html body), later ones the tile
//     throttle     every 10th tile request of the service gets "429 Too Many
//                  Requests" with "Retry-After: 1", the others their tile
//     reset        the first request of each tile: the connection is reset
//                  without a byte of answer; later ones get the tile
//     404-reason, 404-http10, hang, trickle and reset are answered on plain sockets,
//     one request per connection ("Connection: close")
// --changed Z/X/Y     that tile's picture has changed: other bytes, and the
//                     start of the service as its Last-Modified (repeatable)
//
// Every tile answered with 200 (no fault mode) carries an ETag and a
// Last-Modified time; If-None-Match or If-Modified-Since get 304 when the
// tile has not changed since.
// --picture FILE      the equirectangular Earth to cut tiles from
// --until-stdin-closes
//                     end when standard input reaches its end, so that a
//                     service started by a test ends with the test program
//                     however that ends
#include "EarthImagery.h"

// Local
#include "FileIo.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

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
    Hang,
    Trickle,
    Png,
    Flaky,
    Throttle,
    Reset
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
    {"trickle", Fault::Trickle},
    {"png", Fault::Png},
    {"flaky", Fault::Flaky},
    {"throttle", Fault::Throttle},
    {"reset", Fault::Reset},
};

struct Options {
    int port = -1;
    int latencyMs = 0;
    int connectDelayMs = 0;
    Fault fault = Fault::None;
    int redirects = 3;
    // Tiles (zoom, column, row) whose picture has changed since the others
    // were made: their bytes differ and they were last modified at the start.
    std::set<std::tuple<int, long long, long long>> changed;
    std::string picture = TESSARO_EARTH_PICTURE;
    bool untilStdinCloses = false;
};

[[noreturn]] void Usage(const std::string& problem)
{
    std::cerr << "tileserver: " << problem << "\n"
              << "usage: tileserver PORT [--latency MS] [--connect-delay MS] [--fault MODE] [--redirects N]"
                 " [--changed Z/X/Y] [--picture FILE] [--until-stdin-closes]\n"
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
            std::cout
                << "usage: tileserver PORT [--latency MS] [--connect-delay MS] [--fault MODE] [--redirects N]"
                   " [--changed Z/X/Y] [--picture FILE] [--until-stdin-closes]\n"
                   "Serves /kh?v=14&t=<key>, /xyz/Z/X/Y.jpg, /tms/Z/X/Y.jpg, /quadkey/Q.jpeg and WMTS tiles (also\n"
                   "under /<sub>/) on 127.0.0.1:PORT (0: a free port), counts at /stats and lists at /requests;\n"
                   "describes itself at /tilejson.json and /wmts/1.0.0/WMTSCapabilities.xml.\n";
            std::exit(0);
        } else if (arg == "--latency") {
            options.latencyMs = NonNegative(value(), arg);
        } else if (arg == "--connect-delay") {
            options.connectDelayMs = NonNegative(value(), arg);
        } else if (arg == "--redirects") {
            options.redirects = NonNegative(value(), arg);
        } else if (arg == "--changed") {
            const std::string tile = value();
            int zoom = 0;
            long long column = 0, row = 0;
            char end = 0;
            if (std::sscanf(tile.c_str(), "%d/%lld/%lld%c", &zoom, &column, &row, &end) != 3)
                Usage("--changed needs Z/X/Y, not '" + tile + "'");
            options.changed.emplace(zoom, column, row);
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

    void countSubdomain(const std::string& sub)
    {
        std::lock_guard<std::mutex> lock(subdomainMutex_);
        ++subdomains_[sub];
    }

    std::string text() const
    {
        std::ostringstream out;
        out << "requests " << requests << "\nopen " << open << "\nmax_open " << maxOpen << "\nconnections "
            << connections << "\n";
        std::lock_guard<std::mutex> lock(subdomainMutex_);
        for (const auto& [sub, count] : subdomains_)
            out << "sub_" << sub << ' ' << count << '\n';
        return out.str();
    }

private:
    mutable std::mutex subdomainMutex_;
    std::map<std::string, long> subdomains_;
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

// Every tile request in arrival order, for tests that check what a client
// asked and what it was told. A line takes its place when the request
// arrives, so the order is that of arrival whatever the answering threads do.
class RequestLog {
public:
    std::size_t arrived(const std::string& target)
    {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({static_cast<long long>(ms), 0, target});
        return entries_.size() - 1;
    }

    void answered(std::size_t entry, int status)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[entry].status = status;
    }

    std::string text() const
    {
        std::ostringstream out;
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Entry& entry : entries_)
            out << entry.ms << ' ' << entry.status << ' ' << entry.target << '\n';
        return out.str();
    }

private:
    struct Entry {
        long long ms;
        int status;
        std::string target;
    };
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

void SleepMs(int ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Encoded tiles by address: the benchmarks ask for the same area again and
// again, and encoding should not be what they measure. One entry serves every
// form of the address.
class TileCache {
public:
    explicit TileCache(const EarthImagery& imagery) : imagery_(imagery) {}

    std::string get(const TileAddress& tile, EarthImagery::TilePicture kind)
    {
        const std::string key = TileKey(tile) + static_cast<char>('0' + static_cast<int>(kind));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = tiles_.find(key);
            if (found != tiles_.end()) return found->second;
        }
        std::string picture = imagery_.tilePicture(tile, kind);
        std::lock_guard<std::mutex> lock(mutex_);
        if (tiles_.size() >= kMaxTiles) tiles_.clear();
        tiles_.emplace(key, picture);
        return picture;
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
    case Fault::Png:
        return std::string(
            "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
            "\x00\x00\x00\x90\x77\x53\xDE\x00\x00\x00\x0C\x49\x44\x41\x54\x78\x9C\x63\xF8\xFF\xFF\x3F\x00\x05\xFE\x02"
            "\xFE\x0D\xEF\x46\xB8\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
            69);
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

// Modes whose answers cpp-httplib cannot give: another reason phrase, an
// HTTP/1.0 status line, no answer at all, a reset connection.
bool NeedsPlainSockets(Fault fault)
{
    return fault == Fault::NotFoundOtherReason || fault == Fault::NotFoundHttp10 || fault == Fault::Hang ||
           fault == Fault::Trickle || fault == Fault::Reset;
}

// Modes that never send a tile do without decoding the picture of the Earth.
bool ServesTiles(Fault fault)
{
    return fault != Fault::NotFound && fault != Fault::NotFoundOtherReason && fault != Fault::NotFoundHttp10 &&
           fault != Fault::ServerError && fault != Fault::Hang && fault != Fault::Png;
}

// --- Addresses ----------------------------------------------------------------

enum class Form { Kh, Hop, Xyz, Tms, TmsFromTwo, Quadkey, Wms, Wmts };

const std::map<std::string, Form> kFormNames = {
    {"kh", Form::Kh},           {"hop", Form::Hop},         {"xyz", Form::Xyz}, {"tms", Form::Tms},
    {"tms2", Form::TmsFromTwo}, {"quadkey", Form::Quadkey}, {"wms", Form::Wms}, {"wmts", Form::Wmts},
};

// A request for a tile, in whatever form it came.
using Picture = EarthImagery::TilePicture;

struct TileRequest {
    Form form = Form::Kh;
    Picture picture = Picture::Jpeg;
    std::string sub; // the sub-domain prefix, "" without one
    int hop = 0;     // for Form::Hop
    bool valid = false;
    TileAddress tile;
    std::string exception; // why a GetMap names no tile, for Form::Wms
};

std::vector<std::string> PathSegments(const std::string& path)
{
    std::vector<std::string> segments;
    std::size_t begin = path.empty() || path[0] != '/' ? 0 : 1;
    for (;;) {
        const std::size_t slash = path.find('/', begin);
        segments.push_back(path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin));
        if (slash == std::string::npos) return segments;
        begin = slash + 1;
    }
}

bool AllOf(const std::string& text, int (*test)(int))
{
    return std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

// Plain decimal digits only: no sign, no blanks, and short enough that any
// coordinate up to 2^30 fits.
bool ParseCount(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 12 || !AllOf(text, isdigit)) return false;
    value = std::stoll(text);
    return true;
}

bool StripSuffix(std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    text.erase(text.size() - suffix.size());
    return true;
}

std::string QueryValue(const std::string& query, const std::string& name)
{
    std::istringstream parameters(query);
    std::string parameter;
    while (std::getline(parameters, parameter, '&'))
        if (parameter.compare(0, name.size() + 1, name + "=") == 0) return parameter.substr(name.size() + 1);
    return std::string();
}

// WMS parameter names are matched without regard to letter case, and their
// values arrive %-encoded as often as not.
std::string WmsParameter(const std::string& query, const std::string& name)
{
    std::istringstream parameters(query);
    std::string parameter;
    while (std::getline(parameters, parameter, '&')) {
        const std::size_t equals = parameter.find('=');
        if (equals != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < equals && same; ++i)
            same = std::toupper(static_cast<unsigned char>(parameter[i])) == name[i];
        if (!same) continue;
        std::string value;
        for (std::size_t i = equals + 1; i < parameter.size(); ++i) {
            if (parameter[i] == '%' && i + 2 < parameter.size() &&
                std::isxdigit(static_cast<unsigned char>(parameter[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(parameter[i + 2]))) {
                value += static_cast<char>(std::stoi(parameter.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += parameter[i] == '+' ? ' ' : parameter[i];
            }
        }
        return value;
    }
    return std::string();
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A GetMap request of exactly one tile: 256 x 256 pixels whose BBOX is a
// tile's bounds, in EPSG:3857 metres (minx,miny,maxx,maxy) or, for CRS
// EPSG:4326, in degrees in the axis order of WMS 1.3.0 (minlat,minlon,
// maxlat,maxlon). Bounds off a tile's by more than a hundredth of a pixel
// name no tile: the service does not resample.
bool ParseGetMap(const std::string& query, TileRequest& request)
{
    if (Upper(WmsParameter(query, "REQUEST")) != "GETMAP") {
        request.exception = "Only GetMap is served here";
        return false;
    }
    std::string crs = Upper(WmsParameter(query, "CRS"));
    if (crs.empty()) crs = Upper(WmsParameter(query, "SRS"));
    if (crs != "EPSG:3857" && crs != "EPSG:4326") {
        request.exception = "CRS '" + crs + "' is not offered; use EPSG:3857 or EPSG:4326";
        return false;
    }
    const std::string format = WmsParameter(query, "FORMAT");
    if (format == "image/png")
        request.picture = Picture::Png;
    else if (format == "image/webp")
        request.picture = Picture::Webp;
    else if (!format.empty() && format != "image/jpeg") {
        request.exception = "FORMAT '" + format + "' is not offered";
        return false;
    }
    if (WmsParameter(query, "WIDTH") != "256" || WmsParameter(query, "HEIGHT") != "256") {
        request.exception = "WIDTH and HEIGHT must both be 256";
        return false;
    }
    std::vector<double> box;
    std::istringstream numbers(WmsParameter(query, "BBOX"));
    bool numeric = true;
    for (std::string number; numeric && std::getline(numbers, number, ',');) {
        std::size_t used = 0;
        double value = 0;
        try {
            value = std::stod(number, &used);
        } catch (const std::exception&) {
        }
        numeric = used > 0 && used == number.size();
        box.push_back(value);
    }
    if (!numeric || box.size() != 4) {
        request.exception = "BBOX must be four numbers separated by commas";
        return false;
    }
    constexpr double kEdge = 20037508.342789244;
    constexpr double kPi = 3.14159265358979323846;
    double west = box[0], south = box[1], east = box[2], north = box[3];
    if (crs == "EPSG:4326") {
        const auto metresOfLatitude = [&](double latitude) {
            return kEdge / kPi * std::log(std::tan(kPi / 4 + latitude * kPi / 360.0));
        };
        south = metresOfLatitude(box[0]);
        north = metresOfLatitude(box[2]);
        west = box[1] * kEdge / 180.0;
        east = box[3] * kEdge / 180.0;
    }
    const double size = east - west;
    if (!(size > 0) || !std::isfinite(size)) {
        request.exception = "BBOX is empty";
        return false;
    }
    const long zoom = std::lround(std::log2(2.0 * kEdge / size));
    if (zoom < 0 || zoom > kMaxZoom) {
        request.exception = "BBOX is no tile of levels 0 to 30";
        return false;
    }
    const double tileSize = 2.0 * kEdge / std::ldexp(1.0, static_cast<int>(zoom));
    const long long column = std::llround((west + kEdge) / tileSize);
    const long long row = std::llround((kEdge - north) / tileSize);
    const double tolerance = tileSize / 256 / 100; // a hundredth of a pixel
    const auto near = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance; };
    if (column < 0 || row < 0 || column >= (1LL << zoom) || row >= (1LL << zoom) ||
        !near(west, -kEdge + column * tileSize) || !near(east, -kEdge + (column + 1) * tileSize) ||
        !near(north, kEdge - row * tileSize) || !near(south, kEdge - (row + 1) * tileSize)) {
        request.exception = "BBOX is not the bounds of one tile";
        return false;
    }
    request.tile = {static_cast<int>(zoom), column, row};
    return true;
}

// Z/X/Y with Y from the north, as /xyz/ and /tms/ (after turning Y over) give it.
bool ParseZxy(const std::string& zText, const std::string& xText, std::string yText, TileRequest& request)
{
    TileAddress& tile = request.tile;
    if (StripSuffix(yText, ".png"))
        request.picture = Picture::Png;
    else if (StripSuffix(yText, ".webp"))
        request.picture = Picture::Webp;
    else if (!StripSuffix(yText, ".jpg"))
        return false;
    long long zoom = 0, column = 0, row = 0;
    if (!ParseCount(zText, zoom) || !ParseCount(xText, column) || !ParseCount(yText, row) || zoom > kMaxZoom)
        return false;
    const long long tiles = 1LL << zoom;
    if (column >= tiles || row >= tiles) return false;
    tile = {static_cast<int>(zoom), column, row};
    return true;
}

bool ParseQuadkey(std::string digits, TileAddress& tile)
{
    if (!StripSuffix(digits, ".jpeg")) return false;
    std::string key = "t";
    for (const char digit : digits) {
        if (digit < '0' || digit > '3') return false;
        key += "qrts"[digit - '0'];
    }
    return ParseTileKey(key, tile);
}

// A WMTS tile: the matrix name ends in the zoom's digits.
bool ParseMatrixTile(const std::string& matrix, const std::string& row, std::string column, TileRequest& request)
{
    std::size_t digits = matrix.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(matrix[digits - 1])))
        --digits;
    StripSuffix(column, ".jpg");
    return ParseZxy(matrix.substr(digits), column, row + ".jpg", request);
}

// False when the path is no tile form at all; a tile form whose address
// does not parse or lies outside the map is a request, but not valid.
bool ParseTileRequest(const std::string& path, const std::string& query, TileRequest& request)
{
    std::vector<std::string> segments = PathSegments(path);
    auto form = kFormNames.find(segments[0]);
    if (form == kFormNames.end() && segments.size() >= 2 && !segments[0].empty() && AllOf(segments[0], isalnum)) {
        request.sub = segments[0];
        segments.erase(segments.begin());
        form = kFormNames.find(segments[0]);
    }
    if (form == kFormNames.end()) return false;
    request.form = form->second;
    const std::vector<std::string> rest(segments.begin() + 1, segments.end());
    switch (request.form) {
    case Form::Kh:
        request.valid = rest.empty() && ParseTileKey(QueryValue(query, "t"), request.tile);
        break;
    case Form::Hop: {
        long long hop = 0;
        request.valid = rest.size() == 1 && ParseCount(rest[0], hop) && hop <= 1000000 &&
                        ParseTileKey(QueryValue(query, "t"), request.tile);
        request.hop = static_cast<int>(hop);
        break;
    }
    case Form::Xyz:
        request.valid = rest.size() == 3 && ParseZxy(rest[0], rest[1], rest[2], request);
        break;
    case Form::Tms:
        request.valid = rest.size() == 3 && ParseZxy(rest[0], rest[1], rest[2], request);
        if (request.valid) request.tile.row = (1LL << request.tile.zoom) - 1 - request.tile.row;
        break;
    case Form::TmsFromTwo:
        // Levels counted from a level 0 two tiles wide: level L is zoom L + 1.
        if (rest.size() == 3 && !rest[0].empty() && AllOf(rest[0], isdigit) && rest[0].size() < 3) {
            const std::string zoom = std::to_string(std::stoi(rest[0]) + 1);
            request.valid = ParseZxy(zoom, rest[1], rest[2], request);
        }
        if (request.valid) request.tile.row = (1LL << request.tile.zoom) - 1 - request.tile.row;
        break;
    case Form::Quadkey:
        request.valid = rest.size() == 1 && ParseQuadkey(rest[0], request.tile);
        break;
    case Form::Wms:
        request.valid = rest.empty() && ParseGetMap(query, request);
        break;
    case Form::Wmts:
        if (rest.size() >= 4 && rest[0] == "rest")
            request.valid = ParseMatrixTile(rest[rest.size() - 3], rest[rest.size() - 2], rest.back(), request);
        else if (rest.size() == 1 && rest[0] == "kvp")
            request.valid = ParseMatrixTile(QueryValue(query, "TILEMATRIX"), QueryValue(query, "TILEROW"),
                                            QueryValue(query, "TILECOL"), request);
        else
            return false;
        break;
    }
    return true;
}

// --- Documents of the service ----------------------------------------------------

constexpr int kDocumentZooms = 18;

std::string TileJsonDocument(const std::string& base, bool tms)
{
    const std::string tiles = tms ? "\"" + base + "/tms/{z}/{x}/{y}.jpg\""
                                  : "\"" + base + "/a/xyz/{z}/{x}/{y}.jpg\", \"" + base + "/b/xyz/{z}/{x}/{y}.jpg\"";
    return "{\n  \"tilejson\": \"2.2.0\",\n  \"name\": \"tileserver\",\n  \"scheme\": \"" +
           std::string(tms ? "tms" : "xyz") + "\",\n  \"tiles\": [" + tiles +
           "],\n  \"minzoom\": 0,\n  \"maxzoom\": " + std::to_string(kDocumentZooms) +
           ",\n  \"bounds\": [-180, -85.0511, 180, 85.0511]\n}\n";
}

// A GoogleMapsCompatible set whose matrix of zoom z is called prefix + z,
// with at least `width` digits.
std::string MercatorMatrixSet(const std::string& name, const std::string& prefix, int width)
{
    std::ostringstream out;
    out.precision(17);
    out << "    <TileMatrixSet>\n      <ows:Identifier>" << name
        << "</ows:Identifier>\n      <ows:SupportedCRS>urn:ogc:def:crs:EPSG::3857</ows:SupportedCRS>\n";
    for (int zoom = 0; zoom <= kDocumentZooms; ++zoom) {
        std::string number = std::to_string(zoom);
        number.insert(0, number.size() < static_cast<std::size_t>(width) ? width - number.size() : 0, '0');
        out << "      <TileMatrix>\n        <ows:Identifier>" << prefix << number
            << "</ows:Identifier>\n        <ScaleDenominator>" << 559082264.0287178 / static_cast<double>(1LL << zoom)
            << "</ScaleDenominator>\n        <TopLeftCorner>-20037508.3427892 20037508.3427892</TopLeftCorner>\n"
               "        <TileWidth>256</TileWidth>\n        <TileHeight>256</TileHeight>\n        <MatrixWidth>"
            << (1LL << zoom) << "</MatrixWidth>\n        <MatrixHeight>" << (1LL << zoom)
            << "</MatrixHeight>\n      </TileMatrix>\n";
    }
    out << "    </TileMatrixSet>\n";
    return out.str();
}

std::string WmtsLayer(const std::string& name, const std::vector<std::string>& sets, const std::string& resources)
{
    std::string layer = "    <Layer>\n      <ows:Title>The Earth</ows:Title>\n      <ows:WGS84BoundingBox>\n        "
                        "<ows:LowerCorner>-180 -85.0511"
                        "</ows:LowerCorner>\n        <ows:UpperCorner>180 85.0511</ows:UpperCorner>\n"
                        "      </ows:WGS84BoundingBox>\n      <ows:Identifier>" +
                        name +
                        "</ows:Identifier>\n      <Style isDefault=\"true\">\n        <ows:Identifier>default"
                        "</ows:Identifier>\n      </Style>\n      <Format>image/jpeg</Format>\n";
    for (const std::string& set : sets)
        layer += "      <TileMatrixSetLink>\n        <TileMatrixSet>" + set +
                 "</TileMatrixSet>\n      </TileMatrixSetLink>\n";
    return layer + resources + "    </Layer>\n";
}

std::string WmtsCapabilitiesDocument(const std::string& base)
{
    const std::string rest = "      <ResourceURL format=\"image/png\" resourceType=\"tile\" template=\"" + base +
                             "/wmts/rest/png/{TileMatrix}/{TileRow}/{TileCol}.png\"/>\n"
                             "      <ResourceURL format=\"image/jpeg\" resourceType=\"tile\" template=\"" +
                             base + "/wmts/rest/{Style}/{TileMatrixSet}/{TileMatrix}/{TileRow}/{TileCol}.jpg\"/>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Capabilities xmlns=\"http://www.opengis.net/wmts/1.0\" xmlns:ows=\"http://www.opengis.net/ows/1.1\"\n"
           "              xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.0.0\">\n"
           "  <ows:ServiceIdentification>\n    <ows:Title>tileserver</ows:Title>\n"
           "    <ows:ServiceType>OGC WMTS</ows:ServiceType>\n    "
           "<ows:ServiceTypeVersion>1.0.0</ows:ServiceTypeVersion>\n"
           "  </ows:ServiceIdentification>\n  <ows:OperationsMetadata>\n    <ows:Operation name=\"GetTile\">\n"
           "      <ows:DCP>\n        <ows:HTTP>\n          <ows:Get xlink:href=\"" +
           base +
           "/wmts/kvp?\">\n            <ows:Constraint name=\"GetEncoding\">\n              <ows:AllowedValues>\n"
           "                <ows:Value>KVP</ows:Value>\n              </ows:AllowedValues>\n"
           "            </ows:Constraint>\n          </ows:Get>\n        </ows:HTTP>\n      </ows:DCP>\n"
           "    </ows:Operation>\n  </ows:OperationsMetadata>\n  <Contents>\n" +
           WmtsLayer("earth", {"GoogleMapsCompatible"}, rest) +
           WmtsLayer("earth-padded", {"WorldCRS84Quad", "GoogleMapsCompatible-padded"}, rest) +
           WmtsLayer("earth-kvp", {"EPSG:3857"}, "") + WmtsLayer("earth-geographic", {"WorldCRS84Quad"}, "") +
           MercatorMatrixSet("GoogleMapsCompatible", "", 1) + MercatorMatrixSet("GoogleMapsCompatible-padded", "", 2) +
           MercatorMatrixSet("EPSG:3857", "EPSG:3857:", 1) +
           "    <TileMatrixSet>\n      <ows:Identifier>WorldCRS84Quad</ows:Identifier>\n"
           "      <ows:SupportedCRS>urn:ogc:def:crs:OGC:1.3:CRS84</ows:SupportedCRS>\n      <TileMatrix>\n"
           "        <ows:Identifier>0</ows:Identifier>\n        "
           "<ScaleDenominator>279541132.0143589</ScaleDenominator>\n"
           "        <TopLeftCorner>-180 90</TopLeftCorner>\n        <TileWidth>256</TileWidth>\n"
           "        <TileHeight>256</TileHeight>\n        <MatrixWidth>2</MatrixWidth>\n"
           "        <MatrixHeight>1</MatrixHeight>\n      </TileMatrix>\n    </TileMatrixSet>\n"
           "  </Contents>\n</Capabilities>\n";
}

// --- Answers ------------------------------------------------------------------

// An answer for either way of serving. The status line's reason and version,
// and answers other than a reply, only occur in the modes served on plain
// sockets (NeedsPlainSockets).
struct Answer {
    enum class Delivery {
        Reply,   // the status, headers and body below
        Trickle, // the same, the body one byte a second
        Never,   // keep the connection open and silent until the client leaves
        Reset    // drop the connection without a byte
    };
    Delivery delivery = Delivery::Reply;
    int status = 200;
    std::string reason; // "" for the usual phrase of the status
    bool http10 = false;
    std::string type = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Held until the answer has been handed to the connection, so that /stats
    // counts the request as open as long as that.
    std::unique_ptr<OpenRequest> open;
};

Answer HtmlAnswer(int status, const std::string& body)
{
    Answer answer;
    answer.status = status;
    answer.type = "text/html";
    answer.body = body;
    return answer;
}

// What every request gets, whichever way the service is served.
class TileService {
public:
    // `cache` may be null in the modes that never send a tile (ServesTiles).
    TileService(const Options& options, Stats& stats, TileCache* cache)
        : options_(options), stats_(stats), cache_(cache)
    {
    }

    // `target` is the request line's target: path and query as sent.
    // `ifNoneMatch` and `ifModifiedSince`: the request's conditional headers,
    // empty when it sent none.
    Answer answer(const std::string& target, const std::string& ifNoneMatch = std::string(),
                  const std::string& ifModifiedSince = std::string())
    {
        const std::size_t mark = target.find('?');
        const std::string path = target.substr(0, mark);
        const std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
        Answer answer;
        if (path == "/stats") {
            answer.body = stats_.text();
            return answer;
        }
        if (path == "/requests") {
            answer.body = log_.text();
            return answer;
        }
        if (path == "/tilejson.json" || path == "/tilejson-tms.json") {
            answer.type = "application/json";
            answer.body = TileJsonDocument(address(), path == "/tilejson-tms.json");
            return answer;
        }
        if (path == "/wmts/1.0.0/WMTSCapabilities.xml") {
            answer.type = "application/xml";
            answer.body = WmtsCapabilitiesDocument(address());
            return answer;
        }
        TileRequest request;
        if (!ParseTileRequest(path, query, request)) {
            answer.status = 404;
            answer.body = "no such path\n";
            return answer;
        }

        auto open = std::make_unique<OpenRequest>(stats_);
        const std::size_t entry = log_.arrived(target);
        if (!request.sub.empty()) stats_.countSubdomain(request.sub);
        answer = answerTile(request);
        if (answer.status == 200 && answer.delivery == Answer::Delivery::Reply && options_.fault == Fault::None)
            answerConditionally(request, ifNoneMatch, ifModifiedSince, answer);
        answer.open = std::move(open);
        // A trickled answer is logged with its status as it begins.
        log_.answered(entry, answer.delivery == Answer::Delivery::Reply || answer.delivery == Answer::Delivery::Trickle
                                 ? answer.status
                                 : 0);
        return answer;
    }

    // "http://127.0.0.1:<port>", for the documents that describe the
    // service; set once it listens.
    void setAddress(const std::string& address)
    {
        std::lock_guard<std::mutex> lock(addressMutex_);
        address_ = address;
    }

private:
    std::string address()
    {
        std::lock_guard<std::mutex> lock(addressMutex_);
        return address_;
    }

    Answer answerTile(const TileRequest& request)
    {
        if (request.form != Form::Hop) SleepMs(options_.latencyMs);
        if (!request.valid && request.form == Form::Wms) {
            // As WMS services do: the refusal is a document, with 200.
            Answer answer;
            answer.type = "application/vnd.ogc.se_xml";
            answer.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ServiceExceptionReport version=\"1.3.0\" xmlns=\"http://www.opengis.net/ogc\">\n"
                          "  <ServiceException code=\"InvalidParameterValue\">\n    " +
                          request.exception + "\n  </ServiceException>\n</ServiceExceptionReport>\n";
            return answer;
        }
        if (!request.valid) {
            Answer answer;
            answer.status = 400;
            answer.body = "bad tile address\n";
            return answer;
        }
        if (options_.fault == Fault::Redirect) {
            const int hop = request.form == Form::Hop ? request.hop : 0;
            if (hop < options_.redirects) {
                // The chain stays under the request's sub-domain, as it would
                // stay on a real service's host.
                const std::string prefix = request.sub.empty() ? std::string() : "/" + request.sub;
                Answer answer;
                answer.status = 302;
                answer.headers.emplace_back("Location",
                                            prefix + "/hop/" + std::to_string(hop + 1) + "?t=" + TileKey(request.tile));
                return answer;
            }
        }
        switch (options_.fault) {
        case Fault::NotFound:
            return HtmlAnswer(404, "<html><body>No such tile</body></html>");
        case Fault::NotFoundOtherReason: {
            Answer answer = HtmlAnswer(404, "<html><body>No such tile</body></html>");
            answer.reason = "Nothing Here";
            return answer;
        }
        case Fault::NotFoundHttp10: {
            Answer answer = HtmlAnswer(404, "<html><body>No such tile</body></html>");
            answer.http10 = true;
            return answer;
        }
        case Fault::ServerError:
            return HtmlAnswer(500, "<html><body>Oops</body></html>");
        case Fault::Hang: {
            Answer answer;
            answer.delivery = Answer::Delivery::Never;
            return answer;
        }
        case Fault::Flaky:
            if (firstRequestOf(request.tile))
                return HtmlAnswer(503, "<html><body>Service Unavailable, try again later</body></html>");
            break;
        case Fault::Throttle:
            if (++throttleCount_ % 10 == 0) {
                Answer answer = HtmlAnswer(429, "<html><body>Too Many Requests</body></html>");
                answer.headers.emplace_back("Retry-After", "1");
                return answer;
            }
            break;
        case Fault::Reset:
            if (firstRequestOf(request.tile)) {
                Answer answer;
                answer.delivery = Answer::Delivery::Reset;
                return answer;
            }
            break;
        default:
            break;
        }
        Answer answer;
        if (options_.fault == Fault::Png) {
            answer.body = TileBody(options_.fault, std::string());
            answer.type = "image/png";
            return answer;
        }
        if (request.picture != Picture::Jpeg && options_.fault == Fault::None) {
            answer.body = cache_->get(request.tile, request.picture);
            answer.type = request.picture == Picture::Png ? "image/png" : "image/webp";
            return answer;
        }
        if (isChanged(request.tile) && options_.fault == Fault::None) {
            // The same picture with a comment: other bytes, still a tile.
            const std::string jpeg = cache_->get(request.tile, Picture::Jpeg);
            answer.body = jpeg.substr(0, 2) +
                          std::string("\xFF\xFE\x00\x09"
                                      "changed",
                                      11) +
                          jpeg.substr(2);
            answer.type = "image/jpeg";
            return answer;
        }
        answer.body = TileBody(options_.fault, cache_->get(request.tile, Picture::Jpeg));
        const bool html = !answer.body.empty() && answer.body[0] == '<';
        answer.type = html ? "text/html" : "image/jpeg";
        if (options_.fault == Fault::Trickle) answer.delivery = Answer::Delivery::Trickle;
        return answer;
    }

    bool isChanged(const TileAddress& tile) const
    {
        return options_.changed.count({tile.zoom, tile.column, tile.row}) > 0;
    }

    // Every tile carries an ETag (a hash of its bytes) and a Last-Modified
    // time: long ago, or the start of the service for a changed tile. A
    // request whose If-None-Match names the ETag, or else whose
    // If-Modified-Since is not before that time, gets 304 without a body.
    void answerConditionally(const TileRequest& request, const std::string& ifNoneMatch,
                             const std::string& ifModifiedSince, Answer& answer) const
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : answer.body)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char etag[24];
        std::snprintf(etag, sizeof etag, "\"%016llx\"", static_cast<unsigned long long>(hash));
        const std::time_t modified = isChanged(request.tile) ? started_ : kLongAgo;
        answer.headers.emplace_back("ETag", etag);
        answer.headers.emplace_back("Last-Modified", HttpDate(modified));
        bool unchanged = false;
        if (!ifNoneMatch.empty()) {
            unchanged = ifNoneMatch == etag || ifNoneMatch == "*";
        } else if (!ifModifiedSince.empty()) {
            std::tm when{};
            const char* end = ::strptime(ifModifiedSince.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &when);
            unchanged = end && *end == '\0' && modified <= ::timegm(&when);
        }
        if (unchanged) {
            answer.status = 304;
            answer.body.clear();
        }
    }

    static std::string HttpDate(std::time_t time)
    {
        std::tm utc{};
        ::gmtime_r(&time, &utc);
        char text[40];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return text;
    }

    // 2001-01-01 00:00:00 UTC.
    static constexpr std::time_t kLongAgo = 978307200;
    const std::time_t started_ = std::time(nullptr);

    bool firstRequestOf(const TileAddress& tile)
    {
        std::lock_guard<std::mutex> lock(seenMutex_);
        return seen_.emplace(tile.zoom, tile.column, tile.row).second;
    }

    const Options& options_;
    Stats& stats_;
    TileCache* cache_;
    RequestLog log_;
    std::atomic<long> throttleCount_{0};
    std::mutex seenMutex_;
    std::set<std::tuple<int, long long, long long>> seen_;
    std::mutex addressMutex_;
    std::string address_;
};

// --- Serving with cpp-httplib ---------------------------------------------------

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

int ServeWithHttplib(const Options& options, TileService& service, Stats& stats)
{
    HttpTileServer server(stats, options.connectDelayMs);

    // One route for every path: the service tells the forms apart itself, the
    // same way on both ways of serving.
    server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        const Answer answer = service.answer(req.target, req.get_header_value("If-None-Match"),
                                             req.get_header_value("If-Modified-Since"));
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers)
            res.set_header(name, value);
        res.set_content(answer.body, answer.type);
    });

    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "tileserver: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    server.raiseBacklog(SOMAXCONN);
    service.setAddress("http://127.0.0.1:" + std::to_string(port));
    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}

// --- Serving on plain sockets -------------------------------------------------
// Status lines that cpp-httplib cannot write (another reason phrase, an
// HTTP/1.0 version), the request never answered, which stays counted as open
// only until the client gives up on it, and the connection reset in place of
// an answer. One request per connection.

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

std::string UsualReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

// True when the connection is to be reset rather than closed.
bool AnswerRaw(int fd, const Options& options, TileService& service)
{
    SleepMs(options.connectDelayMs);
    std::string target;
    if (!ReadRequestTarget(fd, target)) return false;
    const Answer answer = service.answer(target);
    if (answer.delivery == Answer::Delivery::Reset) return true;
    if (answer.delivery == Answer::Delivery::Never) {
        char buffer[256];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        return false;
    }
    std::string head = (answer.http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + std::to_string(answer.status) + " " +
                       (answer.reason.empty() ? UsualReason(answer.status) : answer.reason) +
                       "\r\nContent-Type: " + answer.type +
                       "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (answer.delivery == Answer::Delivery::Trickle) {
        if (!SendAll(fd, head)) return false;
        for (const char byte : answer.body) {
            SleepMs(1000);
            if (!SendAll(fd, std::string(1, byte))) return false;
        }
        return false;
    }
    SendAll(fd, head + answer.body);
    return false;
}

void ServeConnection(tessaro::FileDescriptor connection, const Options& options, TileService& service)
{
    bool reset = false;
    try {
        reset = AnswerRaw(connection.get(), options, service);
    } catch (const std::exception& error) {
        std::cerr << "tileserver: " << error.what() << "\n";
    }
    if (reset) {
        // A zero linger time makes close() send a reset instead of the
        // orderly end of the stream: the client sees no answer at all.
        const linger abort{1, 0};
        ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        ::shutdown(connection.get(), SHUT_WR);
    }
}

int ServeRaw(const Options& options, TileService& service, Stats& stats)
{
    const tessaro::FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    socklen_t length = sizeof address;
    if (!listener.valid() || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::cerr << "tileserver: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    service.setAddress("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    std::cout << "listening on 127.0.0.1:" << ntohs(address.sin_port) << std::endl;
    for (;;) {
        tessaro::FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) continue;
        ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ++stats.connections;
        std::thread([connection = std::move(connection), &options, &service]() mutable {
            ServeConnection(std::move(connection), options, service);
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
    std::unique_ptr<EarthImagery> imagery;
    std::unique_ptr<TileCache> cache;
    if (ServesTiles(options.fault)) {
        imagery = std::make_unique<EarthImagery>(options.picture);
        if (!imagery->fromPicture())
            std::cerr << "tileserver: cannot read " << options.picture << ", serving a generated globe instead\n";
        cache = std::make_unique<TileCache>(*imagery);
    }
    TileService service(options, stats, cache.get());
    return NeedsPlainSockets(options.fault) ? ServeRaw(options, service, stats)
                                            : ServeWithHttplib(options, service, stats);
}
