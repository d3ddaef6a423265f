// Zooming out and in, the place under the pointer, Go to, and saving at a
// smaller scale.
#include "ViewerFixture.h"

#include "BandPlacement.h"
#include "GoToDialog.h"
#include "GuiWait.h"
#include "ImageControl.h"
#include "JpegDecoder.h"
#include "JpegTestFiles.h"
#include "MapPosition.h"
#include "ModalResponder.h"
#include "Project.h"
#include "ProjectPaths.h"
#include "Zoom.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace tessaro::test {
namespace {

// Where the fixture project lies: Munich at zoom 17.
constexpr char kArea[] = "[Area]\r\nToplatitude=48.137154\r\nBottomlatitude=48.1\r\nLeftLongitude=11.575382\r\n"
                         "RightLongitude=11.6\r\n";

class Zoom : public ViewerTest {
protected:
    // A project of cols x rows tiles that says where it lies.
    void makePlacedProject(int cols, int rows)
    {
        makeProject(cols, rows);
        WriteFileBytes(projectFile, ReadFileBytes(projectFile) + kArea);
    }

    // Tiles with detail (gradients and waves of their own per tile), so that
    // a reduction that averages the wrong pixels shows.
    void makeTexturedProject(int cols, int rows)
    {
        makePlacedProject(cols, rows);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                std::vector<std::uint8_t> rgb(256 * 256 * 3);
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x) {
                        std::uint8_t* p = rgb.data() + (y * 256 + x) * 3;
                        p[0] = static_cast<std::uint8_t>(x / 2 + 20 * c);
                        p[1] = static_cast<std::uint8_t>(y / 2 + 30 * r);
                        p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) / 11.0 + r + c));
                    }
                WriteFileBytes(tilePath(r, c), EncodeJpeg(256, 256, rgb));
            }
    }

    void wheel(int x, int y, int angle)
    {
        QWheelEvent event(QPointF(x, y), window->imageControl()->mapToGlobal(QPointF(x, y)), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->imageControl(), &event);
    }

    void moveMouse(int x, int y)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(x, y), window->imageControl()->mapToGlobal(QPointF(x, y)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window->imageControl(), &event);
    }

    MosaicPoint pointAt(int x, int y) const { return MosaicPointAt(window->viewState(), x + 0.5, y + 0.5); }

    // Until every cell in view shows its own picture: the cells of a
    // zoomed-out view are decoded behind the window.
    void waitForView()
    {
        ASSERT_TRUE(WaitUntil([&] { return window->viewComplete(); }, std::chrono::seconds(60), LetQtWork));
    }

    void waitForOverview()
    {
        ASSERT_TRUE(WaitUntil([&] { return window->overviewText().isEmpty(); }, std::chrono::seconds(60), LetQtWork));
    }

    // A window of width x height zooms out to 6.25 % and waits for the
    // overview to be built, then goes: a later window reads the overview
    // from the cache, its tiles as JPEGs still to be decoded.
    void keepOverviewInCache(int width, int height)
    {
        openWindow(width, height);
        openProject();
        for (int i = 0; i < 4; ++i)
            window->ZoomOutClick();
        ASSERT_EQ(window->viewState().ZoomLevel, 4);
        waitForOverview();
        window.reset();
    }

    // The window goes on handling its events, painting included, while the
    // view waits for its pictures.
    void expectEventsGoOnBeforeTheViewCompletes()
    {
        window->imageControl()->repaint();
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        ASSERT_TRUE(WaitUntil([&] { return ticks >= 3; }, std::chrono::seconds(10), LetQtWork));
        EXPECT_FALSE(window->viewComplete());
    }

    // Every tile of the project is expected to show blank.
    void expectAllBlank()
    {
        for (int r = 1; r <= gridRows; ++r)
            for (int c = 1; c <= gridCols; ++c)
                missingTiles.insert({r, c});
    }
};

