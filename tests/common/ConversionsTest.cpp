/*
 * Table-driven checks of the text conversions. StrToInt and StrToFloat must either return the
 * value or throw ConversionError with a message quoting the input. FloatToStr and CoordinateText
 * give short text for display. ShortestDecimal must give text that parses back to the identical
 * double. Each parameterised case prints as its text, so a failing row names itself.
 */
#include "Conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

using namespace tessaro;

struct IntCase {
    const char* text;
    bool valid;
    int value;
};

// Lets gtest show a case as its quoted text in failure messages instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const IntCase& c)
{
    return out << "'" << c.text << "'";
}

class StrToIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, ConvertsOrNamesTheText)
{
    const IntCase& c = GetParam();
    // Valid rows compare the value; invalid rows demand the throw and the exact message, so any
    // change of wording breaks them.
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
        try {
            StrToInt(c.text);
            // Reached only when StrToInt returns instead of throwing.
            FAIL() << "no error for '" << c.text << "'";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
        }
    }
}

// Blanks around the digits are accepted but not between them ("1 2"). Both ends of a 32-bit int
// pass, and 2147483648, one past the top, fails. -2147483647 - 1 writes the lowest int without
// overflowing the literal.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntTest,
                         testing::Values(IntCase{"13", true, 13}, IntCase{" 13 ", true, 13}, IntCase{"-5", true, -5},
                                         IntCase{"+7", true, 7}, IntCase{"007", true, 7},
                                         IntCase{"2147483647", true, 2147483647},
                                         IntCase{"-2147483648", true, -2147483647 - 1}, IntCase{"abc", false, 0},
                                         IntCase{"", false, 0}, IntCase{" ", false, 0}, IntCase{"-", false, 0},
                                         IntCase{"+", false, 0}, IntCase{"1.5", false, 0}, IntCase{"12a", false, 0},
                                         IntCase{"x", false, 0}, IntCase{"2147483648", false, 0},
                                         IntCase{"1 2", false, 0}, IntCase{"--1", false, 0}));

struct FloatCase {
    const char* text;
    bool valid;
    double value;
};

std::ostream& operator<<(std::ostream& out, const FloatCase& c)
{
    return out << "'" << c.text << "'";
}

class StrToFloatTest : public testing::TestWithParam<FloatCase> {};

TEST_P(StrToFloatTest, ConvertsOrNamesTheText)
{
    const FloatCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
    } else {
        try {
            StrToFloat(c.text);
            FAIL() << "no error for '" << c.text << "'";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid floating point value");
        }
    }
}

// Signs and exponents in either case are accepted. 1e-400 underflows to 0.0 and still counts as
// valid, while 1e999 overflows and, like nan, inf and hex text, is refused. A comma is never a
// decimal separator.
INSTANTIATE_TEST_SUITE_P(
    Table, StrToFloatTest,
    testing::Values(FloatCase{"40", true, 40.0}, FloatCase{"-74.95", true, -74.95}, FloatCase{" 12.5 ", true, 12.5},
                    FloatCase{".5", true, 0.5}, FloatCase{"5.", true, 5.0}, FloatCase{"+3", true, 3.0},
                    FloatCase{"1e3", true, 1000.0}, FloatCase{"1E-3", true, 0.001}, FloatCase{"2.5e+2", true, 250.0},
                    FloatCase{"0.0001", true, 0.0001}, FloatCase{"1e-400", true, 0.0}, FloatCase{"", false, 0},
                    FloatCase{"-", false, 0}, FloatCase{".", false, 0}, FloatCase{"12-", false, 0},
                    FloatCase{"1,5", false, 0}, FloatCase{"1.2.3", false, 0}, FloatCase{"e5", false, 0},
                    FloatCase{"1e", false, 0}, FloatCase{"abc", false, 0}, FloatCase{"nan", false, 0},
                    FloatCase{"inf", false, 0}, FloatCase{"1e999", false, 0}, FloatCase{"0x10", false, 0},
                    FloatCase{"- 1", false, 0}));

struct TextCase {
    double value;
    const char* floatText;
    const char* coordinateText;
};

std::ostream& operator<<(std::ostream& out, const TextCase& c)
{
    return out << c.floatText;
}

class CoordinateTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(CoordinateTextTest, WritesShortestFormThenCuts)
{
    const TextCase& c = GetParam();
    // The table shows FloatToStr keeping 15 significant digits, so 39.97709999999924 becomes
    // 39.9770999999992 and 179.99999999999997 rounds to 180. Below 0.0001 it switches to an
    // upper-case exponent (5E-5).
    EXPECT_EQ(FloatToStr(c.value), c.floatText);
    // CoordinateText cuts the FloatToStr text rather than rounding it: 39.9770999999992 gives
    // 39.977099, -0.00012345 gives -0.000123, 1234567 gives 123456, and exponent forms pass
    // unchanged.
    EXPECT_EQ(CoordinateText(c.value), c.coordinateText);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoordinateTextTest,
    testing::Values(TextCase{40.0, "40", "40"}, TextCase{39.97709999999924, "39.9770999999992", "39.977099"},
                    TextCase{-74.97069999999903, "-74.970699999999", "-74.970699"}, TextCase{0.00005, "5E-5", "5E-5"},
                    TextCase{-75.0, "-75", "-75"}, TextCase{0.0001, "0.0001", "0.0001"},
                    TextCase{-0.00012345, "-0.00012345", "-0.000123"}, TextCase{1.5e-7, "1.5E-7", "1.5E-7"},
                    TextCase{123456.0, "123456", "123456"}, TextCase{1234567.0, "1234567", "123456"},
                    TextCase{1e15, "1E15", "1E15"}, TextCase{0.1 + 0.2, "0.3", "0.3"},
                    TextCase{179.99999999999997, "180", "180"}));

// Files and requests that other programs read back: the text gives the very
// double, with "." whatever the locale.
TEST(ShortestDecimal, ReadsBackAsTheSameDouble)
{
    EXPECT_EQ(ShortestDecimal(0.1), "0.1");
    EXPECT_EQ(ShortestDecimal(-2.5), "-2.5");
    EXPECT_EQ(ShortestDecimal(40.0), "40");
    // Unlike FloatToStr, which turns 0.1 + 0.2 into "0.3", ShortestDecimal keeps every digit
    // needed to tell this sum from 0.3.
    EXPECT_EQ(ShortestDecimal(0.1 + 0.2), "0.30000000000000004");
    // Each value is parsed back with strtod and must compare exactly equal, across magnitudes from
    // 1e-300 to 1e22.
    for (const double value : {20037508.342789244, -85.05112877980659, 1e-300, 6.25, 1e22})
        EXPECT_EQ(std::strtod(ShortestDecimal(value).c_str(), nullptr), value) << value;
}
