// The viewer window, opening a project and painting the tile grid.

#include "ViewerFixture.h"

#include "ImageControl.h"
#include "JpegDecoder.h"
#include "JpegTestFiles.h"

#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace tessaro::test {
namespace {

using TileGrid = ViewerTest;

// This window is built but never shown, so no activation resizes its image control, and the
// geometry checked is the control's starting one.
TEST_F(TileGrid, WindowStartsWithItsCaptionMenuStatusPanelsAndArrows)
{
    ViewerWindow fresh(QString::fromStdString(programFolder), messages, files);
    EXPECT_EQ(fresh.windowTitle(), "View Image");
    EXPECT_EQ(fresh.imageControl()->geometry(), QRect(2, 2, 680, 406));

    const QList<QAction*> menus = fresh.menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), "File");
    QStringList items;
    for (QAction* item : menus[0]->menu()->actions())
        items << (item->isSeparator() ? "-" : item->text());
    EXPECT_EQ(items, (QStringList{"Open Project", "Save to..", "-", "Close"}));
    // The area outline's toggle, last, disabled until a project with a shape
    // opens.
    EXPECT_EQ(menus[1]->text(), "View");
    // The View menu is only required to be non-empty here; its last item is the outline toggle.
    const QList<QAction*> view = menus[1]->menu()->actions();
    ASSERT_FALSE(view.isEmpty());
    EXPECT_EQ(view.back()->text(), "Area outline");
    EXPECT_TRUE(view.back()->isCheckable());
    EXPECT_FALSE(view.back()->isEnabled());

    // The first eight panels pair a label with the value after it, and only the step, 64, has a
    // value before any project opens. Next come the key help and a final empty panel.
    const QStringList startTexts{
        "Picpath:", "",     "Min:",
        "",         "Max:", "",
        "step:",    "64",   "Arrary key to move the picture ,pgup and pgdn key to adjust the move step",
        ""};
    for (int i = 0; i < ViewerWindow::kStatusPanelCount; ++i)
        EXPECT_EQ(fresh.statusPanelText(i), startTexts[i]) << i;

    const QStringList names{"Up", "Left", "Down", "Right"};
    // The places form a cross: Up and Down share x 24, and Left and Right share y 32.
    const QList<QRect> places{{24, 10, 20, 20}, {6, 32, 20, 20}, {24, 55, 20, 20}, {43, 32, 20, 20}};
    for (int i = 0; i < 4; ++i) {
        QToolButton* button = fresh.arrowButton(i);
        EXPECT_EQ(button->accessibleName(), names[i]);
        // The name is checked both as a widget property and through the accessibility interface,
        // which is what assistive tools read.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name), names[i]);
        EXPECT_EQ(button->geometry(), places[i]);
        EXPECT_EQ(button->parentWidget(), fresh.panel());
        // The arrows carry an icon and no text.
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_FALSE(button->icon().isNull());
    }
}

TEST_F(TileGrid, ActivationFitsTheImageControlToThePanel)
{
    window = std::make_unique<ViewerWindow>(QString::fromStdString(programFolder), messages, files);
    window->resize(900, 700);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // After activation the control fills the panel exactly, starting at its corner.
    EXPECT_EQ(window->imageControl()->geometry(), QRect(QPoint(0, 0), window->panel()->size()));
    // The 900-pixel window makes the panel wider than the control's starting 680.
    EXPECT_GT(window->imageControl()->width(), 680);
    EXPECT_TRUE(window->viewBitmap().isNull()); // activation draws nothing
}