TEST_F(Zoom, TwoNamedButtonsBesideTheArrowsAndTheScaleInTheStatusBar)
{
    openWindow();
    const QStringList names{"Zoom out", "Zoom in"};
    for (int i = 0; i < 2; ++i) {
        QToolButton* button = window->zoomButton(i);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), names[i]);
        EXPECT_EQ(button->parentWidget(), window->panel());
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_FALSE(button->geometry().intersects(window->arrowButton(3)->geometry()));
    }
    EXPECT_EQ(window->scaleText(), "100 %");
    // Before any project, zooming does nothing.
    window->ZoomOutClick();
    EXPECT_EQ(window->scaleText(), "100 %");
    EXPECT_TRUE(window->viewBitmap().isNull());
}

TEST_F(Zoom, KeysAndButtonsKeepTheCentreAndStopWhereTheWholeProjectFits)
{
    makeProject(8, 6); // 2048 x 1536: fits 680 x 406 at 25 %
    openWindow();
    openProject();
    releaseKey(Qt::Key_Right, 10);
    releaseKey(Qt::Key_Down, 8);
    const MosaicPoint centre = pointAt(340, 203);

    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(window->scaleText(), "50 %");
    EXPECT_LT(std::abs(pointAt(340, 203).x - centre.x), 2);
    EXPECT_LT(std::abs(pointAt(340, 203).y - centre.y), 2);

    window->zoomButton(0)->click();
    EXPECT_EQ(window->scaleText(), "25 %");
    window->zoomButton(0)->click();
    EXPECT_EQ(window->scaleText(), "25 %") << "the whole project fits at 25 %";
    // At 25 % the project lies at the top-left corner, its cells 64 apart.
    EXPECT_EQ(window->viewState().PanX, 0);
    waitForView();
    expectViewShows(1, 1, 0, 0, 64);

    QTest::keyClick(window.get(), Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(window->scaleText(), "50 %");
    window->zoomButton(1)->click();
    EXPECT_EQ(window->scaleText(), "100 %");
    window->zoomButton(1)->click();
    EXPECT_EQ(window->scaleText(), "100 %") << "never above 100 %";
    expectViewShows(window->viewState().FirstCol, window->viewState().FirstRow, window->viewState().OffsetX,
                    window->viewState().OffsetY);
}

TEST_F(Zoom, TheViewMenuZoomsAndGoesToAsTheKeysDoEachKeyOnOneItem)
{
    makePlacedProject(8, 6); // 2048 x 1536: fits 680 x 406 at 25 %
    openWindow();
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    QStringList items;
    for (QAction* item : menus[1]->menu()->actions())
        items << (item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(items, (QStringList{"Zoom in", "Zoom out", QString::fromUtf8("Go to\u2026"), "-", "Area outline"}));
    QAction* in = window->zoomInAction();
    QAction* out = window->zoomOutAction();
    QAction* goTo = window->goToAction();
    EXPECT_EQ(in->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Plus));
    EXPECT_EQ(out->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Minus));
    EXPECT_EQ(goTo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    // No other action of the window claims their keys: Qt would leave a key
    // that two actions claim to neither.
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                                    QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_G)}) {
        int claims = 0;
        for (QAction* action : window->findChildren<QAction*>())
            claims += static_cast<int>(action->shortcuts().count(key));
        EXPECT_EQ(claims, 1) << key.toString().toStdString();
    }
    // The buttons beside the arrows follow the items.
    const auto expectZoomable = [&](bool zoomIn, bool zoomOut, const char* why) {
        EXPECT_EQ(in->isEnabled(), zoomIn) << why;
        EXPECT_EQ(window->zoomButton(1)->isEnabled(), zoomIn) << why;
        EXPECT_EQ(out->isEnabled(), zoomOut) << why;
        EXPECT_EQ(window->zoomButton(0)->isEnabled(), zoomOut) << why;
    };
    expectZoomable(false, false, "nothing to zoom before a project opens");
    EXPECT_FALSE(goTo->isEnabled());

    openProject();
    expectZoomable(false, true, "never above 100 %");
    EXPECT_TRUE(goTo->isEnabled());
    out->trigger();
    EXPECT_EQ(window->scaleText(), "50 %");
    expectZoomable(true, true, "50 %");
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(window->scaleText(), "25 %");
    expectZoomable(true, false, "the whole project fits at 25 %");
    QTest::keyClick(window.get(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(window->scaleText(), "50 %");
    in->trigger();
    EXPECT_EQ(window->scaleText(), "100 %");
    expectZoomable(false, true, "back at 100 %");

    std::string why;
    const GridPlacement grid = *ReadGridPlacement(ReadProject(projectFile), why);
    const MosaicPoint target{1000.5, 800.5};
    const QStringList place = QString::fromStdString(LatLonText(LatLonAt(grid, target))).split(", ");
    const auto answered = ModalResponder::when<GoToDialog>([&](GoToDialog* dialog) {
        dialog->latitudeField()->setText(place[0]);
        dialog->longitudeField()->setText(place[1]);
        dialog->accept();
    });
    goTo->trigger();
    ASSERT_TRUE(*answered);
    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_LE(std::abs(pointAt(340, 203).x - target.x), 1);
    EXPECT_LE(std::abs(pointAt(340, 203).y - target.y), 1);
}

TEST_F(Zoom, TheWheelKeepsThePointUnderThePointer)
{
    makeProject(40, 30);
    openWindow();
    openProject();
    drag(600, 400, 0, 0);
    drag(600, 400, 0, 0);
    const MosaicPoint before = pointAt(123, 321);

    wheel(123, 321, -120); // towards the user: out
    EXPECT_EQ(window->viewState().ZoomLevel, 1);
    MosaicPoint after = pointAt(123, 321);
    EXPECT_LT(std::abs(after.x - before.x), 2) << "within a pixel of the coarser scale";
    EXPECT_LT(std::abs(after.y - before.y), 2);

    wheel(500, 50, -60);
    wheel(500, 50, -60); // two half notches are one
    EXPECT_EQ(window->viewState().ZoomLevel, 2);
    const MosaicPoint quarter = pointAt(500, 50);
    wheel(500, 50, 120);
    EXPECT_EQ(window->viewState().ZoomLevel, 1);
    after = pointAt(500, 50);
    EXPECT_LT(std::abs(after.x - quarter.x), 4);
    EXPECT_LT(std::abs(after.y - quarter.y), 4);
    const ViewState& view = window->viewState();
    waitForView();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 128);
}

