// The polygon the map page hands over, read as untrusted text.
#include "DrawnShape.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tessaro;

namespace {

// One parameter case: `name` becomes the test's name suffix, `text` goes to ParseDrawnShape
// unchanged, and `corners` is the expected size of the outer ring.
struct ShapeCase {
    const char* name;
    const char* text;
    int corners; // 0: no shape
};

// Printing only the name keeps gtest's failure output readable instead of dumping the raw struct.
std::ostream& operator<<(std::ostream& out, const ShapeCase& c)
{
    return out << c.name;
}

class DrawnShapeTest : public ::testing::TestWithParam<ShapeCase> {};

// Every accepted text starts with the corner [2.25,48.5], so the first-corner check also shows
// that each pair is read as [longitude, latitude].
TEST_P(DrawnShapeTest, TakesOnlyAPolygonOfThreeOrMoreCornersOnTheEarth)
{
    const std::optional<AreaShape> shape = ParseDrawnShape(QString::fromUtf8(GetParam().text));
    if (GetParam().corners == 0) {
        EXPECT_FALSE(shape);
        return;
    }
    // ASSERT rather than EXPECT, so a missing shape or polygon stops the test before it is
    // dereferenced.
    ASSERT_TRUE(shape);
    ASSERT_EQ(shape->polygons.size(), 1u);
    EXPECT_TRUE(shape->polygons[0].holes.empty());
    ASSERT_EQ(static_cast<int>(shape->polygons[0].outer.size()), GetParam().corners);
    EXPECT_DOUBLE_EQ(shape->polygons[0].outer[0].longitude, 2.25);
    EXPECT_DOUBLE_EQ(shape->polygons[0].outer[0].latitude, 48.5);
}

// The lambda turns each case's name into the test name, so names must be unique and use only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, DrawnShapeTest,
    ::testing::Values(ShapeCase{"Triangle", "[[2.25,48.5],[2.5,48.75],[2.75,48.25]]", 3},
                      ShapeCase{"Pentagon", " [[2.25,48.5],[2.5,48.75],[2.75,48.5],[2.7,48.2],[2.3,48.2]] ", 5},
                      ShapeCase{"Empty", "", 0}, ShapeCase{"TwoCorners", "[[2.25,48.5],[2.5,48.75]]", 0},
                      ShapeCase{"NotJson", "[[2.25,48.5],[2.5,48.75],[2.75", 0},
                      ShapeCase{"TextForANumber", "[[2.25,48.5],[\"2.5\",48.75],[2.75,48.25]]", 0},
                      ShapeCase{"ThreeNumbersInACorner", "[[2.25,48.5,1],[2.5,48.75],[2.75,48.25]]", 0},
                      ShapeCase{"LatitudePastThePole", "[[2.25,48.5],[2.5,91],[2.75,48.25]]", 0},
                      ShapeCase{"LongitudePastTheAntimeridian", "[[2.25,48.5],[180.5,48.75],[2.75,48.25]]", 0},
                      ShapeCase{"AnObject", "{\"corners\":[[2.25,48.5],[2.5,48.75],[2.75,48.25]]}", 0}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
