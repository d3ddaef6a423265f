/*
 * Turns a point into a key by taking the fractional parts of its Mercator coordinates and, for
 * each level, appending the quarter they fall in before doubling them.
 */
#include "ReferenceTileKey.h"

#include <cmath>

namespace tessaro::test {

namespace {

constexpr char kQuarterLetters[] = "qrts";

} // namespace

std::string MakeTileKey(int zoom, double latitude, double longitude)
{
    // The map point is shared with stitchr, which places its bands by it.
    const MercatorPoint point = ToMercator(latitude, longitude);
    double x = point.x;
    double y = point.y;

    std::string key = "t";
    for (int level = 0; level < zoom; ++level) {
        x = x - std::floor(x);
        y = y - std::floor(y);
        // The index 0 to 3 picks from "qrts": x = 0.3 and y = 0.7 give 't', then 0.6 and 1.4 give
        // 'r'.
        int i = x >= 0.5 ? 1 : 0;
        if (y >= 0.5) i += 2;
        key += kQuarterLetters[i];
        x = 2.0 * x;
        y = 2.0 * y;
    }
    return key;
}

std::string MakeTileUrl(const std::string& tileHost, int zoom, double latitude, double longitude)
{
    return tileHost + "/kh?v=14&t=" + MakeTileKey(zoom, latitude, longitude);
}

} // namespace tessaro::test
