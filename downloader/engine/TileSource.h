#pragma once

#include "WebMercator.h"

#include <string>
#include <vector>

namespace tessaro {

// Where tiles come from and how politely they are fetched: the tile-source
// keys of the options file's `Main` section. A missing or empty key keeps the
// program's original behaviour (the `tilehost` form, 26 workers, no rate
// limit), so an options file without them fetches exactly as before.
struct TileSource {
    static constexpr int kMostThreads = 26;
    static constexpr int kDefaultRetries = 3;
    static constexpr int kMostRetries = 10;
    static constexpr int kDefaultTimeout = 60;
    static constexpr int kLeastTimeout = 5;
    static constexpr int kMostTimeout = 600;

    std::string urlTemplate;       // `tileurl`; empty: "<tilehost>/kh?v=14&t={t}"
    std::string subdomains;        // `subdomains`, comma-separated values of {s}
    std::string userAgent;         // `useragent`; empty: the program's own
    std::string referer;           // `referer`; empty: no Referer header
    int threads = kMostThreads;    // `threads`, 1 to 26
    double maxRate = 0;            // `maxrate`, requests a second for the whole job; 0: no limit
    int retries = kDefaultRetries; // `retries`, further attempts after a transient failure, 0 to 10
    int timeout = kDefaultTimeout; // `timeout`, seconds one attempt at a tile may take in all, 5 to 600
    // `proxy`, "http://host:port", "socks5h://host:port" ...; empty: the
    // http_proxy, https_proxy and no_proxy variables, as curl reads them.
    std::string proxy;
    // `refreshdays`: a tile file older than this many days is asked for
    // again, if it changed; 0: never, 1 to 36500.
    int refreshDays = 0;
    static constexpr int kMostRefreshDays = 36500;
};

// The User-Agent header sent when `useragent` is empty.
inline constexpr char kDefaultUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";

// Reads the tile-source keys of the options file. Values out of range are
// brought into it (threads 1 to 26, retries 0 to 10, timeout 5 to 600, a
// negative rate is 0);
// a value that is not a number keeps its default.
TileSource ReadTileSource(const std::string& optionsFile);

// Writes the nine keys of the options dialog (not `timeout`) in one replacement of the file; every other line
// stays as it was. Throws std::runtime_error ("Unable to write to <path>")
// when the file cannot be written.
void WriteTileSource(const std::string& optionsFile, const TileSource& source);

// A URL template of a tile with its placeholders:
//   {t}  the tile key, "t" + one of "qrts" a level (as MakeTileKey)
//   {q}  the same path as digits 0 to 3 (q r t s), no leading "t"
//   {z}  the zoom level; {z-1}, {z+2} ... the zoom level moved by that many
//        levels (one or two digits), for services whose level 0 is not the
//        one tile of the world
//   {x}  the column from the west, {y} the row from the north
//   {-y} the row from the south, 2^z - 1 - y
//   {bbox}      the tile's bounds in EPSG:3857 metres, "minx,miny,maxx,maxy"
//   {bbox4326}  its bounds in degrees, "minlat,minlon,maxlat,maxlon" (the
//               axis order of WMS 1.3.0 in EPSG:4326)
//   {s}  a sub-domain from the `subdomains` list, or the values written in
//        the template itself as {switch:a,b,c}
//   {matrix:a,b,c} the entry of the zoom level in a list that names levels
//        0, 1, 2 ... in order, as WMTS names its tile matrices; empty for a
//        level the list leaves empty or does not reach
// A tile always gets the same sub-domain: value (x + y) mod n.
class TileUrlTemplate {
public:
    // `text` empty: the default form on `tileHost` (no trailing "/").
    TileUrlTemplate(const std::string& text, const std::string& subdomains, const std::string& tileHost);

    // The URL of a tile at a zoom level.
    std::string url(int zoom, const TileIndex& tile) const;

    // The template in effect, {switch:...} written as {s}.
    const std::string& text() const { return text_; }
    const std::vector<std::string>& subdomainValues() const { return subdomains_; }

    // What is wrong with a template as a user wrote it, in words for the
    // options dialog; empty when it can be used: an unknown or unclosed
    // placeholder, {s} without values, a template that names no tile (none
    // of {t}, {q}, or {x} {y}/{-y} with {z}), a scheme other than http or
    // https (in any letter case) or none, a space. The options dialog and
    // the download job both refuse a template with it.
    static std::string problemWith(const std::string& text, const std::string& subdomains);

private:
    std::string text_;
    std::vector<std::string> subdomains_;
};

// The path of a tile as quadtree digits "0".."3" a level, and as the tile key
// "t" + letters; both from the tile's column and row.
std::string QuadDigits(int zoom, const TileIndex& tile);

// A tile's bounds as {bbox} (`degrees` false) or {bbox4326} write them: each
// number in the shortest decimal form that reads back as the same double.
std::string TileBounds(int zoom, const TileIndex& tile, bool degrees);
std::string TileKeyOf(int zoom, const TileIndex& tile);

} // namespace tessaro
