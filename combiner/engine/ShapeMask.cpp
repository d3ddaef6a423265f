/*
 * Rasterises an area's shape into one-bit masks, one row of tiles at a time, at any halving of the
 * project's picture. The constructor projects each ring's corners once into full-level pixels and
 * keeps the edges that are not horizontal. tileRow scans each pixel line of the row against the
 * edges near it and fills the spans between pairs of crossings.
 */
#include "ShapeMask.h"

#include "TileSize.h"
#include "WebMercator.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

// Beyond this the Mercator y has no finite value; the map ends long before.
constexpr double kLatitudeLimit = 89.9;
// One bit per pixel, so a tile line of kTileSize pixels takes kTileSize / 8 bytes.
constexpr int kMaskRowBytes = kTileSize / 8;

} // namespace

ShapeMask::ShapeMask(const AreaShape& shape, const MapArea& area)
{
    const double tiles = std::ldexp(1.0, area.zoom);
    const auto pixel = [&](const GeoPoint& point) {
        const MercatorPoint map =
            ToMercator(std::clamp(point.latitude, -kLatitudeLimit, kLatitudeLimit), point.longitude);
        // Mercator x and y times 2^zoom give tile coordinates on the zoom's grid; subtracting the
        // area's first column and row puts its top left tile at 0, and each tile spans kTileSize
        // pixels.
        return std::make_pair((map.x * tiles - static_cast<double>(area.firstColumn)) * kTileSize,
                              (map.y * tiles - static_cast<double>(area.firstRow)) * kTileSize);
    };
    const auto addRing = [&](const GeoRing& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const auto [x0, y0] = pixel(ring[i]);
            // The modulo joins the last corner back to the first. Horizontal edges are dropped: no
            // scanline crosses them, and the interpolation below would divide by zero.
            const auto [x1, y1] = pixel(ring[(i + 1) % ring.size()]);
            if (y0 != y1) edges_.push_back({x0, y0, x1, y1});
        }
    };
    for (const GeoPolygon& polygon : shape.polygons) {
        addRing(polygon.outer);
        // Holes are added as plain edges; the even-odd pairing of crossings leaves their inside
        // unfilled.
        for (const GeoRing& hole : polygon.holes)
            addRing(hole);
    }
}

std::vector<std::string> ShapeMask::tileRow(int level, long long row, long long width, long long height,
                                            long long tilesAcross) const
{
    std::vector<std::string> tiles(static_cast<std::size_t>(tilesAcross),
                                   std::string(static_cast<std::size_t>(kMaskRowBytes) * kTileSize, '\0'));
    const double scale = std::ldexp(1.0, level);
    const long long top = row * kTileSize;
    // Only the edges that reach into this row of tiles.
    const double bandTop = static_cast<double>(top) * scale;
    const double bandBottom = static_cast<double>(top + kTileSize) * scale;
    std::vector<Edge> near;
    for (const Edge& edge : edges_)
        if (std::max(edge.y0, edge.y1) >= bandTop && std::min(edge.y0, edge.y1) <= bandBottom) near.push_back(edge);

    std::vector<double> crossings;
    for (int line = 0; line < kTileSize && top + line < height; ++line) {
        const double y = (static_cast<double>(top + line) + 0.5) * scale;
        crossings.clear();
        // The half-open test counts a corner shared by two edges once, keeping the crossings
        // paired.
        for (const Edge& edge : near)
            if ((edge.y0 <= y) != (edge.y1 <= y))
                crossings.push_back(edge.x0 + (y - edge.y0) * (edge.x1 - edge.x0) / (edge.y1 - edge.y0));
        std::sort(crossings.begin(), crossings.end());
        // Inside from each odd crossing to the next: the pixels whose centre
        // lies in [from, to).
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // E.g. crossings at 10.3 and 20.5 with scale 1: from = ceil(9.8) = 10 and to =
            // ceil(20.0) = 20, giving pixels 10 to 19. An odd last crossing is ignored.
            const long long from = std::max(0LL, static_cast<long long>(std::ceil(crossings[i] / scale - 0.5)));
            const long long to = std::min(width, static_cast<long long>(std::ceil(crossings[i + 1] / scale - 0.5)));
            for (long long x = from; x < to; ++x) {
                // The tile is x / kTileSize, so width must not exceed tilesAcross * kTileSize.
                std::string& tile = tiles[static_cast<std::size_t>(x / kTileSize)];
                const long long column = x % kTileSize;
                tile[static_cast<std::size_t>(line * kMaskRowBytes + column / 8)] |=
                    static_cast<char>(0x80 >> (column % 8));
            }
        }
    }
    return tiles;
}

} // namespace tessaro