TEST_F(Zoom, ArrowsAndDragPanInScreenPixelsAtEveryScale)
{
    makeProject(40, 30);
    openWindow();
    openProject();
    window->ZoomOutClick();
    window->ZoomOutClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 2);
    const int panX = window->viewState().PanX;
    releaseKey(Qt::Key_Right);
    EXPECT_EQ(window->viewState().PanX, panX - 64);
    drag(300, 200, 250, 170);
    EXPECT_EQ(window->viewState().PanX, panX - 64 - 50);
    EXPECT_EQ(window->viewState().PanY, -30);
    // At 25 % a cell is 64 pixels: the first column follows that pitch.
    EXPECT_EQ(window->viewState().FirstCol, 1 + (64 + 50) / 64);
    EXPECT_EQ(window->viewState().OffsetX, -((64 + 50) % 64));
    waitForView();
    expectViewShows(window->viewState().FirstCol, 1, window->viewState().OffsetX, -30, 64);
    // The right bound is that of the smaller cells.
    releaseKey(Qt::Key_PageUp, 3);
    releaseKey(Qt::Key_Right, 40);
    EXPECT_EQ(window->viewState().PanX, PanLowerBound(VisibleCount(680, 64), 40, 64));
}

// A scale, the project and the image control it is painted in, and how
// closely the view must follow the mosaic.
struct PaintingCase {
    const char* name;
    int level;
    int cols, rows;
    int width, height;
    long long minCompared; // view pixels inside the mosaic
    double meanError;      // per channel, in levels of 0..255
};

