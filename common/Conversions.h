#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaro {

// A text that is not a number. what() is the text users see, e.g.
// "'abc' is not a valid integer value".
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Optional sign and decimal digits, blanks around allowed, 32-bit range.
// Throws ConversionError("'<text>' is not a valid integer value").
int StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int& value);

// Blanks around allowed, optional sign, digits with at most one "." and at
// least one digit, optional exponent (E or e, optional sign, digits). "." is
// the only decimal separator, whatever the locale.
// Throws ConversionError("'<text>' is not a valid floating point value").
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& value);

// The shortest decimal text that reads back as the same double, with "."
// whatever the locale ("0.1", "1e+22", "-2.5"): for files and requests that
// other programs read back exactly.
std::string ShortestDecimal(double value);

// Shortest decimal form with at most 15 significant digits (like %.15G):
// no trailing zeros, no point for whole numbers, scientific notation below
// 1E-4 in magnitude or from 1E15 on, written "5E-5" / "1.5E20".
std::string FloatToStr(double value);

// The coordinate text of the download log lines: FloatToStr, then cut without
// rounding after the sixth character following the first "."; a text without
// "." is cut to its first six characters. 39.97709999999924 -> "39.977099".
std::string CoordinateText(double value);

// Decimal text of an integer (no grouping).
std::string IntToStr(long long value);

// The value with "," between each group of three digits, whatever the
// locale: 1234567 -> "1,234,567".
std::string WithThousands(long long value);

} // namespace tessaro
