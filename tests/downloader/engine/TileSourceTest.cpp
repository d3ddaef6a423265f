// Tile URL templates, the tile-source keys, and the retry timing.
#include "TileSource.h"
#include "ReferenceTileKey.h"
#include "TGetMM.h"

#include "FileIo.h"
#include "IniFile.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// The usual "slippy map" numbering, written from its textbook formula rather
// than from the tile key's halving.
TileIndex SlippyTile(int zoom, double latitude, double longitude)
{
    // n = 2^zoom is the number of tiles along each side, so zoom 13 gives 8192.
    const double n = std::ldexp(1.0, zoom);
    const double radians = latitude * M_PI / 180.0;
    const double x = (longitude + 180.0) / 360.0 * n;
    // Web Mercator y, with 0 at the north edge: latitude 0 gives n/2, and about 85.0511 gives 0.
    const double y = (1.0 - std::asinh(std::tan(radians)) / M_PI) / 2.0 * n;
    // Flooring picks the tile that holds the point: 40, -75 at zoom 13 gives x = 105/360 × 8192 ≈
    // 2389.3, so column 2389.
    return {static_cast<long long>(std::floor(x)), static_cast<long long>(std::floor(y))};
}

// The six placeholders that need neither an offset nor a sub-domain list, in one URL, so that one
// comparison checks them all against the same tile.
const char kAllPlaceholders[] = "http://h/{z}/{x}/{y}/{-y}/{q}/{t}";

} // namespace

TEST(TileUrlTemplate, EmptyTemplateIsTheOriginalFormOnTheTileHost)
{
    // When the template is empty, the sub-domain list is ignored, and the URL must equal the
    // key-based URL on the tile host.
    const TileUrlTemplate empty("", "a,b", "http://127.0.0.1:8080");
    for (const auto& [lat, lon] : {std::pair{40.0, -75.0}, std::pair{-33.9, 151.2}, std::pair{0.5, 0.5}})
        for (int zoom : {1, 13, 20})
            EXPECT_EQ(empty.url(zoom, TileAt(zoom, lat, lon)), MakeTileUrl("http://127.0.0.1:8080", zoom, lat, lon));
}

// {t}, {q} and {x}/{y}/{-y} name the same tile at every zoom, north and south,
// east and west.
TEST(TileUrlTemplate, PlaceholdersNameTheSameTileAsTheKey)
{
    // The template has no {s}, so it is given no sub-domain list and no tile host.
    const TileUrlTemplate all(kAllPlaceholders, "", "");
    // The points cover all four quarters of the map, both sides of the equator and of the prime
    // meridian, and the corners near the Mercator limit and the antimeridian.
    const std::pair<double, double> points[] = {{40.0, -75.0},       {-33.8688, 151.2093}, {64.1466, -21.9426},
                                                {-54.8019, -68.303}, {0.0001, 0.0001},     {-0.0001, -0.0001},
                                                {85.05, 179.9999},   {-85.05, -179.9999}};
    for (int zoom = 1; zoom <= 20; ++zoom) {
        for (const auto& [lat, lon] : points) {
            const std::string key = MakeTileKey(zoom, lat, lon);
            const TileIndex tile = TileAt(zoom, lat, lon);
            std::string digits;
            // The key is "t" followed by one letter per level; each letter's position in "qrts"
            // becomes one digit of {q}, so "tqs" becomes "03".
            for (char letter : key.substr(1))
                digits += static_cast<char>('0' + std::string("qrts").find(letter));
            // {-y} counts rows from the south: at zoom 1, row 0 becomes 2 - 1 - 0 = 1.
            const long long southRow = (1LL << zoom) - 1 - tile.row;
            const std::string expected = "http://h/" + std::to_string(zoom) + "/" + std::to_string(tile.column) + "/" +
                                         std::to_string(tile.row) + "/" + std::to_string(southRow) + "/" + digits +
                                         "/" + key;
            // The zoom and point are printed so that a failing case can be found among the 160
            // that run.
            EXPECT_EQ(all.url(zoom, tile), expected) << zoom << " " << lat << "," << lon;
        }
    }
}

