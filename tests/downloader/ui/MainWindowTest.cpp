// The main window's controls, menus, focus order and the commands that hand
// their work to the desktop or to a dialog.
#include "UiTestSupport.h"

#include "GuiWait.h"
#include "UpDown.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <QTextBlock>
#include <QThread>
#include <QToolButton>
#include <algorithm>

#include <atomic>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

namespace tessaro::test {
namespace {

// Lists a menu's captions in order, with each separator as "-", so that a whole menu can be
// compared against one QStringList literal.
QStringList captionsOf(const QMenu* menu)
{
    QStringList captions;
    for (const QAction* action : menu->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

// Matches the menu-bar caption exactly and returns the menu under it, or nullptr when no caption
// matches.
QMenu* menuNamed(const QMenuBar* bar, const QString& caption)
{
    for (QAction* action : bar->actions())
        if (action->text() == caption) return action->menu();
    return nullptr;
}

TEST_F(MainWindowTest, FixedWindowOfTheRightSize)
{
    TfrmTQP& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tessaro"));
    // Equal minimum and maximum sizes make the window impossible to resize. The missing maximize
    // button agrees with that.
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.width(), 511);
    // The client area is what lies below the menu bar.
    EXPECT_EQ(w.height() - w.menuBar()->sizeHint().height(), 504);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(MainWindowTest, MenusInOrder)
{
    TfrmTQP& w = open();
    QStringList bar;
    for (const QAction* action : w.menuBar()->actions())
        bar << action->text();
    EXPECT_EQ(bar, (QStringList{"File", "Options", "Tools", "Help"}));
    EXPECT_EQ(captionsOf(menuNamed(w.menuBar(), "File")),
              (QStringList{"Open Project...", "Area from file\u2026", "-", "Close"}));
    EXPECT_EQ(captionsOf(menuNamed(w.menuBar(), "Options")), (QStringList{"Options..."}));
    EXPECT_EQ(captionsOf(menuNamed(w.menuBar(), "Tools")), (QStringList{"View Image", "-", "Combine Images..."}));
    const QMenu* help = menuNamed(w.menuBar(), "Help");
    EXPECT_EQ(captionsOf(help), (QStringList{"Tessaro Help", "Tessaro on the web", "-", "About Tessaro..."}));
    // The second Help entry, "Tessaro on the web", is itself a menu, and Technical Support is its
    // only item.
    EXPECT_EQ(captionsOf(help->actions().at(1)->menu()), (QStringList{"Technical Support"}));
}

TEST_F(MainWindowTest, ControlsHoldTheirDesignValues)
{
    TfrmTQP& w = open();
    // The casts give the braced list a single element type, so the loop runs over all four
    // coordinate fields whatever class each one is declared as.
    for (QLineEdit* coordinate : {static_cast<QLineEdit*>(w.Edit3), static_cast<QLineEdit*>(w.Edit1),
                                  static_cast<QLineEdit*>(w.Edit2), static_cast<QLineEdit*>(w.Edit4)})
        EXPECT_TRUE(coordinate->text().isEmpty());
    EXPECT_TRUE(w.Edit5->text().isEmpty());
    // The count field is filled only by a job, so the user can neither focus it nor type into it.
    EXPECT_FALSE(w.Edit5->isEnabled());
    EXPECT_TRUE(w.Edit5->isReadOnly());
    EXPECT_TRUE(w.Edit6->isEnabled());
    EXPECT_EQ(w.UpDown1->minimum(), 1);
    EXPECT_EQ(w.UpDown1->maximum(), 20);
    EXPECT_EQ(w.UpDown1->step(), 1);
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Download"));
    EXPECT_EQ(w.Button2->text(), QStringLiteral("Open Project..."));
    EXPECT_EQ(w.Button3->text(), QStringLiteral("..."));
    EXPECT_EQ(w.SpeedButton1->text(), QStringLiteral("Sel Area"));
    EXPECT_EQ(w.SpeedButton1->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(w.Memo1->isReadOnly());
    // Holds one width for each status panel, indexed 0 to 4. The loop below reads widths[panel] up
    // to kStatusPanelCount.
    const int widths[] = {50, 135, 85, 85, 50};
    for (int panel = 0; panel < TfrmTQP::kStatusPanelCount; ++panel) {
        EXPECT_EQ(w.statusPanel(panel)->width(), widths[panel]) << "panel " << panel;
        EXPECT_TRUE(w.statusPanel(panel)->text().isEmpty());
    }
}

TEST_F(MainWindowTest, LabelsNameTheirFields)
{
    TfrmTQP& w = open();
    const std::map<QString, QWidget*> expected = {
        {"Project Name", w.Edit7},     {"Top Latitude", w.Edit3},    {"Bottom Latitude", w.Edit1},
        {"Left Longitude", w.Edit2},   {"Right Longitude", w.Edit4}, {"Downloaded Pic", w.Edit5},
        {"Zoom scale(1-20)", w.Edit6}, {"Path to Save", w.Edit8},    {"Log Information", w.Memo1},
    };
    std::map<QString, QWidget*> found;
    // Only labels with a buddy are collected, keyed by their text. Two buddied labels with the
    // same text would keep only the last one, and the map comparison would then fail.
    for (const QLabel* label : w.findChildren<QLabel*>())
        if (label->buddy()) found[label->text()] = label->buddy();
    EXPECT_EQ(found, expected);
}

TEST_F(MainWindowTest, DownloadHasTheFocusAtStartAndTabFollowsTheOrder)
{
    TfrmTQP& w = openActive();
    EXPECT_EQ(QApplication::focusWidget(), w.Button1);
    // Tab order starts from Download and comes back to it after eleven presses, so the cycle is
    // closed.
    const QWidget* expected[] = {w.Memo1, w.Edit7, w.Edit3,   w.Edit1,   w.Edit2,  w.Edit4,
                                 w.Edit6, w.Edit8, w.Button3, w.Button2, w.Button1};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, SpinnerWritesItsPositionIntoTheZoomField)
{
    TfrmTQP& w = open();
    // With a step of 1, a single up click reaching 14 shows that the spinner starts at 13.
    QTest::mouseClick(w.UpDown1->upButton(), Qt::LeftButton);
    EXPECT_EQ(w.Edit6->text(), QStringLiteral("14"));
    // A typed zoom level is where the next click starts from.
    w.Edit6->setText(QStringLiteral("5"));
    QTest::mouseClick(w.UpDown1->downButton(), Qt::LeftButton);
    EXPECT_EQ(w.Edit6->text(), QStringLiteral("4"));
    w.Edit6->setText(QStringLiteral("20"));
    // At the maximum of 20, an up click leaves the field unchanged.
    QTest::mouseClick(w.UpDown1->upButton(), Qt::LeftButton);
    EXPECT_EQ(w.Edit6->text(), QStringLiteral("20"));
}

TEST_F(MainWindowTest, FolderChooser)
{
    TfrmTQP& w = open();
    dialogs.folderAnswers.push_back(QStringLiteral("/data/maps"));
    // Only one folder answer is queued, so the second click finds none and counts as a cancel.
    QTest::mouseClick(w.Button3, Qt::LeftButton);
    EXPECT_EQ(w.Edit8->text(), QStringLiteral("/data/maps"));

    // Cancelled: the field is emptied.
    QTest::mouseClick(w.Button3, Qt::LeftButton);
    EXPECT_TRUE(w.Edit8->text().isEmpty());
    EXPECT_EQ(dialogs.folderTitles, (std::vector<QString>{"Select Path to Save", "Select Path to Save"}));
    // Opened where the save folder lies, never at the working folder.
    EXPECT_EQ(dialogs.folderStarts.front(), QDir::homePath());
    // The first chooser opened at the home folder while the field was empty. The second opened at
    // "/data", the parent of the folder chosen the first time.
    EXPECT_EQ(dialogs.folderStarts.back(), QStringLiteral("/data"));
}

TEST_F(MainWindowTest, CompanionProgramsAndHelpFromTheProgramFolder)
{
    TfrmTQP& w = open();
    w.ViewImage1->trigger();
    w.CombineImages1->trigger();
    w.TessaroHelp1->trigger();
    // The companion programs and the help page are all resolved inside the program's folder. No
    // message box appears, so none of the three commands reported an error.
    EXPECT_EQ(shell.programs, (std::vector<QString>{folder() + "/glimpr", folder() + "/stitchr"}));
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl::fromLocalFile(folder() + "/tessaro.html")});
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindowTest, TechnicalSupportOpensTheBundledSupportPage)
{
    // Once a "site" folder exists beside the program, Technical Support opens that folder's
    // index.html as a local file.
    std::filesystem::create_directory(sandbox.file("site"));
    open().echnicalSupport1->trigger();
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl::fromLocalFile(folder() + "/site/index.html")});
}

TEST_F(MainWindowTest, TechnicalSupportOpensTheConfiguredSite)
{
    // There at start-up, so that the window keeps its options beside the
    // program; the site is set later.
    WriteFileBytes(optionsFile(), "[Main]\r\n");
    TfrmTQP& w = open();
    // Read each time it is used, not at start-up.
    WriteFileBytes(optionsFile(), "[Main]\r\nsite=http://127.0.0.1:8123/\r\n");
    w.echnicalSupport1->trigger();
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl("http://127.0.0.1:8123")});
}

