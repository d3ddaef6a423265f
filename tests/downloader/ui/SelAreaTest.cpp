// "Sel Area" on the main window opens the real area-selection window over it
// and "Get Square" there fills the main window's four coordinate fields.
#include "UiTestSupport.h"

#include "TileServerProcess.h"
#include "TileSource.h"
#include "WebTestHelpers.h"

#include <QDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include <QWebEngineView>

#include <filesystem>
#include <optional>
#include <set>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// A stand-in for the map page: only the two elements the window reads.
const char kCornersPage[] = "<html><body><span id=\"message1\">(52.5,13.25)</span>"
                            "<span id=\"message2\">(52.25,13.75)</span></body></html>";

// Presses "Get Square" once the window's page has loaded.
void PressGetSquareOnceLoaded(QDialog* dialog)
{
    auto* browser = dialog->findChild<QWebEngineView*>();
    ASSERT_NE(browser, nullptr);
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    if (browser->url().isEmpty() || loaded.isEmpty()) loaded.wait(20000);
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Get Square")) QTest::mouseClick(button, Qt::LeftButton);
}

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
        PressGetSquareOnceLoaded(dialog);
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

// A polygon drawn on the map: "Get Square" hands it to the main window,
// whose fields then hold its bounding box; a rectangle marked on the map
// later makes the area that rectangle again.
TEST_F(MainWindowTest, SelAreaGetSquareHandsADrawnPolygonToTheMainWindow)
{
    std::filesystem::create_directory(sandbox.file("site"));
    WriteFileBytes(sandbox.file("site/selarea.html"),
                   "<html><body><span id=\"message1\">(47.5,11.25)</span><span id=\"message2\">(47.25,11.75)</span>"
                   "<div id=\"shape\" hidden>[[11.25,47.5],[11.75,47.375],[11.5,47.25]]</div></body></html>");
    TfrmTQP& w = open();
    auto ran = ModalResponder::when<QDialog>(PressGetSquareOnceLoaded);
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(*ran);
    const std::optional<AreaShape> shape = w.areaShape();
    ASSERT_TRUE(shape);
    ASSERT_EQ(shape->polygons.size(), 1u);
    const GeoRing& ring = shape->polygons[0].outer;
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_DOUBLE_EQ(ring[1].longitude, 11.75);
    EXPECT_DOUBLE_EQ(ring[1].latitude, 47.375);
    EXPECT_EQ(w.Edit3->text(), QStringLiteral("47.5"));
    EXPECT_EQ(w.Edit2->text(), QStringLiteral("11.25"));
    EXPECT_EQ(w.Edit1->text(), QStringLiteral("47.25"));
    EXPECT_EQ(w.Edit4->text(), QStringLiteral("11.75"));

    WriteFileBytes(sandbox.file("site/selarea.html"), kCornersPage);
    ran = ModalResponder::when<QDialog>(PressGetSquareOnceLoaded);
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    ASSERT_TRUE(*ran);
    EXPECT_FALSE(w.areaShape());
    EXPECT_EQ(w.Edit3->text(), QStringLiteral("52.5"));
    EXPECT_TRUE(messages.shown.empty());
}

// The map draws the tiles a download would fetch: the tile source's template
// with its sub-domains, expanded by the page as the downloader expands it.
TEST_F(MainWindowTest, SelAreaDrawsItsMapFromTheTileSourceTemplate)
{
    TileServerProcess server;
    const std::string urlTemplate = server.host() + "/{s}/xyz/{z}/{x}/{y}.jpg";
    WriteFileBytes(optionsFile(), "[Main]\r\nsite=file://" + BinDir() +
                                      "/site\r\ntilehost=http://127.0.0.1:9\r\ntileurl=" + urlTemplate +
                                      "\r\nsubdomains=a, b ,c\r\n");
    TfrmTQP& w = open();

    QStringList sources;
    auto ran = ModalResponder::when<QDialog>([&](QDialog* dialog) {
        auto* browser = dialog->findChild<QWebEngineView*>();
        ASSERT_NE(browser, nullptr);
        // The first view shows the world at zoom 2: more tiles than
        // sub-domains. A tile shows once the service has answered it.
        const QString tileAddresses =
            QStringLiteral("typeof window.selarea !== 'object' ? [] : "
                           "Array.prototype.map.call(document.querySelectorAll('img.leaflet-tile-loaded'), "
                           "function (img) { return img.src; })");
        WaitUntil(
            [&] {
                sources = RunScript(browser, tileAddresses).toStringList();
                return sources.size() >= 6;
            },
            kWebWait, LetQtWork);
        dialog->close();
    });
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);

    ASSERT_TRUE(*ran);
    ASSERT_GE(sources.size(), 6) << "tiles shown on the map";
    // Each address is the one the downloader makes for the tile it names.
    const TileUrlTemplate tiles(urlTemplate, "a, b ,c", "http://127.0.0.1:9");
    const QRegularExpression form(QStringLiteral("^") +
                                  QRegularExpression::escape(QString::fromStdString(server.host())) +
                                  QStringLiteral("/([abc])/xyz/(\\d+)/(\\d+)/(\\d+)\\.jpg$"));
    std::set<QString> subdomains;
    for (const QString& source : sources) {
        const QRegularExpressionMatch match = form.match(source);
        ASSERT_TRUE(match.hasMatch()) << source.toStdString();
        const int zoom = match.captured(2).toInt();
        const TileIndex tile{match.captured(3).toLongLong(), match.captured(4).toLongLong()};
        EXPECT_EQ(source.toStdString(), tiles.url(zoom, tile));
        subdomains.insert(match.captured(1));
    }
    EXPECT_EQ(subdomains.size(), 3u);
    // Nothing was asked in another form.
    for (const RequestRecord& request : server.requests())
        EXPECT_TRUE(form.match(QString::fromStdString(server.host() + request.target)).hasMatch()) << request.target;
}
