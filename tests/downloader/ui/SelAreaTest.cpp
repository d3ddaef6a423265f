// "Sel Area" on the main window opens the real area-selection window over it
// and "Get Square" there fills the main window's four coordinate fields.
#include "UiTestSupport.h"

#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEngineView>

#include <filesystem>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// A stand-in for the map page: only the two elements the window reads.
const char kCornersPage[] = "<html><body><span id=\"message1\">(52.5,13.25)</span>"
                            "<span id=\"message2\">(52.25,13.75)</span></body></html>";

} // namespace

TEST_F(MainWindowTest, SelAreaGetSquareFillsTheCoordinateFields)
{
    std::filesystem::create_directory(sandbox.file("site"));
    WriteFileBytes(sandbox.file("site/selarea.html"), kCornersPage);
    TfrmTQP& w = open();
    w.Edit6->setText(QStringLiteral("13"));

    bool sawWindow = false;
    auto ran = ModalResponder::when<QDialog>([&](QDialog* dialog) {
        sawWindow = dialog->windowTitle() == QStringLiteral("Select Area");
        auto* browser = dialog->findChild<QWebEngineView*>();
        ASSERT_NE(browser, nullptr);
        QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
        if (browser->url().isEmpty() || loaded.isEmpty()) loaded.wait(20000);
        for (auto* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Get Square")) QTest::mouseClick(button, Qt::LeftButton);
    });
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);

    EXPECT_TRUE(*ran);
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(w.Edit3->text(), QStringLiteral("52.5"));
    EXPECT_EQ(w.Edit2->text(), QStringLiteral("13.25"));
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("52.25"));
    EXPECT_EQ(w.Edit4->text(), QStringLiteral("13.75"));
    EXPECT_TRUE(messages.shown.empty());
}
