/*
 * Parses integers and doubles from text with a strict, locale-independent syntax, and formats
 * numbers for files, logs and messages. The Try functions report failure by their return value.
 * StrToInt and StrToFloat wrap them and throw ConversionError with the message users see.
 * Formatting offers exact round-trip text (ShortestDecimal), 15-digit text (FloatToStr, on which
 * CoordinateText builds) and grouped integers.
 */
#include "Conversions.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tessaro {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only spaces and tabs are trimmed; a line break stays and makes the text invalid.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Checks the whole text against: [sign] digits [. digits] [(E|e) [sign] digits],
// with at least one digit in the mantissa.
bool isFloatSyntax(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t mantissaDigits = 0;
    while (i < t.size() && isDigit(t[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < t.size() && isDigit(t[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) return false;
    }
    return i == t.size();
}

} // namespace

bool TryStrToInt(std::string_view text, int& value)
{
    std::string_view t = trimmed(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    // from_chars takes a minus sign but no plus, and rejects a lone sign.
    if (t.front() == '-' && (t.size() == 1 || !isDigit(t[1]))) return false;
    if (t.front() != '-' && !isDigit(t.front())) return false;
    int parsed = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), parsed);
    // Out-of-range or trailing text fails, leaving `value` as it was: "2147483648" and "12x" are
    // both refused.
    if (error != std::errc() || end != t.data() + t.size()) return false;
    value = parsed;
    return true;
}

int StrToInt(std::string_view text)
{
    int value = 0;
    if (!TryStrToInt(text, value)) throw ConversionError("'" + std::string(text) + "' is not a valid integer value");
    return value;
}

bool TryStrToFloat(std::string_view text, double& value)
{
    std::string_view t = trimmed(text);
    if (!isFloatSyntax(t)) return false;
    // strtod with the "C" locale's "." would depend on the process locale;
    // from_chars never does. It rejects a leading "+", so drop it first.
    if (t.front() == '+') t.remove_prefix(1);
    double parsed = 0;
    auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), parsed);
    if (end != t.data() + t.size()) return false;
    // strtod only tells the two cases apart: "1e-400" reads as 0, while "1e400" fails.
    if (error == std::errc::result_out_of_range) {
        // Underflow gives a number too close to zero to hold: that is zero.
        // Overflow has no value.
        std::string copy(t);
        double approx = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(approx)) return false;
        parsed = 0.0;
    } else if (error != std::errc()) {
        return false;
    }
    value = parsed;
    return true;
}

double StrToFloat(std::string_view text)
{
    double value = 0;
    if (!TryStrToFloat(text, value))
        throw ConversionError("'" + std::string(text) + "' is not a valid floating point value");
    return value;
}

std::string ShortestDecimal(double value)
{
    // 32 characters hold the longest shortest form of any double.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

std::string FloatToStr(double value)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";

    // %.14E gives 15 significant digits: d.ddddddddddddddE±xx, rounded once.
    char buffer[64];
    // For example, 1234.5 prints "1.23450000000000E+03". Once the point is skipped and trailing
    // zeros are dropped, the digits become "12345", with exponent 3.
    std::snprintf(buffer, sizeof buffer, "%.14E", value);
    std::string text(buffer);
    const std::size_t ePos = text.find('E');
    const int exponent = std::atoi(text.c_str() + ePos + 1);
    const bool negative = text.front() == '-';
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < ePos; ++i)
        if (isDigit(text[i])) digits += text[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out = negative ? "-" : "";
    // Tracing on: exponent 3 gives four integer digits, so "1234.5". 0.00005 has exponent -5 and
    // prints "5E-5". 0.001 has exponent -3 and prints "0.", two zeros, then "1": "0.001".
    if (exponent < -4 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    }
    return out;
}

std::string CoordinateText(double value)
{
    std::string text = FloatToStr(value);
    const std::size_t point = text.find('.');
    if (point == std::string::npos) return text.substr(0, 6);
    return text.substr(0, point + 1 + 6);
}

std::string IntToStr(long long value)
{
    return std::to_string(value);
}

std::string WithThousands(long long value)
{
    std::string digits = std::to_string(value);
    // Commas go in from the right and stop before a minus sign. For -123456, one goes in at index
    // 4, giving "-123,456"; index 1 is then refused because a '-' precedes it.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0 && digits[at - 1] != '-'; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace tessaro
