// Moving the view: arrow buttons, arrow keys, Page Up / Page Down, drags.

#include "ViewerFixture.h"

#include "ImageControl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QToolButton>

#include <ostream>

namespace tessaro::test {
namespace {

using Navigation = ViewerTest;

// The step starts at 64 and changes before any project is open; the step panel shows it after each
// key.
TEST_F(Navigation, PageUpAndPageDownChangeTheStepWithinItsLimits)
{
    openWindow();
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        releaseKey(Qt::Key_PageUp);
        shown << window->statusPanelText(ViewerWindow::kStepPanel);
    }
    for (int i = 0; i < 4; ++i) {
        releaseKey(Qt::Key_PageDown);
        shown << window->statusPanelText(ViewerWindow::kStepPanel);
    }
    EXPECT_EQ(shown, (QStringList{"128", "256", "512", "512", "256", "128", "64", "64"}));
}

TEST_F(Navigation, TheStepSetsHowFarAKeyMovesAndSurvivesOpeningAProject)
{
    makeProject(10, 10);
    openWindow();
    releaseKey(Qt::Key_PageUp); // 128, before any project
    openProject();
    EXPECT_EQ(window->statusPanelText(ViewerWindow::kStepPanel), "128");
    // A Right key moves the pan by minus the step, so the mosaic shifts 128 pixels left.
    releaseKey(Qt::Key_Right);
    EXPECT_EQ(window->viewState().PanX, -128);
    releaseKey(Qt::Key_Down);
    EXPECT_EQ(window->viewState().PanY, -128);
    expectViewShows(1, 1, -128, -128);
    EXPECT_EQ(window->statusPanelText(ViewerWindow::kPositionPanel), "x:1    y:1");
    releaseKey(Qt::Key_PageUp);
    releaseKey(Qt::Key_Right);
    // The step is now 256, so -128 - 256 = -384; that is one whole tile, so column 2 comes first.
    EXPECT_EQ(window->viewState().PanX, -384);
    EXPECT_EQ(window->statusPanelText(ViewerWindow::kPositionPanel), "x:2    y:1");
}

// Ten columns: the right edge of the mosaic stops the view.
struct BoundCase {
    int width;
    // bound is the lowest PanX, presses is the number of 64-pixel Right keys needed to reach it,
    // and firstCol is the column then leftmost.
    int bound;
    int presses;
    int firstCol;
};

std::ostream& operator<<(std::ostream& out, const BoundCase& c)
{
    return out << "width=" << c.width;
}

class RightBound : public ViewerTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(RightBound, StopsTheViewAtTheLastColumn)
{
    const BoundCase& c = GetParam();
    makeProject(10, 3);
    openWindow(c.width, 406);
    openProject();
    releaseKey(Qt::Key_Right);
    EXPECT_EQ(window->viewState().PanX, -64);
    EXPECT_EQ(window->viewState().FirstCol, 1);
    EXPECT_EQ(window->viewState().OffsetX, -64);

    // presses * 64 equals -bound: 28 * 64 = 1792 at 680 pixels and 20 * 64 = 1280 at 1024, each
    // -(10 - VisibleCount) * 256.
    releaseKey(Qt::Key_Right, c.presses - 1);
    EXPECT_EQ(window->viewState().PanX, c.bound);
    EXPECT_EQ(window->viewState().FirstCol, c.firstCol);
    EXPECT_EQ(window->viewState().OffsetX, 0);
    expectViewShows(c.firstCol, 1, 0, 0);

