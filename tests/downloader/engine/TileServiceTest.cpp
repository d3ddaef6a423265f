// The local tile service that the engine tests fetch from.
#include "JpegDecoder.h"
#include "TileDecoder.h"

#include "TileServerProcess.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;

TEST(TileService, StartsOnAFreePortWithEmptyCounts)
{
    TileServerProcess first, second;
    EXPECT_GT(first.port(), 0);
    EXPECT_NE(first.port(), second.port());
    EXPECT_EQ(first.host(), "http://127.0.0.1:" + std::to_string(first.port()));
    const TileServerStats stats = first.stats();
    EXPECT_EQ(stats.requests, 0);
    EXPECT_EQ(stats.maxOpen, 0);
}

namespace {

// A tile as web maps count it: column from the west, row from the north.
struct Tile {
    int zoom;
    long long x;
    long long y;
};

void PrintTo(const Tile& tile, std::ostream* out)
{
    *out << tile.zoom << '/' << tile.x << '/' << tile.y;
}

// The quarter of each level, coarsest first: bit b of the column and bit c
// of the row give b + 2c. Worked out here from the bits, not by the service's
// code, so that both sides must agree on the rule.
std::vector<int> Quarters(const Tile& tile)
{
    std::vector<int> quarters;
    for (int k = 1; k <= tile.zoom; ++k) {
        const int b = static_cast<int>((tile.x >> (tile.zoom - k)) & 1);
        const int c = static_cast<int>((tile.y >> (tile.zoom - k)) & 1);
        quarters.push_back(b + 2 * c);
    }
    return quarters;
}

std::string KhPath(const Tile& tile)
{
    std::string key = "t";
    for (const int quarter : Quarters(tile))
        key += "qrts"[quarter];
    return "/kh?v=14&t=" + key;
}

std::string XyzPath(const Tile& tile)
{
    return "/xyz/" + std::to_string(tile.zoom) + "/" + std::to_string(tile.x) + "/" + std::to_string(tile.y) + ".jpg";
}

std::string TmsPath(const Tile& tile)
{
    const long long fromSouth = (1LL << tile.zoom) - 1 - tile.y;
    return "/tms/" + std::to_string(tile.zoom) + "/" + std::to_string(tile.x) + "/" + std::to_string(fromSouth) +
           ".jpg";
}

// The TMS form of a service whose level 0 is two tiles wide: one level less.
std::string TmsFromTwoPath(const Tile& tile)
{
    const long long fromSouth = (1LL << tile.zoom) - 1 - tile.y;
    return "/tms2/" + std::to_string(tile.zoom - 1) + "/" + std::to_string(tile.x) + "/" + std::to_string(fromSouth) +
           ".jpg";
}

std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A GetMap of the tile's bounds, in metres or (WMS 1.3.0's axis order) in
// degrees, from the textbook formulas.
std::string WmsPath(const Tile& tile, bool degrees)
{
    const double n = std::ldexp(1.0, tile.zoom);
    std::string box;
    if (degrees) {
        const auto latitude = [n](double row) {
            return (2.0 * std::atan(std::exp(M_PI * (1.0 - 2.0 * row / n))) - M_PI / 2) * 180.0 / M_PI;
        };
        box = Number(latitude(tile.y + 1.0)) + "," + Number(tile.x / n * 360.0 - 180.0) + "," +
              Number(latitude(tile.y)) + "," + Number((tile.x + 1) / n * 360.0 - 180.0);
    } else {
        const double edge = M_PI * 6378137.0;
        const double size = 2 * edge / n;
        box = Number(tile.x * size - edge) + "%2C" + Number(edge - (tile.y + 1) * size) + "%2C" +
              Number((tile.x + 1) * size - edge) + "%2C" + Number(edge - tile.y * size);
    }
    return std::string("/wms?service=WMS&version=1.3.0&request=GetMap&layers=earth&styles=&crs=") +
           (degrees ? "EPSG:4326" : "EPSG:3857") + "&bbox=" + box + "&width=256&height=256&format=image/jpeg";
}

std::string QuadkeyPath(const Tile& tile)
{
    std::string digits;
    for (const int quarter : Quarters(tile))
        digits += static_cast<char>('0' + quarter);
    return "/quadkey/" + digits + ".jpeg";
}

bool IsTileJpeg(const std::string& body)
{
    try {
        const BgrImage image =
            DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(body.data()), body.size(), "tile");
        return image.width == 256 && image.height == 256;
    } catch (const JpegError&) {
        return false;
    }
}

TileServerOptions WithFault(const std::string& fault)
{
    TileServerOptions options;
    options.fault = fault;
    return options;
}

} // namespace