TEST_F(TileGrid, A680x406ControlDrawsTwelveCellsAndAResizeTwenty)
{
    makeProject(6, 4);
    openWindow(680, 406);
    openProject();
    // Each of the 12 drawn cells is looked up once, and because the 6 x 4 project has all 12
    // tiles, each one is decoded once.
    EXPECT_EQ(lookups(), 4u * 3u); // (3 + 1) columns x (2 + 1) rows, all tiles present
    EXPECT_EQ(decodes(), 12u);

    // The window's resize causes a redraw that looks up 5 columns by 4 rows, 20 more cells, even
    // though the control stays 680 x 406.
    window->resize(window->width() + 40, window->height() + 30); // the control keeps its size
    EXPECT_EQ(lookups(), 12u + 5u * 4u);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(TileGrid, OpenPaintsEachTileAtItsPlaceAndTheBlankElsewhere)
{
    makeProject(2, 2);
    openWindow();
    files.openAnswer = QString::fromStdString(projectFile);
    // The project is opened through the menu's first File item, the way a user would, rather than
    // by calling the handler.
    window->menuBar()->actions()[0]->menu()->actions()[0]->trigger(); // File > Open Project

    ASSERT_TRUE(messages.boxes.empty());
    EXPECT_EQ(window->viewBitmap().size(), QSize(680, 406));
    // Cells outside the 2 x 2 grid show the program's blank; expectedColour decides which.
    expectViewShows(1, 1, 0, 0);

    const ViewState& view = window->viewState();
    EXPECT_EQ(view.PicDirectory, picFolder);
    EXPECT_EQ(view.TilesPerRow, 2);
    EXPECT_EQ(view.RowCount, 2);
    EXPECT_EQ(view.FirstCol, 1);
    EXPECT_EQ(view.FirstRow, 1);
    EXPECT_EQ(window->statusPanelText(1), QString::fromStdString(picFolder));
    // Panels 3 and 5 both show 2 for this grid of 2 columns and 2 rows.
    EXPECT_EQ(window->statusPanelText(3), "2");
    EXPECT_EQ(window->statusPanelText(5), "2");
    EXPECT_EQ(window->statusPanelText(7), "64");
    EXPECT_EQ(window->statusPanelText(9), "");
    // The keys must reach the window after opening.
    EXPECT_EQ(QApplication::focusWidget(), window.get());
}

TEST_F(TileGrid, ATileMissingInsideTheMosaicShowsTheBlankPicture)
{
    // Missing tile (2,3) lies inside the 4 x 2 grid. It still opens without a message box, and
    // expectedColour expects the blank there.
    makeProject(4, 2, {{2, 3}});
    openWindow();
    openProject();
    ASSERT_TRUE(messages.boxes.empty());
    expectViewShows(1, 1, 0, 0);
}

TEST_F(TileGrid, TheBlankBesideTheProgramWinsOverTheProjectOne)
{
    makeProject(2, 2);
    // A blank of a different colour in the project folder, so the pixels show which blank was
    // used.
    WriteFileBytes(picFolder + "blank.jpeg",
                   EncodeSolidJpeg(256, 256, kProjectBlank.r, kProjectBlank.g, kProjectBlank.b));
    openWindow();
    openProject();
    // This is already the default; it is set again to state what is expected.
    blank = kProgramBlank;
    expectViewShows(1, 1, 0, 0);
}

TEST_F(TileGrid, TheProjectBlankServesWhenNoneLiesBesideTheProgram)
{
    makeProject(2, 2);
    // With the program's blank gone, only the project's blank is left.
    std::filesystem::remove(programFolder + "blank.jpeg");
    WriteFileBytes(picFolder + "blank.jpeg",
                   EncodeSolidJpeg(256, 256, kProjectBlank.r, kProjectBlank.g, kProjectBlank.b));
    openWindow();
    openProject();
    ASSERT_TRUE(messages.boxes.empty());
    // Changes the colour expectedColour gives to missing and out-of-grid cells.
    blank = kProjectBlank;
    expectViewShows(1, 1, 0, 0);
}

TEST_F(TileGrid, TheDeliveredBlankBesideTheBuiltProgramIsUsed)
{
    makeProject(1, 1);
    RecordingMessages boxes;
    // The window reads its blank from the folder of the built binaries, not from the sandbox.
    ViewerWindow real(QString::fromStdString(BinDir() + "/"), boxes, files);
    // A width of 300 reaches into the second column, which starts at x 256 and lies outside this 1
    // x 1 project, so it shows the blank.
    real.imageControl()->resize(300, 300);
    files.openAnswer = QString::fromStdString(projectFile);
    real.OpenProject1Click();
    ASSERT_TRUE(boxes.boxes.empty());
    const BgrImage delivered = DecodeJpegFile(BinDir() + "/blank.jpeg");
    // View pixel (266, 20) is pixel (10, 20) of the blank picture.
    const QColor shown = real.viewBitmap().pixelColor(256 + 10, 20);
    // The decoded rows are blue, green, red with 3 bytes per pixel, so the colour is read in
    // reverse.
    const std::uint8_t* pixel = delivered.row(20) + 3 * 10;
    EXPECT_TRUE(SameColour(shown, Rgb{pixel[2], pixel[1], pixel[0]}));
}

TEST_F(TileGrid, NoBlankPictureAnywhereStopsThePaintingAndNamesTheFile)
{
    makeProject(2, 2);
    std::filesystem::remove(programFolder + "blank.jpeg");
    openWindow();
    openProject();

    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_TRUE(messages.boxes[0].error);
    EXPECT_EQ(messages.boxes[0].title, "glimpr");
    // The message names the project folder's blank, the last place looked.
    EXPECT_TRUE(messages.boxes[0].text.contains(QString::fromStdString(picFolder + "blank.jpeg")))
        << messages.boxes[0].text.toStdString();

    // Cells (1,1) and (1,2) were drawn before the first missing tile, (1,3).
    const QImage& view = window->viewBitmap();
    EXPECT_TRUE(SameColour(view.pixelColor(100, 100), TileColour(1, 1)));
    EXPECT_TRUE(SameColour(view.pixelColor(300, 100), TileColour(1, 2)));
    // Pixels the painting never reached keep the bitmap's white.
    EXPECT_EQ(view.pixelColor(600, 100), QColor(Qt::white));
    EXPECT_EQ(view.pixelColor(100, 300), QColor(Qt::white));

    // The project did not open: no moves, empty panels.
    EXPECT_TRUE(window->viewState().PicDirectory.empty());
    EXPECT_EQ(window->statusPanelText(1), "");
    EXPECT_EQ(window->statusPanelText(3), "");
    const std::size_t before = lookups();
    // The key does not repaint: the lookup count stays the same and no second box appears.
    releaseKey(Qt::Key_Right);
    EXPECT_EQ(lookups(), before);
    EXPECT_EQ(messages.boxes.size(), 1u);
}

TEST_F(TileGrid, ATileOf512PixelsShowsItsTopLeftQuarter)
{
    makeProject(2, 1);
    std::vector<std::uint8_t> rgb;
    // Red is 255 on the right half and green 255 on the bottom half, with blue always 200, so each
    // quarter has its own colour and the top-left one is (10, 10, 200).
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            const bool right = x >= 256, bottom = y >= 256;
            rgb.push_back(right ? 255 : 10);
            rgb.push_back(bottom ? 255 : 10);
            rgb.push_back(200);
        }
    }
    WriteFileBytes(tilePath(1, 1), EncodeJpeg(512, 512, rgb));
    openWindow();
    openProject();
    ASSERT_TRUE(messages.boxes.empty());
    // Cell (1,1) is all top-left quarter; every other cell as usual.
    const QImage& view = window->viewBitmap();
    for (int y = 0; y < 256; y += 5)
        for (int x = 0; x < 256; x += 5)
            ASSERT_TRUE(SameColour(view.pixelColor(x, y), Rgb{10, 10, 200})) << x << "," << y;
    // The cell's last pixel, at 255,255, still comes from the top-left quarter.
    EXPECT_TRUE(SameColour(view.pixelColor(255, 255), Rgb{10, 10, 200}));
    // At x 256 the next cell starts and shows its own tile.
    EXPECT_TRUE(SameColour(view.pixelColor(256, 0), TileColour(1, 2)));
    // Row 2 lies outside this 2 x 1 project, so it shows the blank.
    EXPECT_TRUE(SameColour(view.pixelColor(0, 256), kProgramBlank));
}

