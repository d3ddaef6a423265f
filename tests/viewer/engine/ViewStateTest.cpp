/*
 * Checks the viewer's pan arithmetic for 256-pixel tiles. It covers how a pan splits into a first
 * visible index and an offset, how many tiles a width shows, the lowest pan a mosaic allows, how a
 * drag is limited and how Page Up and Page Down change the move step. Each drag case sets both
 * pans through setPanX and setPanY, then checks ApplyDrag's result and that the grid fields still
 * agree with ViewPosition.
 */
#include "ViewState.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace tessaro {
namespace {

struct PositionCase {
    int pan;
    int first;
    int offset;
};

std::ostream& operator<<(std::ostream& out, const PositionCase& c)
{
    return out << "pan=" << c.pan;
}

class ViewPositionRule : public ::testing::TestWithParam<PositionCase> {};

// first is 1 plus the whole tiles in -pan, and offset is what is left, with the pan's sign: -300
// gives 1 + 300 / 256 = 2 and -300 + 256 = -44.
TEST_P(ViewPositionRule, GivesFirstIndexAndOffset)
{
    const AxisPosition position = ViewPosition(GetParam().pan);
    EXPECT_EQ(position.first, GetParam().first);
    EXPECT_EQ(position.offset, GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Pans, ViewPositionRule,
                         ::testing::Values(PositionCase{0, 1, 0}, PositionCase{-64, 1, -64}, PositionCase{-256, 2, 0},
                                           PositionCase{-300, 2, -44}, PositionCase{-511, 2, -255},
                                           PositionCase{-1792, 8, 0}));

// The count is width / 256 + 1: 680 holds 2 whole tiles, so 3, and 255 holds none but still shows
// 1.
TEST(VisibleCount, IsOneMoreThanTheWholeTilesThatFit)
{
    EXPECT_EQ(VisibleCount(680), 3);
    EXPECT_EQ(VisibleCount(406), 2);
    EXPECT_EQ(VisibleCount(1024), 5);
    EXPECT_EQ(VisibleCount(255), 1);
    EXPECT_EQ(VisibleCount(256), 2);
}

// The bound is -(count - visible) * 256, so (3, 10) gives -7 * 256 = -1792; a count below the
// visible one gives a positive bound, 256 for (3, 2).
TEST(PanLowerBound, FollowsTheVisibleCountAndStaysWithinRange)
{
    EXPECT_EQ(PanLowerBound(3, 10), -1792);
    EXPECT_EQ(PanLowerBound(5, 10), -1280);
    EXPECT_EQ(PanLowerBound(3, 2), 256);
    // A project file may claim any grid size; the pan arithmetic must not wrap.
    EXPECT_EQ(PanLowerBound(3, INT_MAX), -(1 << 30));
    // The result is held within -2^30 to 2^30, and INT_MIN gives the positive end.
    EXPECT_EQ(PanLowerBound(3, INT_MIN), 1 << 30);
}

// The drag table: the mosaic follows the pointer, limited toward 0 on the
// side it moves to and toward min(bound, 0) on the other.
struct DragCase {
    const char* name;
    int panX, panY, dx, dy, boundX, boundY;
    bool moved;
    int wantX, wantY;
};

std::ostream& operator<<(std::ostream& out, const DragCase& c)
{
    return out << c.name;
}

class DragRule : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragRule, MovesThePanWithinItsBounds)
{
    const DragCase& c = GetParam();
    ViewState view;
    // Sets a picture folder, as an opened project has, before the drag is tried.
    view.PicDirectory = "/p/";
    view.setPanX(c.panX);
    view.setPanY(c.panY);
    EXPECT_EQ(ApplyDrag(view, c.dx, c.dy, c.boundX, c.boundY), c.moved);
    EXPECT_EQ(view.PanX, c.wantX);
    EXPECT_EQ(view.PanY, c.wantY);
    // setPanX and setPanY keep FirstCol, OffsetX, FirstRow and OffsetY in step with the pan, and
    // ApplyDrag must leave them so; one field of each axis is checked.
    EXPECT_EQ(view.FirstCol, ViewPosition(c.wantX).first);
    EXPECT_EQ(view.OffsetY, ViewPosition(c.wantY).offset);
}

// In the last case, -1792 - 10 is below the X bound -1280 and is raised to it, while Y moving down
// is only limited by 0, giving -2038. The same pan dragged left and up reports no move.
INSTANTIATE_TEST_SUITE_P(
    Cases, DragRule,
    ::testing::Values(
        DragCase{"RightDownStopsAtZero", -100, -50, 300, 80, -1792, -2048, true, 0, 0},
        DragCase{"RightUpExample", -300, -256, 100, -50, -1792, -2048, true, -200, -306},
        DragCase{"RightUpStopsAtBoundY", 0, -2000, 10, -100, -1792, -2048, true, 0, -2048},
        DragCase{"LeftUpStopsAtBounds", -1700, -2000, -300, -300, -1792, -2048, true, -1792, -2048},
        DragCase{"LeftDownStopsAtZeroAndBoundX", -1700, -10, -300, 50, -1792, -2048, true, -1792, 0},
        DragCase{"NarrowMosaicNeverMovesLeft", 0, -100, -100, -100, 256, -2048, true, 0, -200},
        DragCase{"SmallMosaicIgnoresLeftUp", 0, 0, -100, -100, 256, 256, false, 0, 0},
        DragCase{"LeftUpBelowBothBoundsIsIgnored", -1792, -2048, -10, -10, -1280, -1792, false, -1792, -2048},
        DragCase{"LeftDownBelowBothBoundsJumpsToBound", -1792, -2048, -10, 10, -1280, -1792, true, -1280, -2038}),
    [](const ::testing::TestParamInfo<DragCase>& test) { return std::string(test.param.name); });

// Each end of the 64 to 512 range holds: a further Page Up at 512 or Page Down at 64 leaves the
// step as it is.
TEST(MoveStep, PageUpDoublesUpTo512AndPageDownHalvesDownTo64)
{
    EXPECT_EQ(StepAfterPageUp(64), 128);
    EXPECT_EQ(StepAfterPageUp(256), 512);
    EXPECT_EQ(StepAfterPageUp(512), 512);
    EXPECT_EQ(StepAfterPageDown(512), 256);
    EXPECT_EQ(StepAfterPageDown(128), 64);
    EXPECT_EQ(StepAfterPageDown(64), 64);
}

} // namespace
} // namespace tessaro
