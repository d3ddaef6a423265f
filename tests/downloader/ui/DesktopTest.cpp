// The downloader on a real desktop: an installed program's data and options,
// and a desktop that has no program to open the manual or a web address.
#include "UiTestSupport.h"

// Local
#include "HelpWindow.h"
#include "IniFile.h"
#include "Settings.h"
#include "TfrmOpt.h"

// Qt
#include <QAction>
#include <QTextBrowser>

#include <filesystem>
#include <ostream>

namespace tessaro::test {
namespace {

const std::string kManual = "<html><head><title>Tessaro Help</title></head>"
                            "<body><h1>Marking an area</h1><p>Drag with Shift held.</p></body></html>";

TEST_F(MainWindowTest, HelpWithoutALauncherOpensTheManualInAWindowOfItsOwn)
{
    WriteFileBytes(sandbox.file("tessaro.html"), kManual);
    shell.launcher = false;
    TfrmTQP& w = open();

    w.TessaroHelp1->trigger();

    // The desktop was asked first.
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl::fromLocalFile(folder() + "/tessaro.html")});
    HelpWindow* help = w.helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Tessaro Help"));
    EXPECT_TRUE(help->browser()->toPlainText().contains(QStringLiteral("Marking an area")))
        << help->browser()->toPlainText().toStdString();
    EXPECT_TRUE(messages.shown.empty());

    // Asked again, the same window comes back, also after it was closed.
    help->close();
    w.TessaroHelp1->trigger();
    EXPECT_EQ(w.helpWindow(), help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(w.findChildren<HelpWindow*>().size(), 1);
}

TEST_F(MainWindowTest, HelpWithALauncherLeavesTheManualToTheDesktop)
{
    WriteFileBytes(sandbox.file("tessaro.html"), kManual);
    TfrmTQP& w = open();
    w.TessaroHelp1->trigger();
    EXPECT_EQ(shell.urls.size(), 1u);
    EXPECT_EQ(w.helpWindow(), nullptr);
}

TEST_F(MainWindowTest, HelpWindowSaysWhenTheManualIsMissing)
{
    shell.launcher = false;
    TfrmTQP& w = open();
    w.TessaroHelp1->trigger();
    ASSERT_NE(w.helpWindow(), nullptr);
    EXPECT_EQ(w.helpWindow()->browser()->toPlainText(),
              QStringLiteral("The manual was not found: ") + folder() + QStringLiteral("/tessaro.html"));
}

TEST_F(MainWindowTest, TechnicalSupportWithoutABrowserShowsTheAddress)
{
    WriteFileBytes(optionsFile(), "[Main]\r\nsite=http://127.0.0.1:8123/\r\n");
    shell.launcher = false;
    TfrmTQP& w = open();
    w.echnicalSupport1->trigger();
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl("http://127.0.0.1:8123")});
    EXPECT_EQ(messages.shown,
              std::vector<Shown>{Box(QStringLiteral("Tessaro"), NoBrowserText(QUrl("http://127.0.0.1:8123")))});
}

// The program as installed: <prefix>/bin/tessaro, its data in
// <prefix>/share/tessaro/, nothing beside it.
TEST_F(MainWindowTest, AnInstalledProgramFindsItsManualAndSiteUnderShare)
{
    const std::string bin = sandbox.file("usr/bin");
    const std::string share = sandbox.file("usr/share/tessaro");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(share + "/site");
    WriteFileBytes(share + "/tessaro.html", kManual);
    window = std::make_unique<TfrmTQP>(QString::fromStdString(bin), WindowServices{messages, dialogs, shell});

    window->TessaroHelp1->trigger();
    window->echnicalSupport1->trigger();

    EXPECT_EQ(shell.urls, (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(share + "/tessaro.html")),
                                             QUrl::fromLocalFile(QString::fromStdString(share + "/site/index.html"))}));
    // Its options are the user's, the program folder is not written.
    EXPECT_EQ(window->optionsFile(), configOptionsFile());
}

struct OptionsPlace {
    const char* what;
    bool besideTheProgram; // a Tessaro.ini lies beside the program at start-up
};

void PrintTo(const OptionsPlace& place, std::ostream* out)
{
    *out << place.what;
}

class OptionsPlaceTest : public MainWindowTest, public ::testing::WithParamInterface<OptionsPlace> {};

TEST_P(OptionsPlaceTest, OkWritesTheOptionsWhereTheWindowReadsThem)
{
    const bool beside = GetParam().besideTheProgram;
    if (beside) WriteFileBytes(optionsFile(), "[Main]\r\nscale=9\r\n");
    const std::string used = beside ? optionsFile() : configOptionsFile();
    const std::string unused = beside ? configOptionsFile() : optionsFile();
    TfrmTQP& w = open();
    EXPECT_EQ(w.optionsFile(), used);

    const QString saveFolder = QString::fromStdString(sandbox.file("projects"));
    auto answered = ModalResponder::when<TfrmOpt>([&](TfrmOpt* dialog) {
        dialog->Edit1->setText(QStringLiteral("Alps"));
        dialog->Edit3->setText(saveFolder);
        QTest::mouseClick(dialog->Button2, Qt::LeftButton);
    });
    w.SetDownloadDirectory1->trigger();
    ASSERT_TRUE(*answered);

    EXPECT_EQ(IniFile(used).readString("Main", "prjname", "<missing>"), "Alps.tqp");
    EXPECT_EQ(IniFile(used).readString("Main", "psav", "<missing>"), saveFolder.toStdString());
    EXPECT_FALSE(FileExists(unused));
    EXPECT_EQ(w.Edit7->text(), QStringLiteral("Alps.tqp"));

    // The next start reads them from the same place.
    w.close();
    window.reset();
    EXPECT_EQ(open().Edit7->text(), QStringLiteral("Alps.tqp"));
}

INSTANTIATE_TEST_SUITE_P(Places, OptionsPlaceTest,
                         ::testing::Values(OptionsPlace{"beside the program (build tree, portable copy)", true},
                                           OptionsPlace{"the user's configuration folder, made on Ok", false}));

} // namespace
} // namespace tessaro::test