// The view at a smaller scale against the full-scale mosaic of the same
// region reduced by averaging each 2^level x 2^level block. 50 % and 25 %
// come from scaled decoding; 6.25 % and 3.125 % from the overview, painted
// once its build has ended.
class ZoomedPainting : public Zoom, public ::testing::WithParamInterface<PaintingCase> {};

TEST_P(ZoomedPainting, EqualsTheBoxFilteredMosaic)
{
    const PaintingCase& param = GetParam();
    const int level = param.level;
    const int factor = 1 << level;
    const int cols = param.cols;
    const int rows = param.rows;
    makeTexturedProject(cols, rows);
    openWindow(param.width, param.height);
    openProject();
    drag(600, 360, 0, 0); // a pan that is not a whole number of cells
    for (int i = 0; i < level; ++i)
        window->ZoomOutClick();
    const ViewState& view = window->viewState();
    ASSERT_EQ(view.ZoomLevel, level);
    ASSERT_TRUE(WaitUntil([&] { return window->overviewText().isEmpty(); }, std::chrono::seconds(60), LetQtWork));
    waitForView();

    std::map<std::pair<int, int>, BgrImage> tiles;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            tiles[{r, c}] = DecodeJpegFile(tilePath(r, c));
    const auto full = [&](int x, int y, int channel) {
        return tiles.at({y / 256 + 1, x / 256 + 1}).row(y % 256)[(x % 256) * 3 + channel];
    };

    const QImage& shown = window->viewBitmap();
    double error = 0;
    long long compared = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const long long left = static_cast<long long>(x - view.PanX) * factor;
            const long long top = static_cast<long long>(y - view.PanY) * factor;
            if (left + factor > cols * 256 || top + factor > rows * 256) continue;
            for (int channel = 0; channel < 3; ++channel) {
                double sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += full(static_cast<int>(left + dx), static_cast<int>(top + dy), channel);
                error += std::abs(shown.constScanLine(y)[x * 3 + channel] - sum / (factor * factor));
            }
            ++compared;
        }
    ASSERT_GT(compared, param.minCompared);
    // libjpeg's scaled inverse transform is not a plain average, but close;
    // the overview adds its 2 x 2 averages and its own JPEG's loss.
    EXPECT_LT(error / (3.0 * compared), param.meanError);
}

INSTANTIATE_TEST_SUITE_P(Scales, ZoomedPainting,
                         ::testing::Values(PaintingCase{"Half", 1, 6, 5, 680, 406, 100000, 2.0},
                                           PaintingCase{"Quarter", 2, 6, 5, 680, 406, 100000, 2.0},
                                           PaintingCase{"Sixteenth", 4, 20, 15, 200, 150, 15000, 1.5},
                                           PaintingCase{"ThirtySecond", 5, 20, 15, 200, 150, 15000, 1.5}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Zoom, TheWindowPaintsAnEighthBeforeItsCellsAreDecodedAndCompletesAfter)
{
    makeProject(40, 30);
    openWindow();
    openProject();
    window->holdCellDecoding(true);
    for (int i = 0; i < 3; ++i)
        window->ZoomOutClick();
    ASSERT_EQ(window->scaleText(), "12.5 %");
    // The clicks have returned with no cell of the coarser scales decoded:
    // the window painted what it had, the blank picture.
    EXPECT_FALSE(window->viewComplete());
    EXPECT_EQ(window->painter().cache(3).decodes(), 1u) << "the blank picture alone";
    expectAllBlank();
    const ViewState& view = window->viewState();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 32);
    expectEventsGoOnBeforeTheViewCompletes();

    window->holdCellDecoding(false);
    waitForView();
    missingTiles.clear();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 32);
}