TEST_F(MainWindowTest, CloseEndsTheWindowWhenNoJobRuns)
{
    TfrmTQP& w = openActive();
    w.Close1->trigger();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, WorkerLinesArriveAsOneBatchAfterTheJobsOwn)
{
    TfrmTQP& w = open();
    DownloadWindow& face = w;
    face.addLogLine("Begin");
    // The batch lands directly after the single line, with one newline between each line and no
    // blank lines.
    face.addLogLines({"Success download ....a", "Success download ....b"});
    EXPECT_EQ(w.Memo1->toPlainText(), QStringLiteral("Begin\nSuccess download ....a\nSuccess download ....b"));
}

TEST_F(MainWindowTest, MemoKeepsOnlyTheNewestTenThousandLines)
{
    TfrmTQP& w = open();
    DownloadWindow& face = w;
    std::vector<std::string> batch;
    for (int i = 1; i <= 10005; ++i)
        batch.push_back("line " + std::to_string(i));
    face.addLogLines(batch);
    face.addLogLine("last");
    EXPECT_EQ(w.Memo1->document()->blockCount(), 10000);
    EXPECT_EQ(w.Memo1->document()->firstBlock().text(), QStringLiteral("line 7"));
    EXPECT_EQ(w.Memo1->document()->lastBlock().text(), QStringLiteral("last"));
}

