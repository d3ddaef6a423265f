// glimpr PROJECT.tqp: the window opens with the project opened.

#include "ViewerFixture.h"

#include "GuiWait.h"
#include "ImageControl.h"
#include "ProgramProcess.h"

#include <QApplication>
#include <QFrame>
#include <QTest>

#include <algorithm>

namespace tessaro::test {
namespace {

using CommandLine = ViewerTest;

TEST_F(CommandLine, ProjectOpensOnceTheWindowIsActiveAtTheSizeItThenHas)
{
    makeProject(3, 2, {{2, 3}});
    window = std::make_unique<ViewerWindow>(QString::fromStdString(programFolder), messages, files);
    window->openProjectOnceActive(QString::fromStdString(projectFile));
    EXPECT_EQ(window->viewState().PicDirectory, "");

    window->showMaximized();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_TRUE(
        WaitUntil([&] { return !window->viewState().PicDirectory.empty(); }, std::chrono::seconds(20), LetQtWork));

    EXPECT_EQ(window->viewState().PicDirectory, picFolder);
    EXPECT_EQ(window->statusPanelText(1).toStdString(), picFolder);
    EXPECT_EQ(window->statusPanelText(3), "3");
    EXPECT_EQ(window->statusPanelText(5), "2");
    EXPECT_TRUE(files.requests.empty()) << "no dialog asks for the project";
    EXPECT_TRUE(messages.boxes.empty());
    // Painted at the size activation gave the image control, as a File >
    // Open Project on the window would be.
    EXPECT_EQ(window->imageControl()->geometry(), window->panel()->geometry());
    EXPECT_EQ(window->viewBitmap().size(), window->imageControl()->size());
    expectViewShows(1, 1, 0, 0);

    // Opened once: a later activation leaves a moved view where it is.
    window->SpeedButton4Click();
    const int firstCol = window->viewState().FirstCol;
    const int offsetX = window->viewState().OffsetX;
    QEvent activated(QEvent::WindowActivate);
    QApplication::sendEvent(window.get(), &activated);
    EXPECT_EQ(window->viewState().FirstCol, firstCol);
    EXPECT_EQ(window->viewState().OffsetX, offsetX);
}

TEST_F(CommandLine, NameOfNoFileOpensNothing)
{
    makeProject(2, 2);
    openWindow();
    window->openProject(QString::fromStdString(sandbox.file("none.tqp")));
    EXPECT_EQ(window->viewState().PicDirectory, "");
    EXPECT_TRUE(window->viewBitmap().isNull());
    EXPECT_TRUE(messages.boxes.empty());
}

// The real program, driven by the test plugin, which prints the window's
// labels once it is active.
TEST_F(CommandLine, GlimprStartedWithAProjectShowsIt)
{
    makeProject(3, 2);
    ProgramStart start;
    start.set = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"QT_PLUGIN_PATH", TestBinDir() + "/plugins"},
                 {"QT_QPA_GENERIC_PLUGINS", "tessarodrive"},
                 {"TESSARO_DRIVE", "labels"}};
    const ProgramResult result = RunProgram(BinDir() + "/glimpr", {projectFile}, start);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> labels = Lines(result.out);
    // The status panels: the picture folder after "Picpath:", the columns
    // after "Min:", the rows after "Max:".
    const auto at = std::find(labels.begin(), labels.end(), "Picpath:");
    ASSERT_TRUE(labels.end() - at >= 6) << result.out;
    EXPECT_EQ(at[1], picFolder);
    EXPECT_EQ(at[2], "Min:");
    EXPECT_EQ(at[3], "3");
    EXPECT_EQ(at[4], "Max:");
    EXPECT_EQ(at[5], "2");
}

} // namespace
} // namespace tessaro::test
