#include "CornerText.h"

#include <gtest/gtest.h>

#include <ostream>

using tessaro::CornerParts;
using tessaro::SplitCornerText;

namespace {

struct SplitCase {
    const char* text;
    const char* latitude;
    const char* longitude;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c)
{
    return out << '"' << c.text << '"';
}

class SplitCornerTextTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCornerTextTest, GivesBothParts)
{
    const SplitCase& c = GetParam();
    const CornerParts parts = SplitCornerText(QString::fromUtf8(c.text));
    EXPECT_EQ(parts.latitude.toStdString(), c.latitude);
    EXPECT_EQ(parts.longitude.toStdString(), c.longitude);
}

INSTANTIATE_TEST_SUITE_P(Corners, SplitCornerTextTest,
                         ::testing::Values(
                             // The page's own form; the blank after the comma stays with the longitude.
                             SplitCase{"(10.5, 20.5)", "10.5", " 20.5"}, SplitCase{"(9.5, 21.5)", "9.5", " 21.5"},
                             SplitCase{"(10.5,20.5)", "10.5", "20.5"},
                             SplitCase{"(-33.865143,151.2099)", "-33.865143", "151.2099"},
                             // Blanks around the text, also line breaks and tabs, are removed first.
                             SplitCase{"   (10.5, 20.5)  ", "10.5", " 20.5"},
                             SplitCase{"\n\t(9.5, 21.5)\r\n", "9.5", " 21.5"},
                             // Whatever the first and last characters are, they are dropped.
                             SplitCase{"[1,2]", "1", "2"}, SplitCase{"10.5,20.5", "0.5", "20."},
                             // Only the first comma separates.
                             SplitCase{"(1,2,3)", "1", "2,3"},
                             // A comma at either end leaves that part empty.
                             SplitCase{",20.5)", "", "20.5"}, SplitCase{"(10.5,", "10.5", ""},
                             // Without a comma: no latitude, the longitude is all but the last character.
                             SplitCase{"(10.5 20.5)", "", "(10.5 20.5"}, SplitCase{"x", "", ""}, SplitCase{",", "", ""},
                             SplitCase{"()", "", "("}, SplitCase{"", "", ""}, SplitCase{"   ", "", ""},
                             // Not numbers: copied all the same.
                             SplitCase{"(north, west)", "north", " west"}));

} // namespace
