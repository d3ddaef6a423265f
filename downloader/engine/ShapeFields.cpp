#include "ShapeFields.h"

#include "Conversions.h"

#include <cmath>

namespace tessaro {

namespace {

// FloatToStr keeps 15 digits; where that rounds inwards the number moves out
// until its text lies beyond the edge.
std::string OutwardText(double edge, double outwards)
{
    double value = edge;
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string text = FloatToStr(value);
        double read = 0;
        if (TryStrToFloat(text, read) && (outwards > 0 ? read >= edge : read <= edge)) return text;
        value = std::nextafter(value, outwards > 0 ? HUGE_VAL : -HUGE_VAL);
        value += (value - edge) * 2; // widen faster than one unit at a time
    }
    return FloatToStr(value);
}

} // namespace

BoundsTexts BoundsFieldTexts(const GeoBounds& bounds)
{
    return {OutwardText(bounds.north, 1), OutwardText(bounds.west, -1), OutwardText(bounds.south, -1),
            OutwardText(bounds.east, 1)};
}

} // namespace tessaro