// A tile file that exists but is no picture (garbage, cut short, empty, a
// service's placeholder, a decompression bomb) shows the blank picture like a
// missing tile, and the status bar names it; a folder in a tile's place counts
// as missing too. Nothing stops the project from opening.
struct BadTileCase {
    // The name is used both as the test's name and when a case is printed.
    const char* name;
    std::function<void(const std::string& path)> make;
    // named is false only for the folder case, which counts as missing and so leaves the status
    // bar empty.
    bool named;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const BadTileCase& c)
{
    return out << c.name;
}

class BadTile : public ViewerTest, public ::testing::WithParamInterface<BadTileCase> {};

TEST_P(BadTile, ShowsTheBlankAndIsNamedInTheStatusBar)
{
    makeProject(3, 2);
    const std::string bad = tilePath(1, 2);
    // The good tile from makeProject is removed first, so the case writes to an empty path.
    std::filesystem::remove(bad);
    GetParam().make(bad);
    openWindow();
    openProject();

    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_EQ(window->viewState().PicDirectory, picFolder);
    // Set after makeProject, so only this tile is expected blank.
    missingTiles = {{1, 2}};
    expectViewShows(1, 1, 0, 0);
    EXPECT_EQ(window->undecodableTileText(),
              GetParam().named ? QString::fromStdString(bad) + " could not be decoded, blank tile used" : QString());

    // Once the tile is good, the next painting shows it and the panel clears.
    std::filesystem::remove_all(bad);
    writeTile(1, 2, TileColour(1, 2));
    missingTiles.clear();
    // Opening again repaints, now reading the good tile.
    openProject();
    EXPECT_TRUE(messages.boxes.empty());
    expectViewShows(1, 1, 0, 0);
    EXPECT_EQ(window->undecodableTileText(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadTile,
    ::testing::Values(
        BadTileCase{"Garbage", [](const std::string& p) { WriteFileBytes(p, "this is not a picture"); }, true},
        BadTileCase{"Truncated",
                    [](const std::string& p) {
                        const std::string whole = EncodeSolidJpeg(256, 256, 1, 2, 3);
                        // Half of a whole encoded picture, cut in the middle of its data.
                        WriteFileBytes(p, whole.substr(0, whole.size() / 2));
                    },
                    true},
        BadTileCase{"Empty", [](const std::string& p) { WriteFileBytes(p, ""); }, true},
        BadTileCase{"Placeholder", [](const std::string& p) { WriteFileBytes(p, std::string("\xFF\xD8\xFF\xD9", 4)); },
                    true},
        BadTileCase{"Bomb",
                    [](const std::string& p) {
                        WriteFileBytes(p, ClaimFrameSize(EncodeSolidJpeg(16, 16, 1, 2, 3), 8000, 8000, true));
                    },
                    true},
        BadTileCase{"LargerThanTheDownloaderStores", WriteOversizedTile, true},
        BadTileCase{"LinkToAHugeFile", WriteLinkToAHugeTile, true},
        BadTileCase{"Folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false}),
    [](const ::testing::TestParamInfo<BadTileCase>& test) { return std::string(test.param.name); });

TEST_F(TileGrid, AGarbageProjectFileNeverCrashes)
{
    makeProject(2, 2);
    std::string garbage(4096, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) % 256);
    WriteFileBytes(projectFile, garbage + "\n[Pictures]\nx=abc\ny=99999999999999\n");
    openWindow();
    openProject(); // paints relative to the current folder; the blank fills every cell
    // The project does not open, so no folder and no tile count are set.
    EXPECT_TRUE(window->viewState().PicDirectory.empty());
    EXPECT_EQ(window->viewState().TilesPerRow, 0);
    releaseKey(Qt::Key_Down);
    releaseKey(Qt::Key_Right);
    // With no project open, the keys leave the pan at 0.
    EXPECT_EQ(window->viewState().PanX, 0);
}

TEST_F(TileGrid, AProjectWithoutPicDirectoryPaintsOnceFromTheCurrentFolderThenStaysClosed)
{
    WriteFileBytes(sandbox.file("1000-1.jpeg"), EncodeSolidJpeg(256, 256, 10, 220, 30));
    // The file has no PicDirectory line, and its tile name matches tilePath(1, 1).
    WriteFileBytes(projectFile, "[Main]\r\nProject=project.tqp\r\n[Pictures]\r\nx=5\r\ny=5\r\n");
    const auto previous = std::filesystem::current_path();
    // Tiles are then looked for relative to the current folder, so it is switched to the sandbox
    // for the open and restored straight after, before any check that could end the test.
    std::filesystem::current_path(sandbox.path());
    openWindow();
    openProject();
    std::filesystem::current_path(previous);

    EXPECT_TRUE(messages.boxes.empty());
    EXPECT_TRUE(SameColour(window->viewBitmap().pixelColor(10, 10), Rgb{10, 220, 30}));
    // Column 2 lies outside the 5 x 5 grid? No: its tile was never written, so it shows the
    // program's blank.
    EXPECT_TRUE(SameColour(window->viewBitmap().pixelColor(300, 10), kProgramBlank));
    // The painting happened, yet no project stays open.
    EXPECT_TRUE(window->viewState().PicDirectory.empty());
    const std::size_t before = lookups();
    releaseKey(Qt::Key_Right);
    drag(300, 200, 100, 100);
    // Neither the key nor the drag looks up a cell.
    EXPECT_EQ(lookups(), before);
}

TEST_F(TileGrid, ACancelledOrMissingChoiceChangesNothing)
{
    makeProject(2, 2);
    openWindow();
    files.openAnswer = std::nullopt;
    window->OpenProject1Click();
    // A name that the dialog returns but that does not exist also leaves nothing painted and shows
    // no box.
    files.openAnswer = QString::fromStdString(sandbox.file("absent.tqp"));
    window->OpenProject1Click();
    EXPECT_TRUE(window->viewBitmap().isNull());
    EXPECT_TRUE(window->viewState().PicDirectory.empty());
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(TileGrid, OpenProjectAsksForAnExistingProjectFile)
{
    openWindow();
    window->OpenProject1Click();
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].mode, FileRequest::Mode::OpenExisting);
    EXPECT_EQ(files.requests[0].title, "");
    EXPECT_EQ(files.requests[0].filter, "Satellite Project File (*.tqp)");
    EXPECT_EQ(files.requests[0].defaultSuffix, "tqp");
}

TEST_F(TileGrid, PanningBackOverTilesAlreadySeenDecodesNothing)
{
    makeProject(10, 10);
    openWindow();
    openProject();
    EXPECT_EQ(decodes(), 12u);
    // At -64 the drawn columns are still 1 to 4.
    releaseKey(Qt::Key_Right); // pan -64: the same cells
    EXPECT_EQ(decodes(), 12u);
    // Each PageUp doubles the step, 64 to 128 to 256.
    releaseKey(Qt::Key_PageUp, 2); // step 256
    // At -320 the first column is 2 with offset -64, so columns 2 to 5 are drawn, and column 5's
    // three rows add 3 decodes.
    releaseKey(Qt::Key_Right);     // pan -320: column 5 comes into the drawn cells
    EXPECT_EQ(decodes(), 15u);
    // With the step at 256, the first Left goes from -320 to -64 and the second stops at 0, as the
    // check below shows; both find their cells in the cache.
    releaseKey(Qt::Key_Left);
    releaseKey(Qt::Key_Left);
    EXPECT_EQ(decodes(), 15u);
    expectViewShows(1, 1, 0, 0);
}

TEST_F(TileGrid, ATileWrittenOrReplacedWhileTheViewerRunsShowsAtTheNextRedraw)
{
    makeProject(2, 2, {{1, 2}});
    openWindow();
    openProject();
    expectViewShows(1, 1, 0, 0);

    // A download still running adds the missing tile ...
    writeTile(1, 2, TileColour(1, 2));
    // ... and another tile is replaced in place by one of the very same
    // length (bytes after the end marker are ignored), so that only its
    // modification time tells them apart.
    const Rgb replaced{200, 30, 90};
    // Both versions are padded with zeros to the same length, so the file's size cannot tell them
    // apart.
    std::string first = ReadFileBytes(tilePath(1, 1));
    std::string second = EncodeSolidJpeg(256, 256, replaced.r, replaced.g, replaced.b);
    const std::size_t length = std::max(first.size(), second.size());
    first.resize(length, '\0');
    second.resize(length, '\0');
    WriteFileBytes(tilePath(1, 1), first);
    // This redraw reads the padded first version, so the cache holds it before the second is
    // written.
    releaseKey(Qt::Key_Up);
    WriteFileBytes(tilePath(1, 1), second);
    // The access time is left alone and the modification time is set to a fixed value, so the
    // second write differs from the first even within one clock tick.
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tilePath(1, 1).c_str(), times, 0), 0);

    releaseKey(Qt::Key_Up); // Up at the top still redraws
    const QImage& view = window->viewBitmap();
    EXPECT_TRUE(SameColour(view.pixelColor(10, 10), replaced));
    // The tile written while the viewer ran now shows too.
    EXPECT_TRUE(SameColour(view.pixelColor(300, 10), TileColour(1, 2)));
    EXPECT_TRUE(SameColour(view.pixelColor(300, 300), TileColour(2, 2)));
}

TEST_F(TileGrid, TheViewBitmapKeepsItsFirstSize)
{
    makeProject(10, 10);
    openWindow(680, 406);
    openProject();
    window->resize(1200, 900);
    // Called directly to grow the control to the resized panel.
    window->FormActivate(); // the control grows to the panel
    ASSERT_GT(window->imageControl()->width(), 680);
    EXPECT_EQ(window->viewBitmap().size(), QSize(680, 406));
    releaseKey(Qt::Key_Right);
    EXPECT_EQ(window->viewBitmap().size(), QSize(680, 406));
    // The redraw after the key keeps the old size, with column 1 shifted 64 pixels left.
    expectViewShows(1, 1, -64, 0);
    EXPECT_TRUE(messages.boxes.empty());
}

} // namespace
} // namespace tessaro::test
