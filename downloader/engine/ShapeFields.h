#pragma once

#include "AreaShape.h"

#include <string>

namespace tessaro {

// The four coordinate fields' texts of a shape's bounding box, each read
// back as a number at least as far out as the box's edge, so that the
// rectangle's grid holds every tile the shape touches.
struct BoundsTexts {
    std::string top, left, bottom, right;
};
BoundsTexts BoundsFieldTexts(const GeoBounds& bounds);

} // namespace tessaro