// Against the textbook formula, away from tile borders, where rounding of the
// two formulas may differ.
TEST(TileUrlTemplate, ColumnAndRowAgreeWithTheUsualFormula)
{
    // A fixed seed makes every run compare the same points, so a failure can be repeated.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> latitudes(-85.0, 85.0), longitudes(-179.999, 179.999);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        // The zoom runs through 1 to 20 in turn, so each zoom gets 1000 points.
        const int zoom = 1 + i % 20;
        const double lat = latitudes(random), lon = longitudes(random);
        const double n = std::ldexp(1.0, zoom);
        const double x = (lon + 180.0) / 360.0 * n;
        const double y = (1.0 - std::asinh(std::tan(lat * M_PI / 180.0)) / M_PI) / 2.0 * n;
        // Points within 1e-6 of a tile border on either axis are skipped; the check at the end
        // allows at most 1000 of the 20000 to be dropped.
        if (std::abs(x - std::round(x)) < 1e-6 || std::abs(y - std::round(y)) < 1e-6) continue;
        const TileIndex ours = TileAt(zoom, lat, lon), theirs = SlippyTile(zoom, lat, lon);
        ASSERT_EQ(ours.column, theirs.column) << zoom << " " << lat << "," << lon;
        ASSERT_EQ(ours.row, theirs.row) << zoom << " " << lat << "," << lon;
        ++compared;
    }
    EXPECT_GT(compared, 19000);
}

TEST(TileUrlTemplate, SubdomainsComeFromTheListOrTheSwitchAndStayWithTheirTile)
{
    // The spaces around the list items must be trimmed, because the expected hosts are plain a, b
    // and c.
    const TileUrlTemplate listed("https://{s}.tiles.example.com/{z}/{x}/{y}.jpg", " a, b ,c ", "");
    // An inline switch wins over the list passed beside it: the text is rewritten to {s}, and the
    // values become a, b, c rather than x, y.
    const TileUrlTemplate inline_("https://{switch:a,b,c}.tiles.example.com/{z}/{x}/{y}.jpg", "x,y", "");
    EXPECT_EQ(inline_.text(), "https://{s}.tiles.example.com/{z}/{x}/{y}.jpg");
    EXPECT_EQ(inline_.subdomainValues(), (std::vector<std::string>{"a", "b", "c"}));
    struct Case {
        long long x, y;
        const char* sub;
    } cases[] = {{0, 0, "a"}, {1, 0, "b"}, {1, 1, "c"}, {2, 2, "b"}, {5, 7, "a"}};
    for (const Case& c : cases) {
        const std::string expected = std::string("https://") + c.sub + ".tiles.example.com/5/" + std::to_string(c.x) +
                                     "/" + std::to_string(c.y) + ".jpg";
        EXPECT_EQ(listed.url(5, {c.x, c.y}), expected);
        EXPECT_EQ(inline_.url(5, {c.x, c.y}), expected);
        // Asking twice for the same tile must give the same host, so the choice does not rotate
        // from call to call.
        EXPECT_EQ(listed.url(5, {c.x, c.y}), listed.url(5, {c.x, c.y}));
    }
}

// A service whose level 0 is two tiles wide is asked one level less; the
// column and row, and the row counted from the south, are those of the tile's
// own zoom.
TEST(TileUrlTemplate, ZoomOffsetsMoveOnlyTheLevelNumber)
{
    const TileUrlTemplate offsets("http://h/{z-1}/{z+2}/{z}/{x}/{-y}", "", "");
    // At zoom 1, {z-1} is 0 and {z+2} is 3, while {-y} still uses the zoom-1 grid: 2 - 1 - 0 = 1.
    EXPECT_EQ(offsets.url(1, {1, 0}), "http://h/0/3/1/1/1");
    // 8191 - 3102 = 5089, so the south row uses zoom 13 even though {z-1} prints 12.
    EXPECT_EQ(offsets.url(13, {2384, 3102}), "http://h/12/15/13/2384/5089");
    // {z-10} at zoom 12 prints 2, but {t} still has twelve letters, one for each level of the
    // tile's own zoom.
    EXPECT_EQ(TileUrlTemplate("http://h/{z-10}/{t}", "", "").url(12, {0, 0}), "http://h/2/tqqqqqqqqqqqq");
}

namespace {

// Metres are given as west, south, east, north in projected units; degrees are given as south
// latitude, west longitude, north latitude, east longitude.
struct BoundsCase {
    int zoom;
    TileIndex tile;
    const char* metres;
    const char* degrees;
};

} // namespace

