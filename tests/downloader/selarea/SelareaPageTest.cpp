// The delivered map page in the real window, against the local tile service
// (tools/tileserver): its tile keys, and a rectangle marked with the mouse.
#include "CornerText.h"
#include "ReferenceTileKey.h"
#include "TfrmSelarea.h"
#include "TileLoadFailure.h"

#include "Sandbox.h"
#include "TileServerProcess.h"
#include "WebTestHelpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;
using tessaro::test::BinDir;
using tessaro::test::ClosedLoopbackPort;
using tessaro::test::kWebWait;
using tessaro::test::LetQtWork;
using tessaro::test::RunScript;
using tessaro::test::Sandbox;
using tessaro::test::TileServerProcess;
using tessaro::test::WaitUntil;
using tessaro::test::WriteFileBytes;

namespace {

struct LatLon {
    double latitude;
    double longitude;
};

struct Corner {
    QString latitudeText;
    QString longitudeText;
    double latitude;
    double longitude;
};

class SelareaPageTest : public ::testing::Test {
protected:
    SelareaPageTest()
    {
        top_ = new QLineEdit(&mainWindow_);
        left_ = new QLineEdit(&mainWindow_);
        bottom_ = new QLineEdit(&mainWindow_);
        right_ = new QLineEdit(&mainWindow_);
        useTileHost(server_.host());
    }

    // The page as delivered beside the program (or the site folder given),
    // tiles from `host`.
    void useTileHost(const std::string& host, const std::string& site = BinDir() + "/site")
    {
        WriteFileBytes(box_.file("Tessaro.ini"), "[Main]\r\nsite=file://" + site + "\r\ntilehost=" + host + "\r\n");
    }

    bool tileErrorShown() { return js(QStringLiteral("!selarea.tileError.hidden")).toBool(); }

    ~SelareaPageTest() override
    {
        if (window_) window_->close();
    }

    // Shows the window and waits until the map is up and can take the mouse.
    void openWindow()
    {
        window_ = std::make_unique<TfrmSelarea>(CoordinateFields{top_, left_, bottom_, right_},
                                                box_.file("Tessaro.ini"), box_.path(), &mainWindow_);
        browser_ = window_->findChild<QWebEngineView*>();
        QSignalSpy loads(browser_, &QWebEngineView::loadFinished);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(WaitUntil([&] { return loads.count() > 0; }, kWebWait, LetQtWork));
        ASSERT_TRUE(loads.at(0).at(0).toBool());
        ASSERT_TRUE(js("typeof window.selarea === 'object'").toBool()) << "the map script did not run";
        ASSERT_TRUE(WaitUntil([&] { return browser_->focusProxy() != nullptr; }, kWebWait, LetQtWork));
    }

    QVariant js(const QString& script) { return RunScript(browser_, script); }

    void setView(LatLon center, int zoom)
    {
        js(QStringLiteral("selarea.map.setView([%1, %2], %3, {animate: false}); true")
               .arg(center.latitude, 0, 'g', 17)
               .arg(center.longitude, 0, 'g', 17)
               .arg(zoom));
        waitForTwoFrames();
    }

    // Input that comes before the page has drawn can be lost on a busy
    // machine, as a hand cannot press on what is not shown yet.
    void waitForTwoFrames()
    {
        js(QStringLiteral("window.testFrames = 0; requestAnimationFrame(() => requestAnimationFrame(() => { "
                          "window.testFrames = 2; })); true"));
        ASSERT_TRUE(
            WaitUntil([&] { return js(QStringLiteral("window.testFrames === 2")).toBool(); }, kWebWait, LetQtWork));
    }

    LatLon center()
    {
        const QVariantList c = js(QStringLiteral("var c = selarea.map.getCenter(); [c.lat, c.lng]")).toList();
        return LatLon{c.value(0).toDouble(), c.value(1).toDouble()};
    }

    LatLon latLonAt(QPoint point)
    {
        const QVariantList c = js(QStringLiteral("var c = selarea.map.containerPointToLatLng([%1, %2]); [c.lat, c.lng]")
                                      .arg(point.x())
                                      .arg(point.y()))
                                   .toList();
        return LatLon{c.value(0).toDouble(), c.value(1).toDouble()};
    }

    // Whether the map shows the tile of this key, fetched from the service.
    bool tileShown(const std::string& key)
    {
        const QString url = QString::fromStdString(server_.host() + "/kh?v=14&t=" + key);
        return js(QStringLiteral("Array.prototype.some.call(document.querySelectorAll('img.leaflet-tile-loaded'), "
                                 "function (img) { return img.src === '%1'; })")
                      .arg(url))
            .toBool();
    }