TEST_F(Zoom, CellsOfAViewLeftBeforeTheyAreDecodedAreNotDecoded)
{
    makeProject(60, 40);
    openWindow();
    openProject();
    window->holdCellDecoding(true);
    for (int i = 0; i < 3; ++i)
        window->ZoomOutClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 3);
    const std::size_t eighths = window->painter().cellsQueued();
    EXPECT_GT(eighths, 200u);
    // Away to the right at 12.5 %, then in to 25 %: the queue holds the last
    // view's cells, never the sum.
    releaseKey(Qt::Key_PageUp, 3);
    releaseKey(Qt::Key_Right, 4);
    EXPECT_LE(window->painter().cellsQueued(), eighths);
    window->ZoomInClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 2);
    const std::size_t quarters = window->painter().cellsQueued();
    EXPECT_EQ(quarters, window->painter().cellsToCome());
    EXPECT_LT(quarters, eighths);
    const std::size_t eighthDecodes = window->painter().cache(3).decodes();
    const std::size_t quarterDecodes = window->painter().cache(2).decodes();

    window->holdCellDecoding(false);
    waitForView();
    EXPECT_EQ(window->painter().cache(3).decodes(), eighthDecodes) << "nothing of the views left";
    EXPECT_EQ(window->painter().cache(2).decodes(), quarterDecodes + quarters);
    const ViewState& view = window->viewState();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 64);
}

TEST_F(Zoom, ABadTileAtAZoomedScaleShowsTheBlankOnceAndTheViewCompletes)
{
    makeProject(6, 5);
    WriteFileBytes(tilePath(2, 3), "this is not a picture");
    missingTiles = {{2, 3}};
    openWindow();
    openProject();
    window->ZoomOutClick();
    waitForView();
    const ViewState& view = window->viewState();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 128);
    EXPECT_EQ(window->undecodableTileText(),
              QString::fromStdString(tilePath(2, 3)) + " could not be decoded, blank tile used");
    // Known as no picture: later paintings do not ask for it again.
    const std::size_t lookups = window->painter().cache(1).lookups();
    releaseKey(Qt::Key_Left);
    EXPECT_GT(window->painter().cache(1).lookups(), lookups);
    EXPECT_TRUE(window->viewComplete());
    EXPECT_EQ(window->painter().cellsQueued(), 0u);
}

bool OverviewDone(const ViewerWindow& window)
{
    return window.overviewText().isEmpty();
}

TEST_F(Zoom, TheViewKeepsRespondingWhileTheOverviewIsBuilt)
{
    // 9,216 tiles, four pictures linked under their names: the build takes
    // a while.
    writeProjectFile(96, 96);
    for (int i = 0; i < 4; ++i)
        WriteFileBytes(sandbox.file("picture" + std::to_string(i)),
                       EncodeSolidJpeg(256, 256, static_cast<std::uint8_t>(60 * i), 90, 200));
    for (int r = 1; r <= 96; ++r)
        for (int c = 1; c <= 96; ++c)
            std::filesystem::create_hard_link(sandbox.file("picture" + std::to_string((r + c) % 4)), tilePath(r, c));
    openWindow();
    openProject();
    for (int i = 0; i < 4; ++i)
        window->ZoomOutClick();
    ASSERT_EQ(window->scaleText(), "6.25 %");
    EXPECT_EQ(window->overviewText(), "Checking the overview") << "the click does not wait for it";

    int ticksWhileBuilding = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileBuilding += OverviewDone(*window) ? 0 : 1; });
    ticker.start(5);
    std::set<QString> progress;
    ASSERT_TRUE(WaitUntil(
        [&] {
            progress.insert(window->overviewText());
            return OverviewDone(*window);
        },
        std::chrono::seconds(120), LetQtWork));
    EXPECT_GT(ticksWhileBuilding, 3) << "the window's events went on";
    progress.erase("Checking the overview");
    EXPECT_GE(progress.size(), 3u) << "empty, and at least two steps of the build";
    for (const QString& text : progress)
        EXPECT_TRUE(text.isEmpty() || text.startsWith("Building the overview: ")) << text.toStdString();
    // A move during the build and after it is a move in screen pixels.
    const int panX = window->viewState().PanX;
    releaseKey(Qt::Key_Right);
    EXPECT_EQ(window->viewState().PanX, panX - 64);
}