// Written out by hand for the corners of the map; any tile's bounds read back
// to the textbook values, and neighbours share their edges to the last digit.
TEST(TileUrlTemplate, BoundsAreTheTilesEdgesInMetresAndDegrees)
{
    // 20037508.342789244 is π × 6378137, half the width of the projected world.
    const BoundsCase cases[] = {
        {0,
         {0, 0},
         "-20037508.342789244,-20037508.342789244,20037508.342789244,20037508.342789244",
         "-85.05112877980659,-180,85.05112877980659,180"},
        {1, {1, 0}, "0,0,20037508.342789244,20037508.342789244", "0,0,85.05112877980659,180"},
        {2,
         {0, 3},
         "-20037508.342789244,-20037508.342789244,-10018754.171394622,-10018754.171394622",
         "-85.05112877980659,-180,-66.51326044311186,-90"},
    };
    for (const BoundsCase& c : cases) {
        // The third argument chooses the form: false gives metres and true gives degrees.
        EXPECT_EQ(TileBounds(c.zoom, c.tile, false), c.metres);
        EXPECT_EQ(TileBounds(c.zoom, c.tile, true), c.degrees);
    }
    const TileUrlTemplate wms("http://h/wms?BBOX={bbox}&X={bbox4326}", "", "");
    for (int zoom : {5, 13, 20}) {
        const TileIndex tile = TileAt(zoom, -33.8688, 151.2093);
        // edge is half the width of the projected world in metres, the same number as in the table
        // above.
        const double n = std::ldexp(1.0, zoom), edge = M_PI * 6378137.0;
        const std::string url = wms.url(zoom, tile);
        double box[8];
        ASSERT_EQ(std::sscanf(url.c_str(), "http://h/wms?BBOX=%lf,%lf,%lf,%lf&X=%lf,%lf,%lf,%lf", &box[0], &box[1],
                              &box[2], &box[3], &box[4], &box[5], &box[6], &box[7]),
                  8)
            << url;
        // Each tile's side in metres; at zoom 5 that is 2 × edge / 32.
        const double size = 2 * edge / n;
        EXPECT_NEAR(box[0], tile.column * size - edge, 1e-6);
        // Rows count down from the north, so the south edge belongs to row + 1.
        EXPECT_NEAR(box[1], edge - (tile.row + 1) * size, 1e-6);
        EXPECT_NEAR(box[2], (tile.column + 1) * size - edge, 1e-6);
        EXPECT_NEAR(box[3], edge - tile.row * size, 1e-6);
        // The inverse of the Mercator row: row 0 gives about 85.0511 degrees and row n/2 gives 0.
        const auto latitude = [n](double row) {
            return (2.0 * std::atan(std::exp(M_PI * (1.0 - 2.0 * row / n))) - M_PI / 2) * 180.0 / M_PI;
        };
        EXPECT_NEAR(box[4], latitude(tile.row + 1.0), 1e-9);
        EXPECT_NEAR(box[5], tile.column / n * 360 - 180, 1e-9);
        EXPECT_NEAR(box[6], latitude(static_cast<double>(tile.row)), 1e-9);
        EXPECT_NEAR(box[7], (tile.column + 1) / n * 360 - 180, 1e-9);

        const std::string right = TileBounds(zoom, {tile.column + 1, tile.row}, false);
        const std::string below = TileBounds(zoom, {tile.column, tile.row + 1}, false);
        const std::string own = TileBounds(zoom, tile, false);
        // Returns the comma-separated field at the given index from a bounds string.
        const auto field = [](const std::string& text, int index) {
            std::size_t begin = 0;
            for (int i = 0; i < index; ++i)
                begin = text.find(',', begin) + 1;
            return text.substr(begin, text.find(',', begin) - begin);
        };
        // The east edge of this tile must equal, as text, the west edge of the tile to its right.
        EXPECT_EQ(field(own, 2), field(right, 0));
        // The south edge of this tile must equal, as text, the north edge of the tile below it.
        EXPECT_EQ(field(own, 1), field(below, 3));
    }
}

