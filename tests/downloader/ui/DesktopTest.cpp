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
#include <QStandardPaths>
#include <QTextBrowser>

#include <filesystem>
#include <ostream>

namespace tessaro::test {
namespace {

const std::string kManual = "<html><head><title>Tessaro Help</title></head>"
                            "<body><h1>Marking an area</h1><p>Drag with Shift held.</p></body></html>";

TEST_F(MainWindowTest, HelpWhenTheLauncherFailsOpensTheManualInAWindowOfItsOwn)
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

// A desktop that names no web browser (a minimal or server install with
// xdg-utils): the desktop is never asked, since its launcher would start and
// then fail where the program cannot see it. Local pages open in a window of
// the program's own; an address on the web is shown in a box.
struct NoBrowserCase {
    const char* what;
    const char* site;             // the options file's `site`, "" for the bundled one
    bool help;                    // Help > Tessaro Help, else Technical Support
    const char* page;             // the local page shown, relative to the program folder
    const char* title;            // of its window
    const char* boxFor = nullptr; // or the address shown in the box
};

void PrintTo(const NoBrowserCase& page, std::ostream* out)
{
    *out << page.what;
}

class NoBrowserTest : public MainWindowTest, public ::testing::WithParamInterface<NoBrowserCase> {};

TEST_P(NoBrowserTest, PagesOpenWithoutAskingTheDesktop)
{
    const NoBrowserCase& page = GetParam();
    WriteFileBytes(sandbox.file("tessaro.html"), kManual);
    std::filesystem::create_directories(sandbox.file("site"));
    WriteFileBytes(sandbox.file("site/index.html"),
                   "<html><head><title>Tessaro support</title></head><body><p>Write to us.</p></body></html>");
    if (*page.site) WriteFileBytes(optionsFile(), std::string("[Main]\r\nsite=") + page.site + "\r\n");
    shell.browser = false;
    TfrmTQP& w = open();

    (page.help ? w.TessaroHelp1 : w.echnicalSupport1)->trigger();

    EXPECT_TRUE(shell.urls.empty());
    const QList<HelpWindow*> windows = w.findChildren<HelpWindow*>();
    if (page.boxFor) {
        EXPECT_TRUE(windows.isEmpty());
        EXPECT_EQ(messages.shown, std::vector<Shown>{Box(QStringLiteral("Tessaro"), NoBrowserText(QUrl(page.boxFor)))});
        return;
    }
    ASSERT_EQ(windows.size(), 1);
    EXPECT_TRUE(windows[0]->isVisible());
    EXPECT_EQ(windows[0]->page(), folder() + "/" + page.page);
    EXPECT_EQ(windows[0]->windowTitle(), QString::fromUtf8(page.title));
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Pages, NoBrowserTest,
                         ::testing::Values(NoBrowserCase{"the manual", "", true, "tessaro.html", "Tessaro Help"},
                                           NoBrowserCase{"the bundled support page", "", false, "site/index.html",
                                                         "Tessaro support"},
                                           NoBrowserCase{"a support site on the web", "http://127.0.0.1:8123/", false,
                                                         "", "", "http://127.0.0.1:8123"}));

TEST_F(MainWindowTest, SupportPageWithoutABrowserSaysWhenItIsMissing)
{
    const std::string site = sandbox.file("no-site");
    WriteFileBytes(optionsFile(),
                   "[Main]\r\nsite=" + QUrl::fromLocalFile(QString::fromStdString(site)).toString().toStdString() +
                       "\r\n");
    shell.browser = false;
    TfrmTQP& w = open();
    w.echnicalSupport1->trigger();
    const QList<HelpWindow*> windows = w.findChildren<HelpWindow*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0]->windowTitle(), QStringLiteral("Technical Support"));
    EXPECT_EQ(windows[0]->browser()->toPlainText(),
              QStringLiteral("The page was not found: ") + QString::fromStdString(site));
}

// A desktop with xdg-utils, as the program asks it: whatever this machine
// has installed, only the folders of the case are searched.
struct BrowserCase {
    const char* what;
    bool desktopFile; // a program that opens text/html in XDG_DATA_HOME/applications
    bool browserVariable;
    bool known;
};

void PrintTo(const BrowserCase& browser, std::ostream* out)
{
    *out << browser.what;
}

class KnowsWebBrowserTest : public ::testing::TestWithParam<BrowserCase> {};

TEST_P(KnowsWebBrowserTest, AsXdgUtilsFindIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        GTEST_SKIP() << "no xdg-mime (package xdg-utils, scripts/install-deps)";
    const BrowserCase& browser = GetParam();
    Sandbox desktop;
    for (const char* folder : {"data/applications", "config", "data-dirs", "config-dirs"})
        std::filesystem::create_directories(desktop.file(folder));
    if (browser.desktopFile)
        WriteFileBytes(desktop.file("data/applications/browser.desktop"),
                       "[Desktop Entry]\nType=Application\nName=Browser\nExec=true %u\nMimeType=text/html;\n");
    const ScopedEnvironment dataHome("XDG_DATA_HOME", desktop.file("data"));
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", desktop.file("config"));
    const ScopedEnvironment dataDirs("XDG_DATA_DIRS", desktop.file("data-dirs"));
    const ScopedEnvironment configDirs("XDG_CONFIG_DIRS", desktop.file("config-dirs"));
    const ScopedEnvironment session("XDG_CURRENT_DESKTOP", "");
    const ScopedEnvironment variable("BROWSER", browser.browserVariable ? "true" : "");

    QtShell shell;
    EXPECT_EQ(shell.knowsWebBrowser(), browser.known);
}

INSTANTIATE_TEST_SUITE_P(Desktops, KnowsWebBrowserTest,
                         ::testing::Values(BrowserCase{"xdg-utils and no browser", false, false, false},
                                           BrowserCase{"a program for text/html", true, false, true},
                                           BrowserCase{"BROWSER set", false, true, true}));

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
    ASSERT_TRUE(ModalResponder::answered(answered));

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
