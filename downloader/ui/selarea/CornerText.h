#pragma once

#include <QString>

namespace tessaro {

// The two numbers of one corner text of the area-selection page, such as
// "(10.5, 20.5)": the latitude and the longitude, copied as they stand
// (" 20.5" keeps its blank).
struct CornerParts {
    QString latitude;
    QString longitude;
};

// Splits a corner text after removing the blanks around it: the first and
// the last character are dropped and the first "," separates the two parts.
// With n the trimmed length and p the 1-based position of the first "," (0
// when there is none), the latitude is the characters 2 .. p-1 and the
// longitude the characters p+1 .. n-1; a range that ends before it starts is
// empty. So a text without "," gives no latitude and everything but its last
// character as longitude. Never fails; the parts need not be numbers.
CornerParts SplitCornerText(const QString& text);

} // namespace tessaro
