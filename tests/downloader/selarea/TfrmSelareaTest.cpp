/*
 * Tests the area-selection dialog TfrmSelarea against page files written into a sandbox. Each test
 * writes an options file naming a site folder and a tile host, builds the dialog over four line
 * edits that stand in for the main window's coordinate fields, shows it and waits for its web view
 * to load. It then presses "Get Square" and checks the fields. Signal spies on loadStarted and
 * loadFinished, made in makeWindow before the window is shown, count every load. A missing span,
 * an unreachable site or a page still loading must close the dialog and leave the fields' starting
 * texts.
 */
#include "TfrmSelarea.h"

#include "Sandbox.h"
#include "WebTestHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

using namespace tessaro;
using tessaro::test::kWebWait;
using tessaro::test::LetQtWork;
using tessaro::test::RunScript;
using tessaro::test::Sandbox;
using tessaro::test::WaitUntil;
using tessaro::test::WriteFileBytes;

namespace {

// Both corner spans are present. GetSquare shows how the texts are split: "(10.5, 20.5)" gives top
// "10.5" and left " 20.5", so the parentheses go and the space after the comma stays.
constexpr char kBothCornersPage[] = "<!DOCTYPE html><html><body>"
                                    "<p>Top,left: <span id=\"message1\">(10.5, 20.5)</span></p>"
                                    "<p>Down,Right: <span id=\"message2\">(9.5, 21.5)</span></p>"
                                    "</body></html>";

// Stands in for the main window: four coordinate fields holding old texts.
class SelareaWindowTest : public ::testing::Test {
protected:
    SelareaWindowTest()
    {
        // These starting texts are what expectFieldsUnchanged checks. mainWindow_ is their parent,
        // so it owns them and the raw pointers stay valid for the whole fixture.
        top_ = new QLineEdit(QStringLiteral("50"), &mainWindow_);
        left_ = new QLineEdit(QStringLiteral("8"), &mainWindow_);
        bottom_ = new QLineEdit(QStringLiteral("49"), &mainWindow_);
        right_ = new QLineEdit(QStringLiteral("9"), &mainWindow_);
    }

    // Brace order is top, left, bottom, right. The tests show the first span filling top and left
    // and the second filling bottom and right.
    CoordinateFields fields() const { return CoordinateFields{top_, left_, bottom_, right_}; }

    // The options file names `site` and `tilehost`; the site holds `page`
    // as selarea.html.
    void useSite(const std::string& site, const std::string& tileHost = "http://127.0.0.1:9")
    {
        // The file is rewritten on each call, so a second useSite replaces the tile host set by
        // usePage, as LoadsTheSitePageAndHandsItTheTileHost does.
        WriteFileBytes(box_.file("Tessaro.ini"),
                       "[Main]\r\nscale=13\r\nsite=" + site + "\r\ntilehost=" + tileHost + "\r\n");
    }
    void usePage(const std::string& page)
    {
        // The site folder is made before the page is written into it.
        std::filesystem::create_directories(box_.file("site"));
        WriteFileBytes(box_.file("site/selarea.html"), page);
        useSite(siteAddress());
    }
    // A file URL of the site folder. LoadsTheSitePageAndHandsItTheTileHost expects the dialog to
    // add "/selarea.html" to it.
    std::string siteAddress() const { return "file://" + box_.file("site"); }

    std::unique_ptr<TfrmSelarea> makeWindow()
    {
        auto window = std::make_unique<TfrmSelarea>(fields(), box_.file("Tessaro.ini"), box_.path(), &mainWindow_);
        // The spies watch the first web view found in the dialog. Each makeWindow call replaces
        // the previous spies.
        loads_ = std::make_unique<QSignalSpy>(browserOf(*window), &QWebEngineView::loadFinished);
        starts_ = std::make_unique<QSignalSpy>(browserOf(*window), &QWebEngineView::loadStarted);
        return window;
    }

    static QWebEngineView* browserOf(QWidget& window) { return window.findChild<QWebEngineView*>(); }

    static QPushButton* getSquareButton(QWidget& window)
    {
        // The button is found by its caption. nullptr comes back when no button has that text.
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Get Square")) return button;
        }
        return nullptr;
    }

    static QWidget* nextTabStop(QWidget* widget)
    {
        QWidget* next = widget->nextInFocusChain();
        // Widgets without Tab focus, such as the browser, are skipped. If the chain wraps back to
        // the start, the widget itself is returned.
        while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    }

    static void showAndActivate(QWidget& window)
    {
        window.show();
        window.activateWindow();
    }

    bool waitForLoad(int count = 1)
    {
        // Waits for the count-th loadFinished, then requires its success argument. The && skips
        // the index when the wait timed out, so an empty spy is never read. With count 2 it checks
        // the second load.
        return WaitUntil([&] { return loads_->count() >= count; }, kWebWait, LetQtWork) &&
               loads_->at(count - 1).at(0).toBool();
    }