TEST_F(Zoom, TheOverviewIsKeptAndMadeAgainWhenTheProjectChanges)
{
    makeProject(20, 15); // 5120 x 3840: in 200 x 150 at 3.125 %
    const auto zoomedOut = [&](bool fromCache) {
        openWindow(200, 150);
        openProject();
        for (int i = 0; i < 4; ++i)
            window->ZoomOutClick();
        ASSERT_EQ(window->viewState().ZoomLevel, 4);
        ASSERT_TRUE(WaitUntil([&] { return OverviewDone(*window); }, std::chrono::seconds(60), LetQtWork));
        EXPECT_EQ(window->overviewBuild()->progress().fromCache, fromCache);
        waitForView();
        const ViewState& view = window->viewState();
        expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 16);
        window.reset();
    };
    zoomedOut(false);
    zoomedOut(true);
    // Two tiles gone: the overview shows them blank.
    std::filesystem::remove(tilePath(2, 3));
    std::filesystem::remove(tilePath(9, 11));
    missingTiles = {{2, 3}, {9, 11}};
    zoomedOut(false);
    zoomedOut(true);
}

TEST_F(Zoom, OverviewTilesShowAStandInUntilTheyAreDecodedAndTheWindowKeepsResponding)
{
    makeProject(20, 15); // 5120 x 3840: in 200 x 150 at 3.125 %
    keepOverviewInCache(200, 150);

    openWindow(200, 150);
    openProject();
    window->holdCellDecoding(true);
    for (int i = 0; i < 5; ++i)
        window->ZoomOutClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 5);
    waitForOverview();
    ASSERT_TRUE(window->overviewBuild()->progress().fromCache);
    ASSERT_GT(window->painter().overview().size(), 0u);
    // Every tile has come, none is decoded: nothing in hand stands in but
    // the blank picture.
    EXPECT_FALSE(window->viewComplete());
    EXPECT_EQ(window->painter().overview().decodes(), 0u);
    const ViewState& view = window->viewState();
    expectAllBlank();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 8);
    expectEventsGoOnBeforeTheViewCompletes();

    window->holdCellDecoding(false);
    waitForView();
    missingTiles.clear();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 8);

    // In to 6.25 %, decoding held again: the 3.125 % tile in hand stands in,
    // enlarged, until the finer tiles come.
    window->holdCellDecoding(true);
    window->ZoomInClick();
    ASSERT_EQ(view.ZoomLevel, 4);
    EXPECT_FALSE(window->viewComplete());
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 16);
    const std::size_t decodes = window->painter().overview().decodes();
    window->holdCellDecoding(false);
    waitForView();
    EXPECT_GT(window->painter().overview().decodes(), decodes);
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 16);
}

TEST_F(Zoom, TheCellsOfAnEighthStandInHalvedForTheOverviewUntilItsTilesAreDecoded)
{
    makeTexturedProject(20, 15); // 5120 x 3840: in 200 x 150 at 3.125 %
    keepOverviewInCache(200, 150);

    openWindow(200, 150);
    openProject();
    for (int i = 0; i < 3; ++i)
        window->ZoomOutClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 3);
    drag(150, 100, 0, 0); // away from the corner, into the tiles' middle
    waitForView();
    // The part of the mosaic whose 12.5 % cells are now in hand.
    const MosaicPoint seenFrom = pointAt(0, 0);
    const MosaicPoint seenTo = pointAt(199, 149);

    window->holdCellDecoding(true);
    window->ZoomOutClick();
    const ViewState& view = window->viewState();
    ASSERT_EQ(view.ZoomLevel, 4);
    waitForOverview();
    ASSERT_TRUE(window->overviewBuild()->progress().fromCache);
    EXPECT_FALSE(window->viewComplete());
    EXPECT_EQ(window->painter().overview().decodes(), 0u);
    const QImage standIn = window->viewBitmap().copy();

    window->holdCellDecoding(false);
    waitForView();
    EXPECT_GT(window->painter().overview().decodes(), 0u);
    const QImage& decoded = window->viewBitmap();
    double error = 0;
    double fromBlank = 0;
    const int grey[3] = {kProgramBlank.b, kProgramBlank.g, kProgramBlank.r};
    long long compared = 0;
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x) {
            const MosaicPoint point = pointAt(x, y);
            if (point.x < seenFrom.x || point.x > seenTo.x || point.y < seenFrom.y || point.y > seenTo.y) continue;
            const uchar* shown = decoded.constScanLine(y) + 3 * x;
            const uchar* early = standIn.constScanLine(y) + 3 * x;
            for (int channel = 0; channel < 3; ++channel) {
                error += std::abs(early[channel] - shown[channel]);
                fromBlank += std::abs(grey[channel] - shown[channel]);
            }
            ++compared;
        }
    ASSERT_GT(compared, 5000);
    // The blank lies about 50 off; the halved cells differ from the
    // overview's tile by what its JPEG loses of the tiles' fine waves (about
    // 4, the blue channel most).
    ASSERT_GT(fromBlank / (3.0 * compared), 30);
    EXPECT_LT(error / (3.0 * compared), 6.0);
}