    // An unchanged lookups() count means nothing was redrawn.
    const std::size_t before = lookups();
    releaseKey(Qt::Key_Right); // at the bound: no move, no redraw
    EXPECT_EQ(window->viewState().PanX, c.bound);
    EXPECT_EQ(lookups(), before);
    EXPECT_TRUE(messages.boxes.empty());
}

// At 680 pixels, 168 pixels of column 10 show at x = 512; at 1024 it starts
// just outside the view.
INSTANTIATE_TEST_SUITE_P(Widths, RightBound,
                         ::testing::Values(BoundCase{680, -1792, 28, 8}, BoundCase{1024, -1280, 20, 6}));

TEST_F(Navigation, AMosaicNarrowerThanTheViewNeverMovesRightOrLeftward)
{
    makeProject(2, 10);
    openWindow(680, 406);
    openProject();
    const std::size_t before = lookups();
    // Two columns in 680 pixels give a bound of -(2 - 3) * 256 = 256, which is above 0, so the pan
    // cannot go below 0 and Right changes nothing.
    releaseKey(Qt::Key_Right);
    EXPECT_EQ(lookups(), before);
    window->arrowButton(3)->click();
    EXPECT_EQ(window->viewState().PanX, 0);
    drag(400, 300, 100, 100); // left and up
    EXPECT_EQ(window->viewState().PanX, 0);
    // The ten rows can still move: -200 is within their bound of -2048.
    EXPECT_EQ(window->viewState().PanY, -200);
    expectViewShows(1, 1, 0, -200);
}

TEST_F(Navigation, UpAndLeftRedrawAtZeroAndDownAtItsBound)
{
    makeProject(3, 3); // 680 x 406: BX = 0, BY = -256
    openWindow();
    openProject();
    std::size_t before = lookups();
    // Up and Left at 0 move nothing but still redraw, unlike Right at the right bound.
    releaseKey(Qt::Key_Up);
    EXPECT_GT(lookups(), before);
    before = lookups();
    releaseKey(Qt::Key_Left);
    EXPECT_GT(lookups(), before);
    releaseKey(Qt::Key_PageUp, 3); // 512
    // A 512-pixel step down from 0 is held at BY = -256.
    releaseKey(Qt::Key_Down);
    EXPECT_EQ(window->viewState().PanY, -256);
    before = lookups();
    releaseKey(Qt::Key_Down); // at BY: still redraws
    EXPECT_GT(lookups(), before);
    EXPECT_EQ(window->viewState().PanY, -256);
    // -256 is exactly one row, so row 2 is shown at offset 0.
    expectViewShows(1, 2, 0, 0);
}

TEST_F(Navigation, TheArrowButtonsMoveButLeaveThePositionPanel)
{
    makeProject(10, 10);
    openWindow();
    openProject();
    releaseKey(Qt::Key_Shift); // any key rewrites the position panel
    EXPECT_EQ(window->statusPanelText(ViewerWindow::kPositionPanel), "x:1    y:1");
    releaseKey(Qt::Key_PageUp, 2); // 256

    // arrowButton takes 0 for up, 1 for left, 2 for down and 3 for right. A button moves by the
    // step but leaves the position panel as the last key wrote it.
    QTest::mouseClick(window->arrowButton(3), Qt::LeftButton); // right
    QTest::mouseClick(window->arrowButton(2), Qt::LeftButton); // down
    EXPECT_EQ(window->viewState().PanX, -256);
    EXPECT_EQ(window->viewState().PanY, -256);
    expectViewShows(2, 2, 0, 0);
    EXPECT_EQ(window->statusPanelText(ViewerWindow::kPositionPanel), "x:1    y:1");

    QTest::mouseClick(window->arrowButton(1), Qt::LeftButton); // left
    QTest::mouseClick(window->arrowButton(0), Qt::LeftButton); // up
    EXPECT_EQ(window->viewState().PanX, 0);
    EXPECT_EQ(window->viewState().PanY, 0);
    // The clicks leave no button held down and return focus to the window, so keys keep reaching
    // it.
    EXPECT_FALSE(window->arrowButton(0)->isDown());
    EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(Navigation, HoldingAKeyMovesOnceAtTheRelease)
{
    makeProject(10, 10);
    openWindow();
    openProject();
    QTest::keyPress(window.get(), Qt::Key_Right);
    for (int i = 0; i < 20; ++i) { // the keyboard's auto-repeat while the key is held
        // The last argument marks the event as auto-repeat. Those releases are skipped, so only
        // the final real release moves the pan, by one 64-pixel step.
        QKeyEvent repeatRelease(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(window.get(), &repeatRelease);
        QKeyEvent repeatPress(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(window.get(), &repeatPress);
    }
    EXPECT_EQ(window->viewState().PanX, 0);
    QTest::keyRelease(window.get(), Qt::Key_Right);
    EXPECT_EQ(window->viewState().PanX, -64);
}

TEST_F(Navigation, KeysBeforeAnyProjectShowPositionZeroAndCreateTheViewBitmap)
{
    openWindow(640, 300);
    EXPECT_TRUE(window->viewBitmap().isNull());
    // With no project, a key paints a bitmap of the control's size and shows position 0, but the
    // pan stays at 0.
    releaseKey(Qt::Key_Right);
    releaseKey(Qt::Key_Down);
    EXPECT_EQ(window->statusPanelText(ViewerWindow::kPositionPanel), "x:0    y:0");
    EXPECT_EQ(window->viewBitmap().size(), QSize(640, 300));
    EXPECT_EQ(window->viewState().PanX, 0);
    drag(100, 100, 10, 10);
    for (int i = 0; i < 4; ++i)
        window->arrowButton(i)->click();
    EXPECT_EQ(window->viewState().PanX, 0);
    EXPECT_EQ(window->viewState().PanY, 0);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Navigation, TheDragExampleMovesTheMosaicWithThePointer)
{
    makeProject(10, 10);
    openWindow();
    openProject();
    // dx -300 gives column 2 at offset -44, and dy -256 gives exactly row 2.
    drag(400, 356, 100, 100); // to PanX = -300, PanY = -256
    ASSERT_EQ(window->viewState().PanX, -300);
    ASSERT_EQ(window->viewState().PanY, -256);
    expectViewShows(2, 2, -44, 0);

    // dx +100 and dy -50 give -200 and -306; 306 / 256 is one whole row, so row 2 at offset -306 +
    // 256 = -50.
    drag(300, 200, 400, 150);
    const ViewState& view = window->viewState();
    EXPECT_EQ(view.PanX, -200);
    EXPECT_EQ(view.PanY, -306);
    EXPECT_EQ(view.FirstCol, 1);
    EXPECT_EQ(view.OffsetX, -200);
    EXPECT_EQ(view.FirstRow, 2);
    EXPECT_EQ(view.OffsetY, -50);
    expectViewShows(1, 2, -200, -50);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Navigation, ADragStopsAtTheMosaicsEdgesAndMayEndOutsideTheControl)
{
    makeProject(10, 10);
    openWindow();
    openProject();
    drag(200, 100, 100, 100); // PanX = -100
    drag(10, 10, 310, 10);    // 300 to the right: stops at 0
    EXPECT_EQ(window->viewState().PanX, 0);

    // The deltas are -3600 and -4300. Each axis stops at its bound, -(10 - 3) * 256 and -(10 - 2)
    // * 256.
    drag(600, 300, -3000, -4000); // released far outside, up and left
    EXPECT_EQ(window->viewState().PanX, -1792);
    EXPECT_EQ(window->viewState().PanY, -2048);
    // Column 1792 / 256 + 1 = 8 and row 2048 / 256 + 1 = 9.
    expectViewShows(8, 9, 0, 0);

    const std::size_t before = lookups();
    drag(100, 100, 100, 100); // a click without movement redraws unchanged
    EXPECT_GT(lookups(), before);
    expectViewShows(8, 9, 0, 0);
}

TEST_F(Navigation, LeftAndUpIsIgnoredBelowBothBoundsAfterTheControlGrew)
{
    makeProject(10, 10);
    openWindow(680, 406);
    openProject();
    drag(600, 400, -3000, -4000);
    ASSERT_EQ(window->viewState().PanX, -1792);
    ASSERT_EQ(window->viewState().PanY, -2048);

    window->imageControl()->resize(1024, 662); // BX = -1280, BY = -1792
    const std::size_t before = lookups();
    // Both deltas are -10. A left and up drag with the pan already below both new bounds is
    // ignored, with no redraw.
    drag(300, 300, 290, 290);
    EXPECT_EQ(lookups(), before);
    EXPECT_EQ(window->viewState().PanX, -1792);
    EXPECT_EQ(window->viewState().PanY, -2048);

    drag(300, 300, 290, 310); // left and down: the pan comes back to BX
    EXPECT_EQ(window->viewState().PanX, -1280);
    // X is raised from -1792 to the new bound, while Y only moves down by 10.
    EXPECT_EQ(window->viewState().PanY, -2038);
}

} // namespace
} // namespace tessaro::test