    // Clicks the page's button of this id.
    void pressButton(const QString& id)
    {
        const QVariantList button = js(QStringLiteral("var r = document.getElementById('%1').getBoundingClientRect(); "
                                                      "[r.left + r.width / 2, r.top + r.height / 2]")
                                           .arg(id))
                                        .toList();
        ASSERT_EQ(button.size(), 2);
        QTest::mouseClick(browser_->focusProxy(), Qt::LeftButton, {},
                          QPoint(qRound(button[0].toDouble()), qRound(button[1].toDouble())));
    }

    bool pressed(const QString& id)
    {
        return js(QStringLiteral("document.getElementById('%1').getAttribute('aria-pressed')").arg(id)).toString() ==
               QStringLiteral("true");
    }

    QString shapeText() { return js(QStringLiteral("document.getElementById('shape').textContent")).toString(); }

    void clickGetSquare()
    {
        for (QPushButton* button : window_->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Get Square")) QTest::mouseClick(button, Qt::LeftButton);
    }

    QString message(int number)
    {
        return js(QStringLiteral("document.getElementById('message%1').innerHTML").arg(number)).toString();
    }

    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
    {
        pressAndMove(from, to, modifiers);
        QTest::qWait(15);
        QTest::mouseRelease(browser_->focusProxy(), Qt::LeftButton, modifiers, to);
    }

    // The first half of a drag: the button stays down at `to`.
    void pressAndMove(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
    {
        QWidget* input = browser_->focusProxy();
        QTest::mousePress(input, Qt::LeftButton, modifiers, from);
        for (int step = 1; step <= 6; ++step) {
            QTest::qWait(15);
            QTest::mouseMove(input, from + (to - from) * step / 6);
        }
    }

    // A corner text as the page writes it: "(" latitude "," longitude ")",
    // plain decimals with ".".
    static Corner parseCorner(const QString& text)
    {
        static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
        EXPECT_TRUE(text.startsWith('(') && text.endsWith(')')) << text.toStdString();
        const CornerParts parts = SplitCornerText(text);
        EXPECT_TRUE(number.match(parts.latitude).hasMatch()) << text.toStdString();
        EXPECT_TRUE(number.match(parts.longitude).hasMatch()) << text.toStdString();
        return Corner{parts.latitude, parts.longitude, parts.latitude.toDouble(), parts.longitude.toDouble()};
    }

    // The corners must hold the marked area, and not much more.
    void expectCornersAround(LatLon a, LatLon b, const Corner& topLeft, const Corner& downRight)
    {
        constexpr double kSlack = 0.003; // about two pixels at zoom 10
        const double north = std::max(a.latitude, b.latitude);
        const double south = std::min(a.latitude, b.latitude);
        const double west = std::min(a.longitude, b.longitude);
        const double east = std::max(a.longitude, b.longitude);
        EXPECT_GE(topLeft.latitude, north);
        EXPECT_LE(topLeft.latitude, north + kSlack);
        EXPECT_LE(topLeft.longitude, west);
        EXPECT_GE(topLeft.longitude, west - kSlack);
        EXPECT_LE(downRight.latitude, south);
        EXPECT_GE(downRight.latitude, south - kSlack);
        EXPECT_GE(downRight.longitude, east);
        EXPECT_LE(downRight.longitude, east + kSlack);
    }

    Sandbox box_;
    TileServerProcess server_;
    QWidget mainWindow_;
    QLineEdit* top_;
    QLineEdit* left_;
    QLineEdit* bottom_;
    QLineEdit* right_;
    std::unique_ptr<TfrmSelarea> window_;
    QWebEngineView* browser_ = nullptr;
};

TEST_F(SelareaPageTest, ShowsTilesFetchedByTheQuadtreeKeysOfTheDownloader)
{
    openWindow();
    // The first view shows the world at zoom 2.
    EXPECT_TRUE(WaitUntil([&] { return tileShown(MakeTileKey(2, 20.0, 10.0)); }, kWebWait, LetQtWork));

    const LatLon eiffelTower{48.8584, 2.2945};
    setView(eiffelTower, 12);
    const QVariantList bounds =
        js(QStringLiteral("var b = selarea.map.getBounds(); [b.getNorth(), b.getWest(), b.getSouth(), b.getEast()]"))
            .toList();
    ASSERT_EQ(bounds.size(), 4);
    const double north = bounds[0].toDouble(), west = bounds[1].toDouble();
    const double south = bounds[2].toDouble(), east = bounds[3].toDouble();
    const double insetLat = (north - south) / 50, insetLon = (east - west) / 50;

    // The tiles under the centre and under each corner of the view: this
    // also pins down which quarter each of q, r, t and s names. A tile shows
    // only when the service has answered its key with a JPEG.
    const LatLon points[] = {eiffelTower,
                             {north - insetLat, west + insetLon},
                             {north - insetLat, east - insetLon},
                             {south + insetLat, west + insetLon},
                             {south + insetLat, east - insetLon}};
    for (const LatLon& point : points) {
        const std::string key = MakeTileKey(12, point.latitude, point.longitude);
        EXPECT_TRUE(WaitUntil([&] { return tileShown(key); }, kWebWait, LetQtWork))
            << key << " for " << point.latitude << ", " << point.longitude;
    }

    // Every tile comes from the configured service, by a key of the zoom shown.
    const QStringList sources =
        js(QStringLiteral("Array.prototype.map.call(document.querySelectorAll('img.leaflet-tile-loaded'), "
                          "function (img) { return img.src; })"))
            .toStringList();
    const QRegularExpression tileAddress(QStringLiteral("^") +
                                         QRegularExpression::escape(QString::fromStdString(server_.host())) +
                                         QStringLiteral("/kh\\?v=14&t=t[qrts]+$"));
    for (const QString& source : sources)
        EXPECT_TRUE(tileAddress.match(source).hasMatch()) << source.toStdString();
    EXPECT_GE(server_.stats().requests, sources.size());
    // The service answers: no word of a failure over the map.
    EXPECT_FALSE(tileErrorShown());
}

// Installed, the page's "leaflet" folder is a link to Debian's copy of the
// library (libjs-leaflet), not a copy of its own.
TEST_F(SelareaPageTest, TheInstalledPageDrawsWithDebiansLeafletThroughALink)
{
    const std::string site = box_.file("share/tessaro/site");
    std::filesystem::create_directories(site);
    for (const char* page : {"selarea.html", "drawpolygon.js"})
        std::filesystem::copy_file(BinDir() + "/site/" + page, site + "/" + page);
    std::filesystem::create_directory_symlink(TESSARO_LEAFLET_DIR, site + "/leaflet");
    useTileHost(server_.host(), site);
    openWindow();

    EXPECT_TRUE(WaitUntil([&] { return tileShown(MakeTileKey(2, 20.0, 10.0)); }, kWebWait, LetQtWork));
    // The page's own stylesheet rules came through the link as well.
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.querySelector('.leaflet-container')).overflow")).toString(),
              QStringLiteral("hidden"));
}

TEST_F(SelareaPageTest, AnUnreachableTileServiceIsNamedInOneLineOverTheMap)
{
    const int port = ClosedLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string host = "http://127.0.0.1:" + std::to_string(port);
    useTileHost(host);
    openWindow();

    ASSERT_TRUE(WaitUntil([&] { return tileErrorShown(); }, kWebWait, LetQtWork));
    EXPECT_EQ(js(QStringLiteral("selarea.tileError.textContent")).toString().toStdString(), TileLoadFailureText(host));
    // One line, drawn over the map's panes and inside the window.
    const QVariantList box =
        js(QStringLiteral("var e = selarea.tileError, s = getComputedStyle(e), r = e.getBoundingClientRect(); "
                          "[r.top, (r.height - parseFloat(s.paddingTop) - parseFloat(s.paddingBottom)) / "
                          "parseFloat(s.lineHeight), r.left, r.right, Number(s.zIndex)]"))
            .toList();
    ASSERT_EQ(box.size(), 5);
    EXPECT_GE(box[0].toDouble(), 0.0);
    EXPECT_NEAR(box[1].toDouble(), 1.0, 0.25) << "lines of text";
    EXPECT_GE(box[2].toDouble(), 0.0);
    EXPECT_LE(box[3].toDouble(), browser_->width());
    EXPECT_GT(box[4].toInt(), js(QStringLiteral("Number(getComputedStyle(document.querySelector('.leaflet-tile-pane'))"
                                                ".zIndex)"))
                                  .toInt());
}

TEST_F(SelareaPageTest, ShiftDragMarksTheAreaAndGetSquareCopiesIt)
{
    openWindow();
    setView(LatLon{48.8584, 2.2945}, 10);
    const LatLon before = center();
    const QPoint from(480, 380); // drawn from the bottom right: the page sorts the corners
    const QPoint to(210, 150);
    const LatLon a = latLonAt(from);
    const LatLon b = latLonAt(to);

    drag(from, to, Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return !message(2).isEmpty(); }, kWebWait, LetQtWork));

    const Corner topLeft = parseCorner(message(1));
    const Corner downRight = parseCorner(message(2));
    expectCornersAround(a, b, topLeft, downRight);
    // The map stayed put and shows the rectangle.
    EXPECT_DOUBLE_EQ(center().latitude, before.latitude);
    EXPECT_DOUBLE_EQ(center().longitude, before.longitude);
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('.leaflet-overlay-pane path').length")).toInt(), 1);

    QPushButton* getSquare = nullptr;
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Get Square")) getSquare = button;
    }
    ASSERT_NE(getSquare, nullptr);
    QTest::mouseClick(getSquare, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, kWebWait, LetQtWork));
    EXPECT_EQ(top_->text(), topLeft.latitudeText);
    EXPECT_EQ(left_->text(), topLeft.longitudeText);
    EXPECT_EQ(bottom_->text(), downRight.latitudeText);
    EXPECT_EQ(right_->text(), downRight.longitudeText);
}

