#include "TileUrl.h"

#include <cmath>

namespace tessaro {

namespace {

// The constants are those of the original key scheme; the logarithm is taken
// as log2 q / log2 e so that keys match it to the last bit near tile borders.
constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;
constexpr char kQuarterLetters[] = "qrts";

} // namespace

std::string MakeTileKey(int zoom, double latitude, double longitude)
{
    double x = (longitude + 180.0) / 360.0;
    const double s = -latitude * kPi / 180.0;
    const double sinS = std::sin(s);
    // At exactly +-90 degrees q is 0 or x/0: no finite Mercator y exists.
    if (1.0 - sinS == 0.0 || 1.0 + sinS == 0.0) throw FloatingPointError("Floating point division by zero");
    const double q = (1.0 + sinS) / (1.0 - sinS);
    const double m = 0.5 * (std::log2(q) / std::log2(kE));
    double y = m / (2.0 * kPi) + 0.5;

    std::string key = "t";
    for (int level = 0; level < zoom; ++level) {
        x = x - std::floor(x);
        y = y - std::floor(y);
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

} // namespace tessaro