    void expectFieldsUnchanged() const
    {
        EXPECT_EQ(top_->text(), QStringLiteral("50"));
        EXPECT_EQ(left_->text(), QStringLiteral("8"));
        EXPECT_EQ(bottom_->text(), QStringLiteral("49"));
        EXPECT_EQ(right_->text(), QStringLiteral("9"));
    }

    Sandbox box_;
    QWidget mainWindow_;
    QLineEdit* top_;
    QLineEdit* left_;
    QLineEdit* bottom_;
    QLineEdit* right_;
    std::unique_ptr<QSignalSpy> loads_;
    std::unique_ptr<QSignalSpy> starts_;
};

TEST_F(SelareaWindowTest, HasTheCaptionFixedSizeAndTopBar)
{
    usePage(kBothCornersPage);
    auto window = makeWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Select Area"));
    // Equal minimum and maximum mean the dialog cannot be resized.
    EXPECT_EQ(window->minimumSize(), QSize(765, 543));
    EXPECT_EQ(window->maximumSize(), QSize(765, 543));

    QPushButton* getSquare = getSquareButton(*window);
    ASSERT_NE(getSquare, nullptr);
    EXPECT_EQ(getSquare->size(), QSize(89, 25));
    EXPECT_FALSE(getSquare->autoDefault());

    // Each corner field is named by its label, and the focus goes
    // "Get Square", "Top,left:", "Down,Right:"; the browser is no tab stop.
    QLineEdit* topLeft = nullptr;
    QLineEdit* downRight = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // The buddy links each label to the field it names, so the fields are found through the
        // label texts.
        if (label->text() == QStringLiteral("Top,left:")) topLeft = qobject_cast<QLineEdit*>(label->buddy());
        if (label->text() == QStringLiteral("Down,Right:")) downRight = qobject_cast<QLineEdit*>(label->buddy());
    }
    ASSERT_NE(topLeft, nullptr);
    ASSERT_NE(downRight, nullptr);
    EXPECT_EQ(topLeft->width(), 217);
    EXPECT_EQ(downRight->width(), 185);
    EXPECT_EQ(nextTabStop(getSquare), topLeft);
    EXPECT_EQ(nextTabStop(topLeft), downRight);
    EXPECT_FALSE(browserOf(*window)->focusPolicy() & Qt::TabFocus);

    showAndActivate(*window);
    ASSERT_TRUE(waitForLoad());
    // 20 pixels larger than its 765 x 502 container, 2 pixels up and left.
    QWebEngineView* browser = browserOf(*window);
    // The top bar takes the 41 pixels left over (543 - 502). The browser is 785 x 522, which is
    // 765 + 20 by 502 + 20.
    EXPECT_EQ(browser->parentWidget()->geometry(), QRect(0, 41, 765, 502));
    EXPECT_EQ(browser->geometry(), QRect(-2, -2, 785, 522));
    window->close();
}

TEST_F(SelareaWindowTest, LoadsTheSitePageAndHandsItTheTileHost)
{
    usePage(kBothCornersPage);
    // The second call overrides the default tile host. The page must see it without the trailing
    // slash.
    useSite(siteAddress(), "http://127.0.0.1:8123/");
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(waitForLoad());
    QWebEngineView* browser = browserOf(*window);
    EXPECT_EQ(browser->url(), QUrl(QString::fromStdString(siteAddress() + "/selarea.html")));
    EXPECT_EQ(RunScript(browser, QStringLiteral("window.tessaroTileHost")).toString(),
              QStringLiteral("http://127.0.0.1:8123"));
    window->close();
}

TEST_F(SelareaWindowTest, LoadsThePageWhenShownWithoutBeingActivated)
{
    usePage(kBothCornersPage);
    auto window = makeWindow();
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    ASSERT_TRUE(waitForLoad());
    // One start shows that showing alone begins the load and that it is not started twice.
    EXPECT_EQ(starts_->count(), 1);
    window->close();
}

TEST_F(SelareaWindowTest, GetSquareWritesTheFourFieldsAndCloses)
{
    usePage(kBothCornersPage);
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(waitForLoad());

    QTest::mouseClick(getSquareButton(*window), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, kWebWait, LetQtWork));
    EXPECT_EQ(top_->text(), QStringLiteral("10.5"));
    EXPECT_EQ(left_->text(), QStringLiteral(" 20.5"));
    EXPECT_EQ(bottom_->text(), QStringLiteral("9.5"));
    EXPECT_EQ(right_->text(), QStringLiteral(" 21.5"));
    // The window's own fields show the texts as the page gave them.
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("(10.5, 20.5)"));
    EXPECT_EQ(window->findChild<QLineEdit*>(QStringLiteral("Edit2"))->text(), QStringLiteral("(9.5, 21.5)"));
}

TEST_F(SelareaWindowTest, EmptyCornersEmptyTheFields)
{
    // Empty spans empty all four fields, unlike the missing spans in SelareaIncompletePageTest,
    // which leave them.
    usePage("<html><body><span id=\"message1\"></span><span id=\"message2\"></span></body></html>");
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(waitForLoad());

    QTest::mouseClick(getSquareButton(*window), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, kWebWait, LetQtWork));
    EXPECT_EQ(top_->text(), QString());
    EXPECT_EQ(left_->text(), QString());
    EXPECT_EQ(bottom_->text(), QString());
    EXPECT_EQ(right_->text(), QString());
}