TEST_F(SelareaPageTest, TheMarkAreaButtonMarksWithAPlainDrag)
{
    openWindow();
    setView(LatLon{-33.8568, 151.2153}, 10);
    const QVariantList button =
        js(QStringLiteral("var r = document.getElementById('markToggle').getBoundingClientRect(); [r.left + r.width / "
                          "2, r.top + r.height / 2]"))
            .toList();
    ASSERT_EQ(button.size(), 2);
    QTest::mouseClick(browser_->focusProxy(), Qt::LeftButton, {},
                      QPoint(qRound(button[0].toDouble()), qRound(button[1].toDouble())));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return js(QStringLiteral("document.getElementById('markToggle').getAttribute('aria-pressed')"))
                       .toString() == QStringLiteral("true");
        },
        kWebWait, LetQtWork));

    const QPoint from(300, 200);
    const QPoint to(600, 420);
    const LatLon a = latLonAt(from);
    const LatLon b = latLonAt(to);
    drag(from, to, {});
    ASSERT_TRUE(WaitUntil([&] { return !message(2).isEmpty(); }, kWebWait, LetQtWork));
    expectCornersAround(a, b, parseCorner(message(1)), parseCorner(message(2)));
    // One area per press of the button; the map pans again afterwards.
    EXPECT_EQ(js(QStringLiteral("document.getElementById('markToggle').getAttribute('aria-pressed')")).toString(),
              QStringLiteral("false"));
}