// Every form of an address, with or without a sub-domain prefix, is the same
// tile; north and south, east and west, shallow and deep.
class TileForms : public ::testing::TestWithParam<Tile> {};

TEST_P(TileForms, GiveTheSameBytesAsTheKeyForm)
{
    const Tile tile = GetParam();
    TileServerProcess server;
    const HttpReply kh = server.get(KhPath(tile));
    ASSERT_EQ(kh.status, 200) << KhPath(tile);
    EXPECT_EQ(kh.header("content-type"), "image/jpeg");
    ASSERT_TRUE(IsTileJpeg(kh.body));

    for (const std::string& path : {XyzPath(tile), TmsPath(tile), QuadkeyPath(tile), "/a" + XyzPath(tile),
                                    "/b" + KhPath(tile), "/c" + TmsPath(tile), "/c" + QuadkeyPath(tile),
                                    TmsFromTwoPath(tile), WmsPath(tile, false), WmsPath(tile, true)}) {
        const HttpReply reply = server.get(path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_TRUE(reply.body == kh.body) << path << " differs from " << KhPath(tile);
    }
    // The bytes depend on the address: the tile's neighbour in its row pair
    // is another picture.
    const Tile neighbour{tile.zoom, tile.x, tile.y ^ 1};
    EXPECT_FALSE(server.get(XyzPath(neighbour)).body == kh.body);

    const TileServerStats stats = server.stats();
    EXPECT_EQ(stats.requests, 12);
    EXPECT_EQ(stats.subdomains, (std::map<std::string, long>{{"a", 1}, {"b", 1}, {"c", 2}}));
}

INSTANTIATE_TEST_SUITE_P(TileService, TileForms,
                         ::testing::Values(Tile{1, 0, 0}, Tile{1, 1, 1}, Tile{6, 33, 21}, Tile{6, 10, 40},
                                           Tile{13, 4000, 2500}, Tile{13, 6000, 5000}, Tile{20, 536000, 360000},
                                           Tile{20, 300000, 700000}));

TEST(TileService, AnswersMalformedAddressesWith400)
{
    struct Case {
        std::string path;
        int status;
    };
    const std::vector<Case> cases = {
        // The edges of the map are still on it.
        {"/xyz/0/0/0.jpg", 200},
        {"/xyz/3/7/7.jpg", 200},
        {"/tms/3/7/7.jpg", 200},
        {"/xyz/30/1073741823/1073741823.jpg", 200},
        {"/quadkey/333.jpeg", 200},
        {"/d4/quadkey/012.jpeg", 200},
        {"/tms2/0/1/1.jpg", 200},
        {"/tms2/29/0/0.jpg", 200},
        {"/xyz/3/1/2.png", 200},
        {"/tms/3/1/2.webp", 200},
        // Beyond them, or not an address at all.
        {"/xyz/3/8/0.jpg", 400},
        {"/xyz/3/0/8.jpg", 400},
        {"/tms/3/8/0.jpg", 400},
        {"/tms/3/0/8.jpg", 400},
        {"/xyz/31/0/0.jpg", 400},
        {"/xyz/99999999999999999999/0/0.jpg", 400},
        {"/xyz/-1/0/0.jpg", 400},
        {"/xyz/3/+1/0.jpg", 400},
        {"/xyz/3/1/x.jpg", 400},
        {"/xyz/3/1/2.gif", 400},
        {"/xyz/3/1/2.png.jpg", 400},
        {"/xyz/3/1/2", 400},
        {"/xyz/3/1.jpg", 400},
        {"/xyz/3//2.jpg", 400},
        {"/xyz/3/1/2/4.jpg", 400},
        {"/quadkey/0124.jpeg", 400},
        {"/quadkey/012.jpg", 400},
        {"/quadkey/" + std::string(31, '0') + ".jpeg", 400},
        {"/tms2/0/2/0.jpg", 400},
        {"/tms2/30/0/0.jpg", 400},
        {"/kh?v=14&t=tqx", 400},
        {"/kh?v=14", 400},
        {"/a/xyz/3/8/0.jpg", 400},
        {"/b/kh?v=14&t=q", 400},
    };
    TileServerProcess server;
    for (const Case& c : cases)
        EXPECT_EQ(server.get(c.path).status, c.status) << c.path;
    EXPECT_EQ(server.stats().requests, static_cast<long>(cases.size()));
}

// The PNG and WebP forms are the same picture as the JPEG, encoded otherwise:
// decoded, the PNG is the picture before its JPEG encoding, close to the
// JPEG's pixels.
TEST(TileService, GivesPngAndWebpPicturesOfTheSameTile)
{
    TileServerProcess server;
    const Tile tile{6, 33, 21};
    const HttpReply jpeg = server.get(XyzPath(tile));
    std::string stem = XyzPath(tile);
    stem.resize(stem.size() - 4);
    const HttpReply png = server.get(stem + ".png");
    const HttpReply webp = server.get(stem + ".webp");
    std::string wmsPng = WmsPath(tile, false);
    wmsPng.replace(wmsPng.find("image/jpeg"), 10, "image/png");
    const HttpReply wms = server.get(wmsPng);
    EXPECT_EQ(png.header("content-type"), "image/png");
    EXPECT_EQ(webp.header("content-type"), "image/webp");
    EXPECT_EQ(png.body.compare(0, 8, "\x89PNG\r\n\x1A\n"), 0);
    EXPECT_EQ(webp.body.compare(8, 4, "WEBP"), 0);
    EXPECT_TRUE(wms.body == png.body);
    const BgrImage reference =
        DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(jpeg.body.data()), jpeg.body.size(), "tile");
    for (const std::string* body : {&png.body, &webp.body}) {
        const BgrImage image =
            DecodeTileBuffer(reinterpret_cast<const std::uint8_t*>(body->data()), body->size(), "tile");
        ASSERT_EQ(image.width, 256);
        ASSERT_EQ(image.height, 256);
        long difference = 0;
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            difference += std::abs(image.pixels[i] - reference.pixels[i]);
        EXPECT_LT(difference / static_cast<long>(image.pixels.size()), 6);
    }
}