TEST_F(Zoom, OverviewTilesOfAViewLeftBeforeTheyAreDecodedAreNotDecoded)
{
    makeProject(48, 16); // three tiles in a row at 6.25 %
    keepOverviewInCache(100, 100);

    openWindow(100, 100);
    openProject();
    window->holdCellDecoding(true);
    for (int i = 0; i < 4; ++i)
        window->ZoomOutClick();
    ASSERT_EQ(window->viewState().ZoomLevel, 4);
    waitForOverview();
    // The first tile alone is in view.
    EXPECT_EQ(window->painter().cellsQueued(), 1u);
    // Across the second to the third, in steps of 64 pixels.
    releaseKey(Qt::Key_Right, 8);
    ASSERT_EQ(window->viewState().PanX, -512);
    EXPECT_EQ(window->painter().cellsQueued(), 1u) << "the last view's tile, never the sum";
    EXPECT_EQ(window->painter().cellsToCome(), 1u);

    window->holdCellDecoding(false);
    waitForView();
    EXPECT_EQ(window->painter().overview().decodes(), 1u) << "nothing of the views left";
    const ViewState& view = window->viewState();
    expectViewShows(view.FirstCol, view.FirstRow, view.OffsetX, view.OffsetY, 16);
}

std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> numbers;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        numbers.push_back(std::stod(line));
    return numbers;
}

// The coordinates of a view pixel are those that a world file of the view at
// its scale gives that pixel: at 100 %, the band's own world file.
class Coordinates : public Zoom, public ::testing::WithParamInterface<int> {};

TEST_P(Coordinates, AreThoseOfTheWorldFileForThePixel)
{
    const int level = GetParam();
    makePlacedProject(40, 30);
    openWindow();
    openProject();
    drag(600, 400, 0, 0);
    for (int i = 0; i < level; ++i)
        window->ZoomOutClick();
    const ViewState& view = window->viewState();

    std::string why;
    const std::optional<GridPlacement> grid = ReadGridPlacement(ReadProject(projectFile), why);
    ASSERT_TRUE(grid) << why;
    BandPlace place = PlaceBand(*grid, 1000);
    // The view's own place: its pixels 2^level as wide, its corner where the
    // pan puts the mosaic's.
    place.pixelSize *= 1 << level;
    place.left -= view.PanX * place.pixelSize;
    place.top += view.PanY * place.pixelSize;
    const std::vector<double> world = Numbers(WorldFileText(place));

    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{341, 17}, std::pair{679, 405}}) {
        moveMouse(x, y);
        const double metresX = world[4] + x * world[0];
        const double metresY = world[5] + y * world[3];
        const double radius = 6378137.0;
        const double latitude = (2 * std::atan(std::exp(metresY / radius)) - M_PI / 2) * 180 / M_PI;
        const double longitude = metresX / radius * 180 / M_PI;
        EXPECT_EQ(window->coordinatesText(), QString::asprintf("%.6f, %.6f", latitude, longitude)) << x << "," << y;
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window->imageControl(), &leave);
    EXPECT_EQ(window->coordinatesText(), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, Coordinates, ::testing::Values(0, 1, 3),
                         [](const auto& test) { return "Level" + std::to_string(test.param); });

