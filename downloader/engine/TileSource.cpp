/*
 * Reads and writes the tile-source keys of the options file, clamping numbers into range, and
 * turns a URL template into each tile's address. The constructor rewrites every {switch:...} as
 * {s} and settles the sub-domain values once. url() then walks the text one placeholder at a time,
 * filling in quadtree keys, numbers, bounds, matrix entries or a sub-domain, and copies any name
 * it does not recognise as written. problemWith runs the same placeholder scan as the constructor
 * to tell the options dialog what is wrong with a template the user typed.
 */
#include "TileSource.h"

#include "Conversions.h"
#include "IniFile.h"
#include "OptionsFile.h"
#include "WebMercator.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace tessaro {

namespace {

// Indexed by quadtree digit: 0 is q (north-west), 1 is r (north-east), 2 is t (south-west), 3 is s
// (south-east).
constexpr char kQuarterLetters[] = "qrts";
// sizeof minus 1 is the prefix length without the terminator. Minus 2 also drops the opening
// brace, for matching the name inside the braces.
constexpr char kSwitchPrefix[] = "{switch:";
constexpr char kMatrixPrefix[] = "{matrix:";

// Only spaces and tabs are trimmed. Text that is all blanks becomes empty.
std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Blank entries are dropped, so " a,,b " gives "a" and "b".
std::vector<std::string> CommaSeparated(const std::string& text)
{
    std::vector<std::string> values;
    std::stringstream in(text);
    std::string value;
    while (std::getline(in, value, ',')) {
        value = Trimmed(value);
        if (!value.empty()) values.push_back(value);
    }
    return values;
}

// "z+N" or "z-N": the zoom level moved by N levels, for services that count
// their levels from another level 0. False for any other name.
bool ZoomOffset(const std::string& name, int& offset)
{
    // Allows only one or two digits after the sign, so {z+100} is no placeholder. For example,
    // "z-1" sets the offset to -1.
    if (name.size() < 3 || name.size() > 4 || name[0] != 'z' || (name[1] != '+' && name[1] != '-')) return false;
    const std::string digits = name.substr(2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    offset = std::stoi(digits) * (name[1] == '-' ? -1 : 1);
    return true;
}

bool IsPlaceholder(const std::string& name)
{
    static const char* const kNames[] = {"t", "q", "z", "x", "y", "-y", "s", "bbox", "bbox4326"};
    int offset = 0;
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames) || ZoomOffset(name, offset);
}

double LatitudeOfRow(double row, int zoom)
{
    // The row divided by 2^zoom is its fraction of the map's height at that level.
    // LatitudeOfMercatorY turns that fraction into a latitude.
    return LatitudeOfMercatorY(row / std::ldexp(1.0, zoom));
}

// A template's placeholders, in order; `problem` names the first that is
// not one of ours.
struct Placeholders {
    std::vector<std::string> names;
    std::vector<std::string> switchValues; // of the first {switch:...}
    std::string problem;
};

Placeholders ScanPlaceholders(const std::string& text)
{
    Placeholders found;
    std::size_t at = 0;
    while ((at = text.find('{', at)) != std::string::npos) {
        // The placeholder ends at the first '}' after its '{', so "{a{b}" gives the name "a{b".
        const std::size_t close = text.find('}', at);
        if (close == std::string::npos) {
            found.problem = "The placeholder at \"" + text.substr(at, 12) + "\" is not closed with \"}\"";
            return found;
        }
        const std::string inner = text.substr(at + 1, close - at - 1);
        // Only the first {switch:...} supplies values, and later ones still count as {s}.
        // inner.substr(7) drops "switch:".
        if (text.compare(at, sizeof kSwitchPrefix - 1, kSwitchPrefix) == 0) {
            if (found.switchValues.empty()) found.switchValues = CommaSeparated(inner.substr(sizeof kSwitchPrefix - 2));
            found.names.push_back("s");
            // Scanning continues, so a later unknown or unclosed placeholder replaces this message
            // with its own.
            if (found.switchValues.empty()) found.problem = "{switch:...} needs at least one value";
        } else if (text.compare(at, sizeof kMatrixPrefix - 1, kMatrixPrefix) == 0) {
            found.names.push_back("matrix");
        } else if (IsPlaceholder(inner)) {
            int offset = 0;
            // A zoom offset is recorded as "z", so that problemWith counts {z+1} as naming the
            // zoom.
            found.names.push_back(ZoomOffset(inner, offset) ? "z" : inner);
        } else {
            found.problem = "Unknown placeholder {" + inner + "}";
            return found;
        }
        at = close + 1;
    }
    return found;
}

// The entry of a zoom level in a {matrix:...} list, which names the levels
// from 0 on; "" for a level it leaves empty or does not reach.
std::string MatrixOfZoom(const std::string& list, int zoom)
{
    // Skips one comma per level below the zoom. With "a,b,c", zoom 1 gives "b", zoom 2 gives "c",
    // and zoom 3 runs out of commas and gives "".
    std::size_t begin = 0;
    for (int level = 0; level < zoom; ++level) {
        begin = list.find(',', begin);
        if (begin == std::string::npos) return std::string();
        ++begin;
    }
    // The last entry has no comma after it. A length of npos minus begin still reaches the end of
    // the list.
    return list.substr(begin, list.find(',', begin) - begin);
}

bool Names(const Placeholders& found, const char* name)
{
    return std::find(found.names.begin(), found.names.end(), name) != found.names.end();
}

} // namespace

