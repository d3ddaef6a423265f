#pragma once

#include "AreaShape.h"

#include <QString>

#include <optional>

namespace tessaro {

// The polygon the map page drew, from its text: a JSON array of at least
// three [longitude, latitude] pairs of finite degrees on the earth. Nothing
// for an empty text (the area is a rectangle) or one that is no such array:
// the page is not trusted.
std::optional<AreaShape> ParseDrawnShape(const QString& text);

} // namespace tessaro