TEST(TileUrlTemplate, ProblemsAreNamedBeforeAnythingIsFetched)
{
    struct Case {
        const char* text;
        const char* subdomains;
        bool usable;
    } cases[] = {
        {"", "", true},
        {"http://h/kh?v=14&t={t}", "", true},
        {"https://h/{q}.jpeg", "", true},
        {"http://h/tms/{z}/{x}/{-y}.jpg", "", true},
        {"http://{s}.h/{z}/{x}/{y}.png", "a,b", true},
        {"http://{switch:a,b}.h/{z}/{x}/{y}.png", "", true},
        {"http://{s}.h/{z}/{x}/{y}.png", "", false}, // {s} without values
        {"http://h/{z}/{x}/{y}/{w}.png", "", false}, // unknown placeholder
        {"http://h/{z}/{x}/{y", "", false},          // not closed
        {"http://h/{z}/{x}.png", "", false},         // no row
        {"http://h/static.png", "", false},          // names no tile
        {"file:///etc/{z}/{x}/{y}", "", false},      // not http
        {"ftp://h/{z}/{x}/{y}", "", false},
        {"http://{switch:}.h/{z}/{x}/{y}", "", false}, // switch without values
        {"HTTPS://h/{q}.jpeg", "", true},              // schemes know no letter case
        {"Http://h/kh?v=14&t={t}", "", true},
        {"h/{z}/{x}/{y}.png", "", false},                 // no scheme
        {"http://h/my tiles/{z}/{x}/{y}.png", "", false}, // a space
        {"http://h/tms/{z-1}/{x}/{-y}.png", "", true},
        {"http://h/{z+12}/{x}/{y}.png", "", true},
        {"http://h/{z-}/{x}/{y}.png", "", false},
        {"http://h/{z*2}/{x}/{y}.png", "", false},
        {"http://h/{z-100}/{x}/{y}.png", "", false},
        {"http://h/{x+1}/{z}/{y}.png", "", false},
        {"http://h/wms?CRS=EPSG:3857&BBOX={bbox}", "", true},
        {"http://h/wms?CRS=EPSG:4326&BBOX={bbox4326}", "", true},
        {"http://h/wms?BBOX={BBOX}", "", false},
    };
    // problemWith returns an empty text for a usable template and a reason otherwise; the
    // template's text is printed beside any mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(TileUrlTemplate::problemWith(c.text, c.subdomains).empty(), c.usable) << c.text;
}

TEST(TileSourceKeys, MissingKeysKeepTheOriginalBehaviourAndValuesAreKeptInRange)
{
    Sandbox sandbox;
    const std::string options = sandbox.file("Tessaro.ini");
    // Nothing has been written to the options file yet, so every value here is a default.
    TileSource none = ReadTileSource(options);
    EXPECT_EQ(none.urlTemplate, "");
    EXPECT_EQ(none.threads, 26);
    EXPECT_EQ(none.maxRate, 0);
    EXPECT_EQ(none.retries, 3);
    EXPECT_EQ(none.proxy, "");
    EXPECT_EQ(none.refreshDays, 0);

    struct Case {
        const char* threads;
        const char* rate;
        const char* retries;
        int expectThreads;
        double expectRate;
        int expectRetries;
    } cases[] = {{"4", "50", "0", 4, 50, 0},
                 {"0", "-3", "-1", 1, 0, 0},
                 {"99", "2.5", "99", 26, 2.5, 10},
                 {"abc", "x", "", 26, 0, 3},
                 {" 7 ", "0", "5", 7, 0, 5}};
    // The cases show the limits: threads 0 becomes 1 and 99 becomes 26, a negative rate becomes 0,
    // retries -1 becomes 0 and 99 becomes 10, text that is not a number keeps the default, and
    // surrounding spaces are ignored.
    for (const Case& c : cases) {
        // Each pass rewrites the whole file with CRLF line ends, so no value is carried over from
        // the case before.
        WriteFileBytes(options, std::string("[Main]\r\nthreads=") + c.threads + "\r\nmaxrate=" + c.rate +
                                    "\r\nretries=" + c.retries + "\r\n");
        const TileSource read = ReadTileSource(options);
        EXPECT_EQ(read.threads, c.expectThreads) << c.threads;
        EXPECT_EQ(read.maxRate, c.expectRate) << c.rate;
        EXPECT_EQ(read.retries, c.expectRetries) << c.retries;
    }
}

TEST(TileSourceKeys, TimeoutIsSixtySecondsUnlessSetAndKeptFromFiveToSixHundred)
{
    Sandbox sandbox;
    const std::string options = sandbox.file("Tessaro.ini");
    EXPECT_EQ(ReadTileSource(options).timeout, 60);
    // Timeouts are held between 5 and 600 seconds; text that is not a number, or nothing at all,
    // falls back to 60.
    const std::vector<std::pair<std::string, int>> cases = {{"30", 30},  {"5", 5},  {"600", 600}, {"4", 5},
                                                            {"0", 5},    {"-1", 5}, {"601", 600}, {"99999", 600},
                                                            {"abc", 60}, {"", 60},  {" 45 ", 45}};
    for (const auto& [text, seconds] : cases) {
        WriteFileBytes(options, "[Main]\r\ntimeout=" + text + "\r\n");
        EXPECT_EQ(ReadTileSource(options).timeout, seconds) << text;
    }
}