// A GetMap that is not one whole tile is refused the way WMS services refuse:
// status 200 and an exception document saying why.
TEST(TileService, RefusesGetMapsOfNoTileWithAnExceptionDocument)
{
    const std::string tile = "/wms?REQUEST=GetMap&CRS=EPSG:3857&WIDTH=256&HEIGHT=256&BBOX=";
    // The north-east tile of zoom 1, and bounds a pixel off it.
    const std::string half = Number(M_PI * 6378137.0);
    const std::string pixel = Number(M_PI * 6378137.0 / 256);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {tile + "0,0," + half + "," + Number(M_PI * 6378137.0 * 257 / 256), "BBOX is not the bounds of one tile"},
        {tile + pixel + ",0," + half + "," + half, "BBOX is not the bounds of one tile"},
        {tile + "0,0," + half, "BBOX must be four numbers separated by commas"},
        {tile + "0,0," + half + "," + half + ",9", "BBOX must be four numbers separated by commas"},
        {tile + "0,0,x," + half, "BBOX must be four numbers separated by commas"},
        {tile + half + ",0,0," + half, "BBOX is empty"},
        {"/wms?REQUEST=GetMap&CRS=EPSG:3857&WIDTH=512&HEIGHT=512&BBOX=0,0," + half + "," + half,
         "WIDTH and HEIGHT must both be 256"},
        {"/wms?REQUEST=GetMap&CRS=EPSG:31467&WIDTH=256&HEIGHT=256&BBOX=0,0," + half + "," + half,
         "CRS 'EPSG:31467' is not offered; use EPSG:3857 or EPSG:4326"},
        {"/wms?REQUEST=GetCapabilities", "Only GetMap is served here"},
    };
    TileServerProcess server;
    const HttpReply whole = server.get(tile + "0,0," + half + "," + half);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == server.get(XyzPath({1, 1, 0})).body);
    for (const auto& [path, reason] : cases) {
        const HttpReply reply = server.get(path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.body.rfind("<?xml", 0), 0u) << path;
        EXPECT_NE(reply.body.find("<ServiceException code=\"InvalidParameterValue\">\n    " + reason + "\n"),
                  std::string::npos)
            << path << "\n"
            << reply.body;
    }
}