TEST_F(Zoom, ProjectWithoutAPlaceShowsNoCoordinatesAndGoToSaysWhy)
{
    makeProject(4, 4);
    openWindow();
    openProject();
    moveMouse(100, 100);
    EXPECT_EQ(window->coordinatesText(), "");
    QTest::keyClick(window.get(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].title, "Go to");
    EXPECT_EQ(messages.boxes[0].text, "The project file does not say where on the earth it lies.");
}

TEST_F(Zoom, GoToCentresTheViewOnThePlace)
{
    makePlacedProject(40, 30);
    openWindow();
    openProject();
    window->ZoomOutClick();
    std::string why;
    const GridPlacement grid = *ReadGridPlacement(ReadProject(projectFile), why);
    const MosaicPoint target{5000.5, 3000.5};
    const QStringList place = QString::fromStdString(LatLonText(LatLonAt(grid, target))).split(", ");

    const auto answered = ModalResponder::when<GoToDialog>([&](GoToDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Go to");
        dialog->latitudeField()->setText(place[0]);
        dialog->longitudeField()->setText(place[1]);
        dialog->accept();
    });
    QTest::keyClick(window.get(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(*answered);
    EXPECT_TRUE(messages.boxes.empty());
    const MosaicPoint centre = pointAt(340, 203);
    EXPECT_LE(std::abs(centre.x - target.x), 1) << "within half a pixel at 50 %";
    EXPECT_LE(std::abs(centre.y - target.y), 1);
    EXPECT_EQ(window->viewState().ZoomLevel, 1) << "the scale stays";
}

struct GoToCase {
    const char* name;
    const char* latitude;
    const char* longitude;
    const char* text;
};

class GoToRefusal : public Zoom, public ::testing::WithParamInterface<GoToCase> {};

TEST_P(GoToRefusal, SaysWhyAndLeavesTheView)
{
    makePlacedProject(4, 4);
    openWindow();
    openProject();
    drag(100, 100, 50, 50);
    const ViewState before = window->viewState();
    window->goTo(GetParam().latitude, GetParam().longitude);
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].title, "Go to");
    EXPECT_EQ(messages.boxes[0].text, GetParam().text);
    EXPECT_EQ(window->viewState().PanX, before.PanX);
    EXPECT_EQ(window->viewState().PanY, before.PanY);
}

INSTANTIATE_TEST_SUITE_P(Answers, GoToRefusal,
                         ::testing::Values(GoToCase{"East", "48.137", "11.6", "48.137, 11.6 lies outside the project."},
                                           GoToCase{"North", "48.2", "11.58", "48.2, 11.58 lies outside the project."},
                                           GoToCase{"Pole", "90", "11.58", "90, 11.58 lies outside the project."},
                                           GoToCase{"NotANumber", "abc", "11.58",
                                                    "'abc' is not a valid floating point value"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Zoom, SavingAtAScaleWritesWhatIsShownAndOpeningReturnsToFullScale)
{
    makeTexturedProject(6, 5);
    openWindow();
    openProject();
    window->ZoomOutClick();
    window->ZoomOutClick();
    waitForView();
    const std::string target = sandbox.file("quarter.bmp");
    files.saveAnswer = QString::fromStdString(target);
    window->Saveto1Click();
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString(target), "BMP"));
    EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB32) ==
                window->viewBitmap().convertToFormat(QImage::Format_RGB32));

    openProject();
    EXPECT_EQ(window->scaleText(), "100 %");
    EXPECT_EQ(window->viewState().ZoomLevel, 0);
}

} // namespace
} // namespace tessaro::test