TileSource ReadTileSource(const std::string& optionsFile)
{
    namespace key = optionsfile;
    const IniFile options(optionsFile);
    TileSource source;
    source.urlTemplate = Trimmed(options.readString(key::kMain, key::kTileUrl, ""));
    source.subdomains = Trimmed(options.readString(key::kMain, key::kSubdomains, ""));
    source.userAgent = Trimmed(options.readString(key::kMain, key::kUserAgent, ""));
    source.referer = Trimmed(options.readString(key::kMain, key::kReferer, ""));
    source.proxy = Trimmed(options.readString(key::kMain, key::kProxy, ""));

    int number = 0;
    if (TryStrToInt(options.readString(key::kMain, key::kThreads, ""), number))
        source.threads = std::clamp(number, 1, TileSource::kMostThreads);
    if (TryStrToInt(options.readString(key::kMain, key::kRetries, ""), number))
        source.retries = std::clamp(number, 0, TileSource::kMostRetries);
    if (TryStrToInt(options.readString(key::kMain, key::kRefreshDays, ""), number))
        source.refreshDays = std::clamp(number, 0, TileSource::kMostRefreshDays);
    if (TryStrToInt(options.readString(key::kMain, key::kTimeout, ""), number))
        source.timeout = std::clamp(number, TileSource::kLeastTimeout, TileSource::kMostTimeout);
    double rate = 0;
    // A non-finite rate is ignored, and a negative one becomes 0.
    if (TryStrToFloat(options.readString(key::kMain, key::kMaxRate, ""), rate) && std::isfinite(rate))
        source.maxRate = std::max(0.0, rate);
    return source;
}

void WriteTileSource(const std::string& optionsFile, const TileSource& source)
{
    namespace key = optionsfile;
    IniFile(optionsFile)
        .writeStrings(key::kMain, {{key::kTileUrl, source.urlTemplate},
                                   {key::kSubdomains, source.subdomains},
                                   {key::kUserAgent, source.userAgent},
                                   {key::kReferer, source.referer},
                                   {key::kThreads, IntToStr(source.threads)},
                                   {key::kMaxRate, FloatToStr(source.maxRate)},
                                   {key::kRetries, IntToStr(source.retries)},
                                   {key::kProxy, source.proxy},
                                   {key::kRefreshDays, IntToStr(source.refreshDays)}});
}

std::string QuadDigits(int zoom, const TileIndex& tile)
{
    std::string digits;
    // Builds one digit per level, from the highest bit down: the column bit plus twice the row
    // bit. At zoom 2, column 1 and row 2 give "21", and TileKeyOf makes that "ttr". Zoom 0 gives
    // "" and the key "t".
    for (int level = zoom - 1; level >= 0; --level)
        digits += static_cast<char>('0' + ((tile.column >> level) & 1) + 2 * ((tile.row >> level) & 1));
    return digits;
}

std::string TileKeyOf(int zoom, const TileIndex& tile)
{
    std::string key = "t";
    for (const char digit : QuadDigits(zoom, tile))
        key += kQuarterLetters[digit - '0'];
    return key;
}

TileUrlTemplate::TileUrlTemplate(const std::string& text, const std::string& subdomains, const std::string& tileHost)
{
    const std::string written = Trimmed(text);
    if (written.empty()) {
        text_ = tileHost + "/kh?v=14&t={t}";
        return;
    }
    const Placeholders found = ScanPlaceholders(written);
    // Values written in the template take precedence over the subdomains argument.
    subdomains_ = found.switchValues.empty() ? CommaSeparated(subdomains) : found.switchValues;
    // Every {switch:...} becomes {s}; its values are the sub-domains.
    std::string plain;
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = written.find(kSwitchPrefix, at);
        if (start == std::string::npos) break;
        const std::size_t close = written.find('}', start);
        // An unclosed {switch: stops the rewrite here, and the rest of the text is kept as
        // written.
        if (close == std::string::npos) break;
        plain += written.substr(at, start - at) + "{s}";
        at = close + 1;
    }
    text_ = plain + written.substr(at);
}