TEST_F(SelareaPageTest, APlainDragPansTheMapAndMarksNothing)
{
    openWindow();
    setView(LatLon{48.8584, 2.2945}, 10);
    const LatLon before = center();
    // The map moves on the page's next frame. A busy machine may draw none
    // before the button comes up, and the map then stays where it was, so
    // the button is held until it has moved, as a hand holds it.
    pressAndMove(QPoint(400, 300), QPoint(250, 200), {});
    EXPECT_TRUE(WaitUntil([&] { return center().longitude != before.longitude; }, kWebWait, LetQtWork));
    QTest::mouseRelease(browser_->focusProxy(), Qt::LeftButton, {}, QPoint(250, 200));
    // Leaflet marks the page as dragging until the button has come up.
    EXPECT_TRUE(
        WaitUntil([&] { return !js(QStringLiteral("document.body.classList.contains('leaflet-dragging')")).toBool(); },
                  kWebWait, LetQtWork));
    EXPECT_EQ(message(1), QString());
    EXPECT_EQ(message(2), QString());
}

// "Draw polygon", a click on each corner and a double-click on the last (the
// corner panel covers the map's top left):
// the page shows the polygon and its bounding box as the corners, and "Get
// Square" takes both.
TEST_F(SelareaPageTest, ClickedCornersAndADoubleClickDrawAPolygonThatGetSquareTakes)
{
    openWindow();
    setView(LatLon{47.2692, 11.4041}, 10);
    const LatLon before = center();
    pressButton(QStringLiteral("drawToggle"));
    ASSERT_TRUE(WaitUntil([&] { return pressed(QStringLiteral("drawToggle")); }, kWebWait, LetQtWork));

    const std::vector<QPoint> clicks{QPoint(350, 170), QPoint(660, 150), QPoint(700, 420), QPoint(430, 360)};
    std::vector<LatLon> expected;
    QWidget* input = browser_->focusProxy();
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        expected.push_back(latLonAt(clicks[i]));
        QTest::mouseMove(input, clicks[i]);
        QTest::qWait(15);
        QTest::mouseClick(input, Qt::LeftButton, {}, clicks[i]);
        // A double-click's second click on the last corner closes.
        if (i + 1 == clicks.size()) QTest::mouseClick(input, Qt::LeftButton, {}, clicks[i]);
        QTest::qWait(15);
    }
    ASSERT_TRUE(WaitUntil([&] { return !message(2).isEmpty(); }, kWebWait, LetQtWork));

    // The page's text holds the clicked corners, in order.
    const QVariantList corners =
        js(QStringLiteral("JSON.parse(document.getElementById('shape').textContent || '[]')")).toList();
    ASSERT_EQ(corners.size(), static_cast<int>(clicks.size()));
    constexpr double kPixel = 0.0015; // a pixel at zoom 10, and a little more
    for (int i = 0; i < corners.size(); ++i) {
        const QVariantList corner = corners[i].toList();
        ASSERT_EQ(corner.size(), 2);
        EXPECT_NEAR(corner[0].toDouble(), expected[static_cast<std::size_t>(i)].longitude, kPixel) << i;
        EXPECT_NEAR(corner[1].toDouble(), expected[static_cast<std::size_t>(i)].latitude, kPixel) << i;
    }
    // The corner texts are the polygon's bounding box; the map neither
    // zoomed nor panned; the polygon is the one shape on it.
    const Corner topLeft = parseCorner(message(1));
    const Corner downRight = parseCorner(message(2));
    // North: the second corner; west: the first; south and east: the third.
    expectCornersAround(LatLon{expected[1].latitude, expected[0].longitude}, expected[2], topLeft, downRight);
    EXPECT_DOUBLE_EQ(center().latitude, before.latitude);
    EXPECT_EQ(js(QStringLiteral("selarea.map.getZoom()")).toInt(), 10);
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('.leaflet-overlay-pane path').length")).toInt(), 1);
    EXPECT_FALSE(pressed(QStringLiteral("drawToggle")));

    clickGetSquare();
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, kWebWait, LetQtWork));
    EXPECT_EQ(top_->text(), topLeft.latitudeText);
    EXPECT_EQ(right_->text(), downRight.longitudeText);
    const SelectedArea& area = window_->selected();
    EXPECT_TRUE(area.taken);
    ASSERT_TRUE(area.shape);
    ASSERT_EQ(area.shape->polygons.size(), 1u);
    const GeoRing& ring = area.shape->polygons[0].outer;
    ASSERT_EQ(ring.size(), clicks.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_NEAR(ring[i].longitude, expected[i].longitude, kPixel) << i;
        EXPECT_NEAR(ring[i].latitude, expected[i].latitude, kPixel) << i;
    }
}