TEST(TileService, FlakyFailsTheFirstRequestOfEachTileWhateverItsForm)
{
    TileServerProcess server(WithFault("flaky"));
    const Tile north{6, 33, 21}, south{6, 10, 40};

    const HttpReply first = server.get(XyzPath(north));
    EXPECT_EQ(first.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(first.body.compare(0, 5, "<html"), 0) << first.body;
    const HttpReply second = server.get(KhPath(north));
    EXPECT_EQ(second.status, 200);
    EXPECT_TRUE(IsTileJpeg(second.body));
    EXPECT_TRUE(server.get("/a" + QuadkeyPath(north)).body == second.body);

    EXPECT_EQ(server.get(TmsPath(south)).status, 503);
    EXPECT_EQ(server.get(XyzPath(south)).status, 200);
    EXPECT_EQ(server.get(XyzPath(north)).status, 200);
}

TEST(TileService, ThrottleRefusesEveryTenthTileRequest)
{
    TileServerProcess server(WithFault("throttle"));
    const std::vector<Tile> tiles = {{6, 33, 21}, {6, 10, 40}, {13, 4000, 2500}};
    for (int i = 1; i <= 25; ++i) {
        const Tile& tile = tiles[static_cast<std::size_t>(i) % tiles.size()];
        const std::string path = i % 2 ? XyzPath(tile) : "/b" + QuadkeyPath(tile);
        const HttpReply reply = server.get(path);
        if (i % 10 == 0) {
            EXPECT_EQ(reply.statusLine, "HTTP/1.1 429 Too Many Requests") << "request " << i;
            EXPECT_EQ(reply.header("Retry-After"), "1") << "request " << i;
        } else {
            EXPECT_EQ(reply.status, 200) << "request " << i;
            EXPECT_TRUE(IsTileJpeg(reply.body)) << "request " << i;
        }
    }
}

TEST(TileService, ResetDropsTheFirstRequestOfEachTileWithoutAnAnswer)
{
    TileServerProcess plain;
    TileServerProcess server(WithFault("reset"));
    const Tile tile{13, 6000, 5000}, other{1, 1, 0};

    const HttpReply first = server.get(XyzPath(tile));
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(first.body.empty());
    const HttpReply second = server.get("/c" + TmsPath(tile));
    EXPECT_EQ(second.status, 200);
    EXPECT_TRUE(second.body == plain.get(KhPath(tile)).body);

    EXPECT_EQ(server.get(KhPath(other)).status, 0);
    EXPECT_EQ(server.get(KhPath(other)).status, 200);

    std::vector<int> statuses;
    for (const RequestRecord& record : server.requests())
        statuses.push_back(record.status);
    EXPECT_EQ(statuses, (std::vector<int>{0, 200, 0, 200}));
}

TEST(TileService, ListsTileRequestsInArrivalOrderWithTheStatusSent)
{
    TileServerProcess server(WithFault("flaky"));
    // The first three address the same tile: 0/0 of zoom 1.
    const std::vector<std::string> paths = {"/xyz/1/0/0.jpg", "/a/kh?v=14&t=tq", "/tms/1/0/1.jpg", "/xyz/31/0/0.jpg",
                                            "/b/quadkey/3.jpeg"};
    for (const std::string& path : paths) {
        server.get(path);
        server.get("/stats"); // not a tile request
    }
    EXPECT_EQ(server.get("/no/such/path").status, 404);

    const std::vector<RequestRecord> records = server.requests();
    ASSERT_EQ(records.size(), paths.size());
    const std::vector<int> statuses = {503, 200, 200, 400, 503};
    long previous = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].target, paths[i]);
        EXPECT_EQ(records[i].status, statuses[i]) << paths[i];
        EXPECT_GE(records[i].ms, previous) << paths[i];
        previous = records[i].ms;
    }
}

// A request of any form counts as open from its arrival until it has been
// answered: held by latency on the usual way of serving, by the "hang" fault
// on plain sockets.
namespace {

struct Holding {
    std::string name;
    TileServerOptions options;
};

void PrintTo(const Holding& holding, std::ostream* out)
{
    *out << holding.name;
}

} // namespace

class OpenRequests : public ::testing::TestWithParam<Holding> {};

TEST_P(OpenRequests, CountEveryFormWhileInProgress)
{
    TileServerProcess server(GetParam().options);
    const Tile tile{6, 33, 21};
    const std::vector<std::string> paths = {KhPath(tile), XyzPath(tile), TmsPath(tile), QuadkeyPath(tile),
                                            "/a" + XyzPath(tile)};
    std::vector<std::unique_ptr<PendingRequest>> pending;
    for (const std::string& path : paths)
        pending.push_back(std::make_unique<PendingRequest>(server.port(), path));

    EXPECT_TRUE(WaitUntil([&] { return server.stats().open == 5; }));
    EXPECT_EQ(server.stats().maxOpen, 5);
    for (const RequestRecord& record : server.requests())
        EXPECT_EQ(record.status, 0) << record.target;
}

namespace {

Holding HeldByLatency()
{
    TileServerOptions options;
    options.latencyMs = 60000;
    return {"Latency", options};
}

std::string HoldingName(const ::testing::TestParamInfo<Holding>& param)
{
    return param.param.name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(TileService, OpenRequests,
                         ::testing::Values(HeldByLatency(), Holding{"Hang", WithFault("hang")}), HoldingName);