// Runs once per page that lacks one or both corner spans.
class SelareaIncompletePageTest : public SelareaWindowTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SelareaIncompletePageTest, GetSquareLeavesTheFieldsAndCloses)
{
    usePage(GetParam());
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(waitForLoad());

    QTest::mouseClick(getSquareButton(*window), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, kWebWait, LetQtWork));
    expectFieldsUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Pages, SelareaIncompletePageTest,
                         ::testing::Values("<html><body><p>No map here</p></body></html>",
                                           "<html><body><span id=\"message1\">(10.5, 20.5)</span></body></html>",
                                           "<html><body><span id=\"message2\">(9.5, 21.5)</span></body></html>"));

TEST_F(SelareaWindowTest, GetSquareOnAnUnreachablePageLeavesTheFields)
{
    // The folder is never created, so the load ends with success false. The test waits for any
    // load because waitForLoad would demand success.
    useSite("file://" + box_.file("no-such-site"));
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(WaitUntil([&] { return loads_->count() > 0; }, kWebWait, LetQtWork));
    EXPECT_FALSE(loads_->at(0).at(0).toBool());

    QTest::mouseClick(getSquareButton(*window), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, kWebWait, LetQtWork));
    expectFieldsUnchanged();
}

TEST_F(SelareaWindowTest, GetSquareBeforeAnyPageHasLoadedLeavesTheFields)
{
    // A server that takes the connection and never answers keeps the page
    // loading for as long as the test needs.
    QTcpServer silent;
    // Listens on a free port, which serverPort then reports. Connections are accepted but never
    // answered.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    useSite("http://127.0.0.1:" + std::to_string(silent.serverPort()));
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(WaitUntil([&] { return starts_->count() > 0; }, kWebWait, LetQtWork));

    QTest::mouseClick(getSquareButton(*window), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, kWebWait, LetQtWork));
    // No loadFinished yet, so the click came while the page was still loading.
    EXPECT_EQ(loads_->count(), 0);
    expectFieldsUnchanged();
}

TEST_F(SelareaWindowTest, TheCloseButtonChangesNothing)
{
    usePage(kBothCornersPage);
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(waitForLoad());

    // close returns true, so the close was accepted and nothing was written.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    expectFieldsUnchanged();
}

TEST_F(SelareaWindowTest, ReloadsThePageWhenActivatedAgainFromAnotherWindowOfTheProgram)
{
    usePage(kBothCornersPage);
    auto window = makeWindow();
    showAndActivate(*window);
    ASSERT_TRUE(waitForLoad());

    QWidget other;
    other.resize(100, 100);
    showAndActivate(other);
    // Waiting until the other window is active makes sure the dialog really lost activation. Still
    // one start means losing focus does not reload the page.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == &other; }, kWebWait, LetQtWork));
    EXPECT_EQ(starts_->count(), 1);

    window->activateWindow();
    // Activating again starts a second load, and waitForLoad(2) requires that second one to
    // succeed.
    ASSERT_TRUE(waitForLoad(2));
    EXPECT_EQ(starts_->count(), 2);
    window->close();
}

TEST_F(SelareaWindowTest, ShowSelectAreaWindowIsModalAndReturnsWhenItCloses)
{
    usePage(kBothCornersPage);
    bool sawModalWindow = false;
    // Runs inside the window's own event loop, as a person would act.
    QTimer::singleShot(0, [&] {
        TfrmSelarea* window = nullptr;
        WaitUntil(
            [&] {
                window = qobject_cast<TfrmSelarea*>(QApplication::activeModalWidget());
                return window != nullptr;
            },
            kWebWait, LetQtWork);
        if (!window) return;
        sawModalWindow = window->isModal() && window->parentWidget() == &mainWindow_;
        QWebEngineView* browser = browserOf(*window);
        // The click waits until the page's second span exists. Each script run is limited to one
        // second.
        WaitUntil(
            [&] {
                return RunScript(browser, QStringLiteral("document.getElementById('message2') !== null"),
                                 std::chrono::seconds(1))
                    .toBool();
            },
            kWebWait, LetQtWork);
        QTest::mouseClick(getSquareButton(*window), Qt::LeftButton);
    });
    // Should the window not be found, closing it keeps the test from hanging.
    QTimer::singleShot(kWebWait * 2, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<TfrmSelarea*>(widget)) widget->close();
        }
    });

    // Returns only once the dialog has closed, so the fields can be checked straight after.
    ShowSelectAreaWindow(&mainWindow_, fields(), box_.file("Tessaro.ini"), box_.path());
    EXPECT_TRUE(sawModalWindow);
    // Top and right stand for all four fields. Their texts match the split shown in
    // GetSquareWritesTheFourFieldsAndCloses.
    EXPECT_EQ(top_->text(), QStringLiteral("10.5"));
    EXPECT_EQ(right_->text(), QStringLiteral(" 21.5"));
}

} // namespace