// A rectangle marked after a polygon replaces it: "Get Square" then takes
// no shape.
TEST_F(SelareaPageTest, ARectangleReplacesADrawnPolygon)
{
    openWindow();
    setView(LatLon{47.2692, 11.4041}, 10);
    pressButton(QStringLiteral("drawToggle"));
    ASSERT_TRUE(WaitUntil([&] { return pressed(QStringLiteral("drawToggle")); }, kWebWait, LetQtWork));
    QWidget* input = browser_->focusProxy();
    for (const QPoint& at : {QPoint(350, 170), QPoint(660, 150), QPoint(700, 420)}) {
        QTest::mouseMove(input, at);
        QTest::qWait(15);
        QTest::mouseClick(input, Qt::LeftButton, {}, at);
        QTest::qWait(15);
    }
    // A click on the first corner closes the polygon, too.
    QTest::mouseMove(input, QPoint(353, 172));
    QTest::qWait(15);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(353, 172));
    ASSERT_TRUE(WaitUntil([&] { return !shapeText().isEmpty(); }, kWebWait, LetQtWork));
    const QString drawn = shapeText();

    // A Shift-click, or a press that moves a pixel, is no rectangle: the
    // polygon stays.
    js(QStringLiteral("window.releases = 0; window.addEventListener("
                      "'pointerup', function () { ++window.releases; }, true); true"));
    drag(QPoint(300, 200), QPoint(301, 200), Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return js(QStringLiteral("window.releases")).toInt() == 1; }, kWebWait, LetQtWork));
    EXPECT_EQ(shapeText().toStdString(), drawn.toStdString());
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('.leaflet-overlay-pane path').length")).toInt(), 1);

    drag(QPoint(300, 200), QPoint(500, 400), Qt::ShiftModifier);
    ASSERT_TRUE(WaitUntil([&] { return shapeText().isEmpty(); }, kWebWait, LetQtWork));
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('.leaflet-overlay-pane path').length")).toInt(), 1);

    clickGetSquare();
    ASSERT_TRUE(WaitUntil([&] { return !window_->isVisible(); }, kWebWait, LetQtWork));
    EXPECT_TRUE(window_->selected().taken);
    EXPECT_FALSE(window_->selected().shape);
}

} // namespace
