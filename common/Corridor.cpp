#include "AreaFile.h"

#include <cmath>

namespace tessaro {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEarthRadius = 6371008.8; // the mean radius, metres
// A line is cut into pieces this long at most, so that the straight edges
// (in degrees) between the pieces' corners keep to the true border within
// millimetres.
constexpr double kLongestPiece = 1000;
constexpr int kDiscCorners = 32;

struct Unit {
    double phi, lambda; // radians
};

Unit ToUnit(const GeoPoint& point)
{
    return {point.latitude * kPi / 180.0, point.longitude * kPi / 180.0};
}

GeoPoint ToPoint(const Unit& unit)
{
    return {unit.lambda * 180.0 / kPi, unit.phi * 180.0 / kPi};
}

// The great-circle angle between two points (haversine).
double Angle(const Unit& a, const Unit& b)
{
    const double s = std::sin((b.phi - a.phi) / 2.0);
    const double t = std::sin((b.lambda - a.lambda) / 2.0);
    const double h = s * s + std::cos(a.phi) * std::cos(b.phi) * t * t;
    return 2.0 * std::asin(std::sqrt(std::min(1.0, h)));
}

// The direction in which the great circle from a leaves towards b.
double Bearing(const Unit& a, const Unit& b)
{
    const double d = b.lambda - a.lambda;
    return std::atan2(std::sin(d) * std::cos(b.phi),
                      std::cos(a.phi) * std::sin(b.phi) - std::sin(a.phi) * std::cos(b.phi) * std::cos(d));
}

// The point at `fraction` of the great circle from a to b, `angle` apart.
Unit Between(const Unit& a, const Unit& b, double angle, double fraction)
{
    const double p = std::sin((1.0 - fraction) * angle) / std::sin(angle);
    const double q = std::sin(fraction * angle) / std::sin(angle);
    const double x = p * std::cos(a.phi) * std::cos(a.lambda) + q * std::cos(b.phi) * std::cos(b.lambda);
    const double y = p * std::cos(a.phi) * std::sin(a.lambda) + q * std::cos(b.phi) * std::sin(b.lambda);
    const double z = p * std::sin(a.phi) + q * std::sin(b.phi);
    // Near a's longitude, without wrapping at 180, so the pieces stay whole.
    const double lambda = a.lambda + std::remainder(std::atan2(y, x) - a.lambda, 2.0 * kPi);
    return {std::atan2(z, std::hypot(x, y)), lambda};
}

// The point `angle` away from `from` in direction `bearing`, its longitude
// counted on from `from`'s without wrapping at 180.
Unit Destination(const Unit& from, double bearing, double angle)
{
    const double phi =
        std::asin(std::sin(from.phi) * std::cos(angle) + std::cos(from.phi) * std::sin(angle) * std::cos(bearing));
    const double lambda = from.lambda + std::atan2(std::sin(bearing) * std::sin(angle) * std::cos(from.phi),
                                                   std::cos(angle) - std::sin(from.phi) * std::sin(phi));
    return {phi, lambda};
}

GeoRing Disc(const Unit& centre, double angle)
{
    // The corners lie outside the circle, so that the polygon holds all of it.
    const double outer = angle / std::cos(kPi / kDiscCorners);
    GeoRing ring;
    for (int i = 0; i < kDiscCorners; ++i)
        ring.push_back(ToPoint(Destination(centre, 2.0 * kPi * i / kDiscCorners, outer)));
    return ring;
}

} // namespace

AreaShape CorridorPieces(const std::vector<std::vector<GeoPoint>>& lines, double metres)
{
    const double angle = (metres * 1.01 + 1.0) / kEarthRadius;
    AreaShape pieces;
    for (const std::vector<GeoPoint>& line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            const Unit a = ToUnit(line[i]);
            pieces.polygons.push_back({Disc(a, angle), {}});
            if (i + 1 == line.size()) continue;
            const Unit b = ToUnit(line[i + 1]);
            const double between = Angle(a, b);
            if (!(between > 0)) continue;
            const int count = static_cast<int>(std::ceil(between * kEarthRadius / kLongestPiece));
            // The corners left and right of each cut, each pair shared by
            // the pieces on either side of it, so that they leave no gap.
            GeoPoint previousLeft{}, previousRight{};
            for (int cut = 0; cut <= count; ++cut) {
                const Unit at = cut == 0 ? a : cut == count ? b : Between(a, b, between, double(cut) / count);
                const double heading = cut < count ? Bearing(at, b) : Bearing(b, a) + kPi;
                const GeoPoint left = ToPoint(Destination(at, heading - kPi / 2.0, angle));
                const GeoPoint right = ToPoint(Destination(at, heading + kPi / 2.0, angle));
                if (cut > 0) pieces.polygons.push_back({{previousLeft, left, right, previousRight}, {}});
                previousLeft = left;
                previousRight = right;
            }
        }
    }
    return pieces;
}

} // namespace tessaro