TEST_F(MainWindowTest, ProgressShowsInTheTitleAndBesidePanelsOneToThree)
{
    TfrmTQP& w = openActive();
    DownloadWindow& face = w;
    JobProgress progress;
    progress.running = true;
    // 720 of 1600 is 45 %, which should appear in the title. The 2.4 seconds left should show
    // truncated as "2s".
    progress.estimate = "About 1,600 tiles (40 \u00d7 40)";
    progress.done = 720;
    progress.estimated = 1600;
    progress.tilesPerSecond = 360;
    progress.secondsLeft = 2.4;
    // Panel 1's geometry is taken before the bar and text appear, to prove that showing them does
    // not push the panel.
    const QRect panel1 = w.statusPanel(1)->geometry();
    face.showProgress(progress);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Tessaro \u2013 45 %"));
    EXPECT_EQ(w.EstimateLabel1->text(), QString::fromUtf8("About 1,600 tiles (40 \u00d7 40)"));
    EXPECT_TRUE(w.ProgressBar1->isVisibleTo(&w));
    EXPECT_EQ(w.ProgressText1->text(), QStringLiteral("720/1600 360/s 2s"));
    // Runs pending layout so that the geometries compared below are the ones actually shown.
    LetQtWork();
    EXPECT_EQ(w.statusPanel(1)->geometry(), panel1) << "panel 1 moved";
    // Left of panel 1 and right of panel 3, all on the status bar.
    EXPECT_LE(w.ProgressBar1->geometry().right(), w.statusPanel(1)->geometry().left());
    EXPECT_GE(w.ProgressText1->geometry().left(), w.statusPanel(3)->geometry().right());
    EXPECT_LE(w.ProgressText1->geometry().right(), w.StatusBar1->width());

    // Figures of a job of millions of tiles still fit.
    progress.done = 1234567;
    progress.estimated = 11000000;
    progress.tilesPerSecond = 650;
    progress.secondsLeft = 16920;
    face.showProgress(progress);
    EXPECT_EQ(w.ProgressText1->text(), QStringLiteral("1.2M/11M 650/s 4h42m"));
    EXPECT_EQ(w.ProgressText1->toolTip(),
              QStringLiteral("1234567 of 11000000 tiles, 650.0 tiles a second, 4:42:00 left"));
    LetQtWork();
    // The figures fit in what the window shows of the label.
    const int shown =
        std::min(w.ProgressText1->contentsRect().width(),
                 w.StatusBar1->width() - w.ProgressText1->geometry().left() - 2 * w.ProgressText1->frameWidth());
    EXPECT_LE(w.ProgressText1->fontMetrics().horizontalAdvance(w.ProgressText1->text()), shown);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Tessaro \u2013 11 %"));

    // A stopped job's progress puts back the plain title, hides the bar and empties the estimate
    // label.
    progress.running = false;
    face.showProgress(progress);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tessaro"));
    EXPECT_FALSE(w.ProgressBar1->isVisibleTo(&w));
    EXPECT_TRUE(w.EstimateLabel1->text().isEmpty());
}

TEST_F(MainWindowTest, StatusPanelsAndMessagesThroughTheJobsFace)
{
    TfrmTQP& w = open();
    DownloadWindow& face = w;
    // These calls go through the job's DownloadWindow face rather than touching the widgets
    // directly. Plain messages are recorded as titled boxes, while warnings are recorded as
    // WarningDialog entries.
    face.setStatusPanelText(1, "Total thread:3");
    face.setButtonCaption("&Stop");
    face.showMessage("All images has been downloaded!", "Infomation");
    face.showWarning("Cannot create directory");
    EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("Total thread:3"));
    EXPECT_EQ(w.Button1->text(), QStringLiteral("&Stop"));
    EXPECT_EQ(messages.shown, (std::vector<Shown>{Box("Infomation", "All images has been downloaded!"),
                                                  WarningDialog("Cannot create directory")}));
}

} // namespace
} // namespace tessaro::test
