/*
 * Builds each test's sandbox project and drives a real viewer window over it. SetUp writes the
 * program's blank picture, and makeProject writes the tiles and the project file while recording
 * the grid's size and which tiles are missing. openWindow and openProject then open the window and
 * answer the viewer's file dialog with that project. expectViewShows works out, for every view
 * pixel, which mosaic cell it falls in and compares it with expectedColour. It relies on gridCols,
 * gridRows, missingTiles and blank, so a test sets these before it checks.
 */
#include "ViewerFixture.h"

#include "ImageControl.h"
#include "JpegTestFiles.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tessaro::test {

Rgb TileColour(int row, int col)
{
    // Red follows the column and green the row, so (2,3) gives (69, 46, 60); since 23 and 256
    // share no factor, rows and columns 1 to 256 each get their own value.
    return Rgb{(col * 23) % 256, (row * 23) % 256, 60};
}

::testing::AssertionResult SameColour(const QColor& actual, Rgb expected)
{
    // Each channel may be off by up to 3, so a value that comes back after JPEG compression still
    // matches.
    if (std::abs(actual.red() - expected.r) <= 3 && std::abs(actual.green() - expected.g) <= 3 &&
        std::abs(actual.blue() - expected.b) <= 3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour (" << actual.red() << "," << actual.green() << "," << actual.blue()
                                         << "), expected (" << expected.r << "," << expected.g << "," << expected.b
                                         << ")";
}

void ViewerTest::SetUp()
{
    // The folder paths end in a slash, so file names are appended straight onto them.
    programFolder = sandbox.file("program/");
    picFolder = sandbox.file("project/");
    projectFile = sandbox.file("project.tqp");
    std::filesystem::create_directories(programFolder);
    std::filesystem::create_directories(picFolder);
    // Every test starts with a grey blank beside the program; tests that want no blank there
    // remove it.
    WriteFileBytes(programFolder + "blank.jpeg",
                   EncodeSolidJpeg(256, 256, kProgramBlank.r, kProgramBlank.g, kProgramBlank.b));
}

void ViewerTest::TearDown()
{
    // The window is destroyed here, while the RecordingMessages and CannedFiles passed to its
    // constructor are still alive.
    window.reset();
}

std::string ViewerTest::tilePath(int row, int col) const
{
    // Row r gets the number 1000 + 100 * (r - 1), the same numbers as Min and Max in the project
    // file, so row 3, column 2 is "1200-2.jpeg".
    return picFolder + std::to_string(1000 + 100 * (row - 1)) + "-" + std::to_string(col) + ".jpeg";
}

void ViewerTest::writeTile(int row, int col, Rgb colour)
{
    WriteFileBytes(tilePath(row, col), EncodeSolidJpeg(256, 256, colour.r, colour.g, colour.b));
}

void ViewerTest::makeProject(int cols, int rows, const std::set<std::pair<int, int>>& missing)
{
    // This is recorded before the tiles are written, so expectedColour shows these cells as blank.
    missingTiles = missing;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c)
            if (!missing.count({r, c})) writeTile(r, c, TileColour(r, c));
    // writeProjectFile also sets gridCols and gridRows, which expectedColour uses to tell cells
    // inside the grid from cells outside it.
    writeProjectFile(cols, rows);
}

void ViewerTest::writeProjectFile(int cols, int rows)
{
    gridCols = cols;
    gridRows = rows;
    std::ostringstream ini;
    // Max is the last row's number, so 4 rows give 1300. Lines end in CRLF, and Scale is fixed at
    // 17.
    ini << "[Main]\r\nProject=project.tqp\r\nPicDirectory=" << picFolder << "\r\nScale=17\r\n"
        << "[Pictures]\r\nMin=1000\r\nMax=" << 1000 + 100 * (rows - 1) << "\r\nx=" << cols << "\r\ny=" << rows
        << "\r\n";
    WriteFileBytes(projectFile, ini.str());
}

void ViewerTest::openWindow(int imageWidth, int imageHeight)
{
    window = std::make_unique<ViewerWindow>(QString::fromStdString(programFolder), messages, files);
    window->show();
    window->activateWindow();
    // A failed ASSERT here returns only from this helper, not from the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The resize comes after activation, because activation sets the control to the panel's size.
    window->imageControl()->resize(imageWidth, imageHeight);
}

void ViewerTest::openProject()
{
    // The answer is set again on each call, because tests change openAnswer between opens.
    files.openAnswer = QString::fromStdString(projectFile);
    window->OpenProject1Click();
}

void ViewerTest::releaseKey(int key, int times)
{
    for (int i = 0; i < times; ++i)
        QTest::keyRelease(window.get(), static_cast<Qt::Key>(key));
}

void ViewerTest::drag(int fromX, int fromY, int toX, int toY)
{
    // The button is pressed at one point and released at the other, with no move events between
    // them.
    QTest::mousePress(window->imageControl(), Qt::LeftButton, Qt::NoModifier, QPoint(fromX, fromY));
    QTest::mouseRelease(window->imageControl(), Qt::LeftButton, Qt::NoModifier, QPoint(toX, toY));
}

Rgb ViewerTest::expectedColour(long long row, long long col) const
{
    // The row and column are long long because a pixel can map to a cell outside the grid, before
    // row 1 or past the end; every such cell, and every missing one, shows the blank.
    if (row >= 1 && row <= gridRows && col >= 1 && col <= gridCols && !missingTiles.count({row, col}))
        return TileColour(static_cast<int>(row), static_cast<int>(col));
    return blank;
}

void ViewerTest::expectViewShows(int firstCol, int firstRow, int offsetX, int offsetY, int pitch) const
{
    const QImage& view = window->viewBitmap();
    ASSERT_FALSE(view.isNull());
    for (int y = 0; y < view.height(); ++y) {
        // Integer division places each pixel in a cell. With firstRow 1, offsetY 0 and pitch 256,
        // y = 300 gives row 2. With offsetX -64, x = 200 gives column 1 + 264 / 256 = column 2.
        const long long row = firstRow + (y - offsetY) / pitch;
        const uchar* line = view.constScanLine(y);
        for (int x = 0; x < view.width(); ++x) {
            const long long col = firstCol + (x - offsetX) / pitch;
            const Rgb want = expectedColour(row, col);
            // The bitmap holds three bytes per pixel in blue, green, red order, so the channels
            // are swapped back when the QColor is built.
            const uchar* pixel = line + 3 * x; // blue, green, red
            const QColor got(pixel[2], pixel[1], pixel[0]);
            const auto same = SameColour(got, want);
            // ASSERT stops at the first wrong pixel, so one bad cell does not report thousands of
            // failures.
            ASSERT_TRUE(same) << "at view pixel " << x << "," << y << " (row " << row << ", column " << col << ")";
        }
    }
}

} // namespace tessaro::test
