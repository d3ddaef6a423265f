// "Save to..": the view bitmap written as a 24-bit bitmap file.

#include "ViewerFixture.h"

#include "ImageControl.h"

#include <QImage>
#include <QTest>

#include <cstdint>

namespace tessaro::test {
namespace {

using Saving = ViewerTest;

// Reads the four bytes at `at` as a little-endian unsigned number; the loop starts at the last
// byte, so that byte ends in the top eight bits.
std::uint32_t le32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

TEST_F(Saving, BeforeAnyProjectWritesNothingAndSaysNothing)
{
    openWindow();
    const std::string target = sandbox.file("view.bmp");
    files.saveAnswer = QString::fromStdString(target);
    window->Saveto1Click();
    EXPECT_EQ(files.saveAsked, 1);
    // The dialog is still shown, but with no view bitmap there is nothing to write.
    EXPECT_FALSE(FileExists(target));
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Saving, WritesTheViewAsA24BitBitmapWhateverTheExtension)
{
    makeProject(10, 10);
    openWindow(681, 406); // rows of 2043 bytes: padded to 2044
    openProject();
    drag(300, 200, 100, 150);
    const std::string target = sandbox.file("view.png");
    // The older content must be replaced, and the .png name does not change the format written.
    WriteFileBytes(target, "an older file");
    files.saveAnswer = QString::fromStdString(target);
    window->Saveto1Click();
    ASSERT_TRUE(messages.boxes.empty());

    const std::string bytes = ReadFileBytes(target);
    ASSERT_GE(bytes.size(), 54u);
    // BMP header fields: the file size sits at 2, the pixel data offset at 10, the width at 18,
    // the height at 22 and bits per pixel at 28. An offset of 54 means no palette follows the
    // headers.
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(le32(bytes, 2), bytes.size());
    EXPECT_EQ(le32(bytes, 10), 54u);
    EXPECT_EQ(le32(bytes, 18), 681u);
    EXPECT_EQ(le32(bytes, 22), 406u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[28]), 24);
    // 54 header bytes plus 406 rows of 681 * 3 bytes, each padded to a multiple of four.
    EXPECT_EQ(bytes.size(), 54u + 2044u * 406u);

    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString(target), "BMP"));
    const QImage view = window->viewBitmap().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), view.size());
    // The pixels match the view bitmap once both are in one format.
    EXPECT_TRUE(saved.convertToFormat(QImage::Format_RGB32) == view);
}

TEST_F(Saving, AnUnwritablePlaceShowsTheWarning)
{
    makeProject(2, 2);
    openWindow();
    openProject();
    WriteFileBytes(sandbox.file("plainfile"), "x");
    // No folder can be made under a plain file, so the write fails.
    files.saveAnswer = QString::fromStdString(sandbox.file("plainfile/view.bmp"));
    window->Saveto1Click();
    ASSERT_EQ(messages.boxes.size(), 1u);
    EXPECT_EQ(messages.boxes[0].title, "Warnning");
    EXPECT_EQ(messages.boxes[0].text, "Please check the filename!");
    EXPECT_FALSE(messages.boxes[0].error); // no icon

    // A missing folder fails the same way and adds a second box, and the view stays as it was.
    files.saveAnswer = QString::fromStdString(sandbox.file("no/such/folder/view.bmp"));
    window->Saveto1Click();
    EXPECT_EQ(messages.boxes.size(), 2u);
    expectViewShows(1, 1, 0, 0);
}

TEST_F(Saving, ACancelledDialogDoesNothing)
{
    makeProject(2, 2);
    openWindow();
    openProject();
    // nullopt stands for the user cancelling the dialog.
    files.saveAnswer = std::nullopt;
    window->Saveto1Click();
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Saving, SaveToAsksForABitmapToWrite)
{
    openWindow();
    window->Saveto1Click();
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].mode, FileRequest::Mode::Save);
    EXPECT_EQ(files.requests[0].title, "");
    EXPECT_EQ(files.requests[0].filter, "bmp (*.bmp)");
    EXPECT_EQ(files.requests[0].defaultSuffix, "bmp");
}

TEST_F(Saving, AKeyReleaseBeforeAnyProjectLeavesABitmapToSave)
{
    openWindow(300, 200);
    // The key release creates the view bitmap at the control's size, and Save then writes it
    // although no project is open.
    QTest::keyRelease(window.get(), Qt::Key_A);
    const std::string target = sandbox.file("empty.bmp");
    files.saveAnswer = QString::fromStdString(target);
    window->Saveto1Click();
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString(target), "BMP"));
    EXPECT_EQ(saved.size(), QSize(300, 200));
}

} // namespace
} // namespace tessaro::test