TEST(TileSourceKeys, WrittenInOnePlaceAndReadBack)
{
    Sandbox sandbox;
    const std::string options = sandbox.file("Tessaro.ini");
    // Existing keys and a second section are written first, to show that the write keeps what it
    // does not own.
    WriteFileBytes(options, "[Main]\r\nscale=13\r\ntilehost=http://x\r\n[Other]\r\nkeep=me\r\n");
    TileSource source;
    source.urlTemplate = "https://{s}.example.com/{z}/{x}/{y}.jpg";
    source.subdomains = "a,b";
    source.userAgent = "Tessaro/1.2.5 (me@example.com)";
    source.referer = "https://example.org/";
    source.threads = 4;
    source.maxRate = 2.5;
    source.retries = 5;
    source.proxy = "socks5h://proxy.example.net:1080";
    source.refreshDays = 30;
    WriteTileSource(options, source);

    const TileSource read = ReadTileSource(options);
    EXPECT_EQ(read.urlTemplate, source.urlTemplate);
    EXPECT_EQ(read.subdomains, source.subdomains);
    EXPECT_EQ(read.userAgent, source.userAgent);
    EXPECT_EQ(read.referer, source.referer);
    EXPECT_EQ(read.threads, 4);
    EXPECT_EQ(read.maxRate, 2.5);
    EXPECT_EQ(read.retries, 5);
    EXPECT_EQ(read.proxy, source.proxy);
    EXPECT_EQ(read.refreshDays, 30);
    const std::string bytes = ReadFileBytes(options);
    // The existing Main keys must keep their place at the start, with the new keys following
    // tilehost.
    EXPECT_EQ(bytes.find("[Main]\r\nscale=13\r\ntilehost=http://x\r\ntileurl="), 0u) << bytes;
    // The Other section must survive the write untouched.
    EXPECT_NE(bytes.find("[Other]\r\nkeep=me\r\n"), std::string::npos);
}

TEST(RetryTiming, BackOffDoublesWithinItsJitterAndRetryAfterIsAMinimum)
{
    struct Case {
        int attempt;
        double jitter;
        double retryAfter;
        long long milliseconds;
    } cases[] = {
        {0, 0, -1, 1000}, {1, 0, -1, 2000}, {2, 0, -1, 4000},  {3, 0, -1, 8000},
        {0, -1, -1, 800}, {0, 1, -1, 1200}, {2, -1, -1, 3200}, {2, 1, -1, 4800}, // +-20 %
        {0, 0, 5, 5000},  {0, -1, 5, 6000}, {0, 1, 5, 6000},                     // jitter only lengthens a Retry-After
        {3, 0, 1, 8000}, // a short Retry-After under a long back-off
    };
    // The cases fit 1000 × 2^attempt ms, moved by up to ±20 % by the jitter (attempt 2 with jitter
    // -1 gives 3200). A Retry-After is lengthened by |jitter| × 20 % and acts only as a floor
    // under the back-off.
    for (const Case& c : cases)
        EXPECT_EQ(RetryDelay(c.attempt, c.jitter, c.retryAfter).count(), c.milliseconds)
            << c.attempt << " " << c.jitter << " " << c.retryAfter;
}

TEST(RetryTiming, RetryAfterInSecondsOrAsAnHttpDateUpToTwoMinutes)
{
    // Leading spaces are accepted, values are capped at 120, text that is not a number or is empty
    // gives -1, and a date in the past gives 0.
    EXPECT_EQ(RetryAfterSeconds(" 1"), 1);
    EXPECT_EQ(RetryAfterSeconds("0"), 0);
    EXPECT_EQ(RetryAfterSeconds("120"), 120);
    EXPECT_EQ(RetryAfterSeconds("3600"), 120);
    EXPECT_EQ(RetryAfterSeconds("99999999999"), 120);
    EXPECT_EQ(RetryAfterSeconds("soon"), -1);
    EXPECT_EQ(RetryAfterSeconds(""), -1);
    EXPECT_EQ(RetryAfterSeconds("Wed, 21 Oct 2015 07:28:00 GMT"), 0); // in the past

    char date[64];
    // A date 30 seconds ahead; the test accepts 28 to 30 to allow for time passing and for
    // whole-second rounding.
    const std::time_t inThirty = std::time(nullptr) + 30;
    std::tm utc{};
    gmtime_r(&inThirty, &utc);
    // The HTTP date format, always in GMT, which is why gmtime_r is used rather than local time.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    const double seconds = RetryAfterSeconds(date);
    EXPECT_GE(seconds, 28);
    EXPECT_LE(seconds, 30);
}
