// The about box.
#include "UiTestSupport.h"

// Local
#include "HelpWindow.h"
#include "Sandbox.h"
#include "Tfrmabout.h"

// Qt
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>

namespace tessaro::test {
namespace {

// The site address given to the constructor is what Label5 must contain, and the window title,
// label texts and version come from the box alone.
TEST(AboutBoxTest, ShowsNameVersionAndSite)
{
    RecordingShell shell;
    RecordingMessages messages;
    Tfrmabout box(QStringLiteral("http://127.0.0.1:8123"), shell, messages);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Tessaro"));
    EXPECT_EQ(box.Label1->text(), QStringLiteral("Tessaro  Application, Version"));
    EXPECT_EQ(box.Label6->text(), QStringLiteral("1.2.5.0"));
    EXPECT_TRUE(box.Label5->text().contains(QStringLiteral("http://127.0.0.1:8123")));
    EXPECT_EQ(box.Button2->text(), QStringLiteral("Close"));
    // Equal minimum and maximum sizes mean the box cannot be resized.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());
}

TEST(AboutBoxTest, VersionNumbersWithoutLeadingZeros)
{
    EXPECT_EQ(VersionText({2, 0, 13, 7}), QStringLiteral("2.0.13.7"));
}

TEST(AboutBoxTest, CloseHasTheFirstFocusAndEscDoesNotClose)
{
    RecordingShell shell;
    RecordingMessages messages;
    Tfrmabout box(QStringLiteral("http://127.0.0.1:8123"), shell, messages);
    box.show();
    box.activateWindow();
    // The focus widget is only checked once the window is active, because before that
    // QApplication::focusWidget() need not point into the box.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(QApplication::focusWidget(), box.Button2);
    QTest::keyClick(&box, Qt::Key_Escape);
    // Letting queued events run first means a close that Escape only posts would still be caught
    // by the visibility check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.isVisible());
    QTest::mouseClick(box.Button2, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

TEST(AboutBoxTest, LinkOpensTheSite)
{
    RecordingShell shell;
    RecordingMessages messages;
    Tfrmabout box(QStringLiteral("http://127.0.0.1:8123"), shell, messages);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // The click goes 8 pixels in from the left edge at half the label's height, on the start of
    // its text rather than the widget's centre.
    QTest::mouseClick(box.Label5, Qt::LeftButton, {}, QPoint(8, box.Label5->height() / 2));
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl("http://127.0.0.1:8123")});
    // A link that opens leaves the message list empty, because no box goes with a successful
    // launch.
    EXPECT_TRUE(messages.shown.empty());
}

TEST(AboutBoxTest, LinkWithoutABrowserShowsTheAddressInstead)
{
    RecordingShell shell;
    // With launcher false the open request fails, yet the address is still recorded as asked for.
    shell.launcher = false;
    RecordingMessages messages;
    Tfrmabout box(QStringLiteral("http://127.0.0.1:8123"), shell, messages);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.Label5, Qt::LeftButton, {}, QPoint(8, box.Label5->height() / 2));
    EXPECT_EQ(shell.urls, std::vector<QUrl>{QUrl("http://127.0.0.1:8123")});
    ASSERT_EQ(messages.shown.size(), 1u);
    // The second check makes sure the address really appears in the text, not just that the text
    // equals whatever NoBrowserText returns.
    EXPECT_EQ(messages.shown[0], Box(QStringLiteral("Tessaro"), NoBrowserText(QUrl("http://127.0.0.1:8123"))));
    EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("http://127.0.0.1:8123")));
}

TEST_F(MainWindowTest, AboutCommandShowsTheBoxModally)
{
    // The options file is written before open(), so the window reads the site at start-up.
    WriteFileBytes(optionsFile(), "[Main]\r\nsite=http://127.0.0.1:8123\r\n");
    TfrmTQP& w = open();
    QString version;
    // The box is shown modally, so trigger() blocks. This handler runs inside that modal loop,
    // copies the version out and clicks Close so the loop ends.
    auto answered = ModalResponder::when<Tfrmabout>([&](Tfrmabout* box) {
        version = box->Label6->text();
        QTest::mouseClick(box->Button2, Qt::LeftButton);
    });
    w.About2->trigger();
    EXPECT_TRUE(ModalResponder::answered(answered));
    EXPECT_EQ(version, QStringLiteral("1.2.5.0"));
}

TEST(AboutBoxTest, LinkWithoutAWebBrowserShowsTheBundledSiteInAWindowOfTheBox)
{
    Sandbox site;
    WriteFileBytes(site.file("index.html"),
                   "<html><head><title>Tessaro support</title></head><body><p>Write to us.</p></body></html>");
    RecordingShell shell;
    // browser false differs from launcher false: no web browser is known at all, so the desktop is
    // never asked and shell.urls stays empty.
    shell.browser = false;
    RecordingMessages messages;
    // The site is a file: URL of the sandbox folder, and the page expected for it is that folder's
    // index.html.
    Tfrmabout box(QUrl::fromLocalFile(QString::fromStdString(site.path())).toString(), shell, messages);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.Label5, Qt::LeftButton, {}, QPoint(8, box.Label5->height() / 2));
    EXPECT_TRUE(shell.urls.empty());
    EXPECT_TRUE(messages.shown.empty());
    // The window is looked up by its page, and its title proves the HTML was loaded, since the
    // title comes from the page's own title element.
    HelpWindow* page = OwnWindowOfPage(&box, QUrl::fromLocalFile(QString::fromStdString(site.file("index.html"))));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Tessaro support"));
}

} // namespace
} // namespace tessaro::test
