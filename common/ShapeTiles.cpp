#include "AreaShape.h"
#include "WebMercator.h"

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace {

constexpr double kPi = 3.141592653589793;
// Tile numbers of deeper levels do not fit the doubles the spans are found in.
constexpr int kDeepestLevel = 30;
// Beyond this the Mercator row of a latitude has no finite value.
constexpr double kLatitudeLimit = 89.9999999;

// The latitude of the north edge of `row` among `tiles` rows.
double LatitudeOfRow(long long row, double tiles)
{
    return LatitudeOfMercatorY(static_cast<double>(row) / tiles);
}

// The row that holds the latitude, unclamped. Callers widen by one row on
// each side and test the rows' edges exactly, so rounding here costs nothing.
long long RowOfLatitude(double latitude, double tiles)
{
    const double phi = std::clamp(latitude, -kLatitudeLimit, kLatitudeLimit) * kPi / 180.0;
    const double y = 0.5 - std::log(std::tan(kPi / 4.0 + phi / 2.0)) / (2.0 * kPi);
    return static_cast<long long>(std::floor(y * tiles));
}

// Where a line crosses the parallel that is a row's north edge.
struct Crossing {
    std::size_t polygon;
    double longitude;
    bool operator<(const Crossing& other) const
    {
        return polygon != other.polygon ? polygon < other.polygon : longitude < other.longitude;
    }
};

} // namespace

// The tiles of a row that meet the shape are those whose columns meet the
// shadow that the shape's part within the row's band casts on the parallels.
// The part is closed and bounded, so its shadow is the shadow of its border,
// which lies on the shape's edges within the band or on the band's two edge
// parallels within the shape: the edges give their clipped longitudes, and
// each edge parallel the inside spans of the even-odd rule.
ShapeTiles::ShapeTiles(const AreaShape& shape, int zoom)
{
    if (shape.empty()) return;
    const double tiles = std::ldexp(1.0, std::clamp(zoom, 0, kDeepestLevel));
    const long long lastTile = static_cast<long long>(tiles) - 1;
    const GeoBounds bounds = ShapeBounds(shape);
    firstRow_ = std::clamp(RowOfLatitude(bounds.north, tiles) - 1, 0LL, lastTile);
    const long long lastRow = std::clamp(RowOfLatitude(bounds.south, tiles) + 1, 0LL, lastTile);
    rows_.resize(static_cast<std::size_t>(lastRow - firstRow_ + 1));
    std::vector<std::vector<std::pair<double, double>>> longitudes(rows_.size());
    // crossings[j]: the north edge of row firstRow_ + j (the last one the
    // south edge of the last row).
    std::vector<std::vector<Crossing>> crossings(rows_.size() + 1);

    auto addEdge = [&](std::size_t polygon, const GeoPoint& a, const GeoPoint& b) {
        const double low = std::min(a.latitude, b.latitude);
        const double high = std::max(a.latitude, b.latitude);
        const long long from = std::max(RowOfLatitude(high, tiles) - 1, firstRow_);
        const long long to = std::min(RowOfLatitude(low, tiles) + 1, lastRow);
        auto longitudeAt = [&](double latitude) {
            return a.longitude + (latitude - a.latitude) * (b.longitude - a.longitude) / (b.latitude - a.latitude);
        };
        for (long long row = from; row <= to; ++row) {
            const double north = LatitudeOfRow(row, tiles);
            const double south = LatitudeOfRow(row + 1, tiles);
            if ((a.latitude <= north) != (b.latitude <= north))
                crossings[static_cast<std::size_t>(row - firstRow_)].push_back({polygon, longitudeAt(north)});
            if (row == lastRow && (a.latitude <= south) != (b.latitude <= south))
                crossings.back().push_back({polygon, longitudeAt(south)});
            if (high < south || low > north) continue;
            double west = std::min(a.longitude, b.longitude);
            double east = std::max(a.longitude, b.longitude);
            if (a.latitude != b.latitude) {
                const double one = longitudeAt(std::max(low, south));
                const double other = longitudeAt(std::min(high, north));
                west = std::max(west, std::min(one, other));
                east = std::min(east, std::max(one, other));
            }
            longitudes[static_cast<std::size_t>(row - firstRow_)].emplace_back(west, east);
        }
    };
    for (std::size_t polygon = 0; polygon < shape.polygons.size(); ++polygon) {
        auto addRing = [&](const GeoRing& ring) {
            for (std::size_t i = 0; i < ring.size(); ++i)
                addEdge(polygon, ring[i], ring[(i + 1) % ring.size()]);
        };
        addRing(shape.polygons[polygon].outer);
        for (const GeoRing& hole : shape.polygons[polygon].holes)
            addRing(hole);
    }

    // The inside spans along each edge parallel belong to both rows it divides.
    for (std::size_t line = 0; line < crossings.size(); ++line) {
        std::vector<Crossing>& along = crossings[line];
        std::sort(along.begin(), along.end());
        for (std::size_t i = 0; i + 1 < along.size(); i += 2) {
            const std::pair<double, double> span(along[i].longitude, along[i + 1].longitude);
            if (line < longitudes.size()) longitudes[line].push_back(span);
            if (line > 0) longitudes[line - 1].push_back(span);
        }
    }

    // Column c spans [c, c + 1] of the map's x times `tiles`; a closed square
    // meets a span that reaches its west or east edge.
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        std::vector<Span> spans;
        for (const auto& [west, east] : longitudes[row]) {
            const double first = std::ceil((west + 180.0) / 360.0 * tiles) - 1.0;
            const double last = std::floor((east + 180.0) / 360.0 * tiles);
            if (last < 0 || first > static_cast<double>(lastTile) || first > last) continue;
            spans.emplace_back(std::max(0LL, static_cast<long long>(first)),
                               std::min(lastTile, static_cast<long long>(last)));
        }
        std::sort(spans.begin(), spans.end());
        std::vector<Span>& merged = rows_[row];
        for (const Span& span : spans) {
            if (!merged.empty() && span.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
    }
}

bool ShapeTiles::touches(long long column, long long row) const
{
    if (row < firstRow_ || row - firstRow_ >= static_cast<long long>(rows_.size())) return false;
    const std::vector<Span>& spans = rows_[static_cast<std::size_t>(row - firstRow_)];
    // The first span that ends at or after the column.
    const auto span = std::lower_bound(spans.begin(), spans.end(), column,
                                       [](const Span& candidate, long long value) { return candidate.second < value; });
    return span != spans.end() && span->first <= column;
}

long long ShapeTiles::countWithin(long long firstColumn, long long lastColumn, long long firstRow,
                                  long long lastRow) const
{
    long long count = 0;
    for (long long row = std::max(firstRow, firstRow_);
         row <= lastRow && row - firstRow_ < static_cast<long long>(rows_.size()); ++row) {
        for (const Span& span : rows_[static_cast<std::size_t>(row - firstRow_)])
            count += std::max(0LL, std::min(span.second, lastColumn) - std::max(span.first, firstColumn) + 1);
    }
    return count;
}

} // namespace tessaro
