/*
 * Turns the page's polygon text into an AreaShape holding one outer polygon. Every corner is
 * checked before the shape is accepted, and a single bad corner rejects the whole text rather than
 * being skipped.
 */
#include "DrawnShape.h"

// Qt
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace tessaro {

std::optional<AreaShape> ParseDrawnShape(const QString& text)
{
    if (text.trimmed().isEmpty()) return std::nullopt;
    // Text that is not valid JSON gives a null document, which is not an array, so nothing is
    // returned.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray()) return std::nullopt;
    GeoPolygon polygon;
    for (const QJsonValue& corner : document.array()) {
        const QJsonArray pair = corner.toArray();
        // Each corner must be exactly two numbers: [10, 50] passes, while [10, "50"] or [10, 50,
        // 0] rejects the text.
        if (pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble()) return std::nullopt;
        const double longitude = pair.at(0).toDouble();
        const double latitude = pair.at(1).toDouble();
        if (!std::isfinite(longitude) || !std::isfinite(latitude) || std::abs(longitude) > 180 ||
            std::abs(latitude) > 90)
            return std::nullopt;
        polygon.outer.push_back({longitude, latitude});
    }
    // Fewer than three corners cannot enclose an area, so an empty array or two points give
    // nothing.
    if (polygon.outer.size() < 3) return std::nullopt;
    AreaShape shape;
    shape.polygons.push_back(std::move(polygon));
    return shape;
}

} // namespace tessaro