std::string TileUrlTemplate::url(int zoom, const TileIndex& tile) const
{
    std::string url;
    url.reserve(text_.size() + 32);
    std::size_t at = 0;
    while (at < text_.size()) {
        const std::size_t open = text_.find('{', at);
        const std::size_t close = open == std::string::npos ? open : text_.find('}', open);
        // A '{' without a later '}' makes the rest of the text literal.
        if (close == std::string::npos) {
            url.append(text_, at, std::string::npos);
            break;
        }
        url.append(text_, at, open - at);
        const std::string name = text_.substr(open + 1, close - open - 1);
        if (name == "t")
            url += TileKeyOf(zoom, tile);
        else if (name == "q")
            url += QuadDigits(zoom, tile);
        else if (name == "z")
            url += IntToStr(zoom);
        else if (name == "x")
            url += IntToStr(tile.column);
        else if (name == "y")
            url += IntToStr(tile.row);
        else if (name == "-y")
            url += IntToStr((zoom > 0 ? (1LL << zoom) : 1LL) - 1 - tile.row);
        else if (int offset = 0; ZoomOffset(name, offset))
            url += IntToStr(zoom + offset);
        else if (name == "bbox" || name == "bbox4326")
            url += TileBounds(zoom, tile, name == "bbox4326");
        else if (name.compare(0, sizeof kMatrixPrefix - 2, kMatrixPrefix + 1) == 0)
            url += MatrixOfZoom(name.substr(sizeof kMatrixPrefix - 2), zoom);
        else if (name == "s" && !subdomains_.empty())
            url += subdomains_[static_cast<std::size_t>((tile.column + tile.row) %
                                                        static_cast<long long>(subdomains_.size()))];
        else
            url.append(text_, open, close - open + 1);
        at = close + 1;
    }
    return url;
}

std::string TileBounds(int zoom, const TileIndex& tile, bool degrees)
{
    if (degrees) {
        const double tiles = std::ldexp(1.0, zoom);
        const double west = static_cast<double>(tile.column) / tiles * 360.0 - 180.0;
        const double east = static_cast<double>(tile.column + 1) / tiles * 360.0 - 180.0;
        // Written as south, west, north, east. Row + 1 is the tile's south edge because rows count
        // from the north.
        return ShortestDecimal(LatitudeOfRow(static_cast<double>(tile.row + 1), zoom)) + "," + ShortestDecimal(west) +
               "," + ShortestDecimal(LatitudeOfRow(static_cast<double>(tile.row), zoom)) + "," + ShortestDecimal(east);
    }
    // The fraction of the map's width is exact (a power of two divides it),
    // so each edge is the true one rounded once, and neighbours share theirs.
    const double tiles = std::ldexp(1.0, zoom);
    const auto edge = [tiles](long long index) {
        // Maps an index to a value that runs from -1 at the west or north edge to 1 at the far
        // edge, scaled to metres.
        return kWebMercatorEdge * (2.0 * static_cast<double>(index) / tiles - 1.0);
    };
    const double west = edge(tile.column);
    const double east = edge(tile.column + 1);
    // Rows grow southward, so north and south are negated. Using 0.0 minus, rather than unary
    // minus, keeps the equator edge +0, so it prints as "0" and not "-0".
    const double north = 0.0 - edge(tile.row);
    const double south = 0.0 - edge(tile.row + 1);
    return ShortestDecimal(west) + "," + ShortestDecimal(south) + "," + ShortestDecimal(east) + "," +
           ShortestDecimal(north);
}

std::string TileUrlTemplate::problemWith(const std::string& text, const std::string& subdomains)
{
    const std::string written = Trimmed(text);
    if (written.empty()) return std::string();
    const std::size_t scheme = written.find("://");
    std::string schemeName = scheme == std::string::npos ? std::string() : written.substr(0, scheme);
    // Schemes are case-insensitive: "HTTPS://" is as good as "https://".
    for (char& c : schemeName)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A template without "://" has an empty scheme name and is refused here too.
    if (schemeName != "http" && schemeName != "https") return "The tile URL must begin with http:// or https://";
    // No address holds one: every tile would fail as a malformed URL.
    if (written.find(' ') != std::string::npos) return "The tile URL must not hold a space";
    const Placeholders found = ScanPlaceholders(written);
    if (!found.problem.empty()) return found.problem;
    // {s} is usable if either a {switch:...} or the subdomains argument gives at least one value.
    if (Names(found, "s") && found.switchValues.empty() && CommaSeparated(subdomains).empty())
        return "The tile URL uses {s} but no sub-domains are given";
    const bool byKey = Names(found, "t") || Names(found, "q");
    const bool byNumbers =
        (Names(found, "z") || Names(found, "matrix")) && Names(found, "x") && (Names(found, "y") || Names(found, "-y"));
    const bool byBounds = Names(found, "bbox") || Names(found, "bbox4326");
    // Any one way of naming the tile is enough: a key, a zoom or matrix with x and one of the row
    // forms, or bounds.
    if (!byKey && !byNumbers && !byBounds)
        return "The tile URL must name the tile: {t}, {q}, {bbox}, {bbox4326}, or {z} with {x} and {y} or {-y}";
    return std::string();
}

} // namespace tessaro
