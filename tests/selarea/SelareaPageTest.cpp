// The delivered map page in the real window, against a tile service on
// loopback: its tile keys, and a rectangle marked with the mouse.
#include "CornerText.h"
#include "TfrmSelarea.h"
#include "TileUrl.h"

#include "JpegTestFiles.h"
#include "LoopbackTileServer.h"
#include "Sandbox.h"
#include "WebTestHelpers.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace tessaro;
using tessaro::test::BinDir;
using tessaro::test::LoopbackTileServer;
using tessaro::test::RunScript;
using tessaro::test::Sandbox;
using tessaro::test::WaitFor;
using tessaro::test::WriteFileBytes;

namespace {

// A map position in degrees, as the page's map reports it.
struct LatLon {
    double latitude;
    double longitude;
};

// One corner of a marked area: the texts exactly as the page shows them, which are compared with
// the copied fields, and their numbers, which are used for the bounds checks.
struct Corner {
    QString latitudeText;
    QString longitudeText;
    double latitude;
    double longitude;
};

// One solid 256 x 256 JPEG, encoded on first use and then shared by every request of every test.
const std::string& TileJpeg()
{
    static const std::string tile = tessaro::test::EncodeSolidJpeg(256, 256, 40, 90, 160);
    return tile;
}

class SelareaPageTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so box_ and server_ exist before the ini file that
    // names the server's host is written into the sandbox.
    SelareaPageTest() : server_([](const std::string&) { return TileJpeg(); })
    {
        // These are children of mainWindow_ and are freed with it; window_ is declared later, so
        // it is destroyed before mainWindow_.
        top_ = new QLineEdit(&mainWindow_);
        left_ = new QLineEdit(&mainWindow_);
        bottom_ = new QLineEdit(&mainWindow_);
        right_ = new QLineEdit(&mainWindow_);
        // The page as delivered beside the program, tiles from loopback.
        WriteFileBytes(box_.file("Tessaro.ini"),
                       "[Main]\r\nsite=file://" + BinDir() + "/site\r\ntilehost=" + server_.host() + "\r\n");
    }

    ~SelareaPageTest() override
    {
        // The window is closed here; the members then go in reverse order: window_ first, then
        // mainWindow_, the server and the sandbox.
        if (window_) window_->close();
    }

    // Shows the window and waits until the map is up and can take the mouse.
    void openWindow()
    {
        // A failed ASSERT in this helper returns only from the helper; the calling test goes on.
        window_ =
            std::make_unique<TfrmSelarea>(CoordinateFields{top_, left_, bottom_, right_}, box_.path(), &mainWindow_);
        browser_ = window_->findChild<QWebEngineView*>();
        // The spy exists before show(), so the first loadFinished cannot be missed.
        QSignalSpy loads(browser_, &QWebEngineView::loadFinished);
        window_->show();
        window_->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return loads.count() > 0; }));
        // The first argument of the first signal is the load's success flag.
        ASSERT_TRUE(loads.at(0).at(0).toBool());
        ASSERT_TRUE(js("typeof window.selarea === 'object'").toBool()) << "the map script did not run";
        // The focus proxy is the widget that takes the page's mouse events; drag() and the clicks
        // send their events to it.
        ASSERT_TRUE(WaitFor([&] { return browser_->focusProxy() != nullptr; }));
    }

    QVariant js(const QString& script) { return RunScript(browser_, script); }

    void setView(LatLon center, int zoom)
    {
        // 17 significant digits carry the double over exactly, and with no animation the view is
        // final when the script returns.
        js(QStringLiteral("selarea.map.setView([%1, %2], %3, {animate: false}); true")
               .arg(center.latitude, 0, 'g', 17)
               .arg(center.longitude, 0, 'g', 17)
               .arg(zoom));
    }

    LatLon center()
    {
        // The script's last expression is its result, and a JavaScript array arrives as a
        // QVariantList; a missing entry reads as 0.
        const QVariantList c = js(QStringLiteral("var c = selarea.map.getCenter(); [c.lat, c.lng]")).toList();
        return LatLon{c.value(0).toDouble(), c.value(1).toDouble()};
    }

    LatLon latLonAt(QPoint point)
    {
        // The same container pixels as those given to drag(), so the expected area is exactly what
        // the mouse spans.
        const QVariantList c = js(QStringLiteral("var c = selarea.map.containerPointToLatLng([%1, %2]); [c.lat, c.lng]")
                                      .arg(point.x())
                                      .arg(point.y()))
                                   .toList();
        return LatLon{c.value(0).toDouble(), c.value(1).toDouble()};
    }

    QString message(int number)
    {
        // The page writes the top-left corner into message1 and the down-right corner into
        // message2; both are empty until an area is marked.
        return js(QStringLiteral("document.getElementById('message%1').innerHTML").arg(number)).toString();
    }

    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers)
    {
        QWidget* input = browser_->focusProxy();
        QTest::mousePress(input, Qt::LeftButton, modifiers, from);
        // Six steps 15 ms apart, so the page sees a moving drag rather than a jump. For example,
        // from (480, 380) to (210, 150), step 3 gives (480 - 135, 380 - 115) = (345, 265).
        for (int step = 1; step <= 6; ++step) {
            QTest::qWait(15);
            QTest::mouseMove(input, from + (to - from) * step / 6);
        }
        QTest::qWait(15);
        QTest::mouseRelease(input, Qt::LeftButton, modifiers, to);
    }

    // A corner text as the page writes it: "(" latitude "," longitude ")",
    // plain decimals with ".".
    static Corner parseCorner(const QString& text)
    {
        // Only an optional minus sign, digits and an optional fraction: no plus sign, no exponent,
        // no comma.
        static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
        EXPECT_TRUE(text.startsWith('(') && text.endsWith(')')) << text.toStdString();
        const CornerParts parts = SplitCornerText(text);
        EXPECT_TRUE(number.match(parts.latitude).hasMatch()) << text.toStdString();
        EXPECT_TRUE(number.match(parts.longitude).hasMatch()) << text.toStdString();
        // The texts are kept verbatim because Get Square copies text and the test compares it as
        // strings.
        return Corner{parts.latitude, parts.longitude, parts.latitude.toDouble(), parts.longitude.toDouble()};
    }

    // The corners must hold the marked area, and not much more.
    void expectCornersAround(LatLon a, LatLon b, const Corner& topLeft, const Corner& downRight)
    {
        // The corners may round outwards by up to this much. For example, a marked north edge at
        // 48.9 allows a top latitude from 48.9 to 48.903.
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
    LoopbackTileServer server_;
    QWidget mainWindow_;
    QLineEdit* top_;
    QLineEdit* left_;
    QLineEdit* bottom_;
    QLineEdit* right_;
    std::unique_ptr<TfrmSelarea> window_;
    QWebEngineView* browser_ = nullptr;
};

TEST_F(SelareaPageTest, RequestsTilesByTheQuadtreeKeysOfTheDownloader)
{
    openWindow();
    // The first view shows the world at zoom 2.
    EXPECT_TRUE(WaitFor([&] { return server_.wasRequested(MakeTileKey(2, 20.0, 10.0)); }));

    const LatLon eiffelTower{48.8584, 2.2945};
    setView(eiffelTower, 12);
    const QVariantList bounds =
        js(QStringLiteral("var b = selarea.map.getBounds(); [b.getNorth(), b.getWest(), b.getSouth(), b.getEast()]"))
            .toList();
    ASSERT_EQ(bounds.size(), 4);
    const double north = bounds[0].toDouble(), west = bounds[1].toDouble();
    const double south = bounds[2].toDouble(), east = bounds[3].toDouble();
    // An inset of one fiftieth of the view keeps each point inside the view rather than on its
    // edge, where the tile under it is not sure to load.
    const double insetLat = (north - south) / 50, insetLon = (east - west) / 50;

    // The tiles under the centre and under each corner of the view: this
    // also pins down which quarter each of q, r, t and s names.
    const LatLon points[] = {eiffelTower,
                             {north - insetLat, west + insetLon},
                             {north - insetLat, east - insetLon},
                             {south + insetLat, west + insetLon},
                             {south + insetLat, east - insetLon}};
    for (const LatLon& point : points) {
        const std::string key = MakeTileKey(12, point.latitude, point.longitude);
        EXPECT_TRUE(WaitFor([&] { return server_.wasRequested(key); }))
            << key << " for " << point.latitude << ", " << point.longitude;
    }

    // Every request, not only the ones checked above, must be a "t" followed by 2 to 20 of q, r, t
    // and s.
    static const QRegularExpression keyForm(QStringLiteral("^t[qrts]{2,20}$"));
    for (const std::string& key : server_.requestedKeys()) {
        EXPECT_TRUE(keyForm.match(QString::fromStdString(key)).hasMatch()) << key;
    }
    // The JPEGs from the service are what the map shows.
    EXPECT_TRUE(WaitFor(
        [&] { return js(QStringLiteral("document.querySelectorAll('img.leaflet-tile-loaded').length")).toInt() > 0; }));
}

TEST_F(SelareaPageTest, ShiftDragMarksTheAreaAndGetSquareCopiesIt)
{
    openWindow();
    setView(LatLon{48.8584, 2.2945}, 10);
    const LatLon before = center();
    // The drag runs from the bottom right to the top left, so the corners only come out right if
    // the page orders them.
    const QPoint from(480, 380); // drawn from the bottom right: the page sorts the corners
    const QPoint to(210, 150);
    const LatLon a = latLonAt(from);
    const LatLon b = latLonAt(to);

    drag(from, to, Qt::ShiftModifier);
    // The second corner's text is the sign that the mark is finished.
    ASSERT_TRUE(WaitFor([&] { return !message(2).isEmpty(); }));

    const Corner topLeft = parseCorner(message(1));
    const Corner downRight = parseCorner(message(2));
    expectCornersAround(a, b, topLeft, downRight);
    // The map stayed put and shows the rectangle.
    EXPECT_DOUBLE_EQ(center().latitude, before.latitude);
    EXPECT_DOUBLE_EQ(center().longitude, before.longitude);
    // Exactly one path in the overlay pane, the rectangle for the marked area.
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('.leaflet-overlay-pane path').length")).toInt(), 1);

    QPushButton* getSquare = nullptr;
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Get Square")) getSquare = button;
    }
    ASSERT_NE(getSquare, nullptr);
    QTest::mouseClick(getSquare, Qt::LeftButton);
    // Get Square closes the window once it has filled the fields; each field must then hold its
    // corner's text unchanged.
    ASSERT_TRUE(WaitFor([&] { return !window_->isVisible(); }));
    EXPECT_EQ(top_->text(), topLeft.latitudeText);
    EXPECT_EQ(left_->text(), topLeft.longitudeText);
    EXPECT_EQ(bottom_->text(), downRight.latitudeText);
    EXPECT_EQ(right_->text(), downRight.longitudeText);
}

TEST_F(SelareaPageTest, TheMarkAreaButtonMarksWithAPlainDrag)
{
    openWindow();
    setView(LatLon{-33.8568, 151.2153}, 10);
    // The centre of the toggle in page pixels, used as the click point on the focus proxy.
    const QVariantList button =
        js(QStringLiteral("var r = document.getElementById('markToggle').getBoundingClientRect(); [r.left + r.width / "
                          "2, r.top + r.height / 2]"))
            .toList();
    ASSERT_EQ(button.size(), 2);
    QTest::mouseClick(browser_->focusProxy(), Qt::LeftButton, {},
                      QPoint(qRound(button[0].toDouble()), qRound(button[1].toDouble())));
    // aria-pressed "true" means the page is in mark mode, so the next plain drag marks an area
    // instead of panning.
    ASSERT_TRUE(WaitFor([&] {
        return js(QStringLiteral("document.getElementById('markToggle').getAttribute('aria-pressed')")).toString() ==
               QStringLiteral("true");
    }));

    const QPoint from(300, 200);
    const QPoint to(600, 420);
    const LatLon a = latLonAt(from);
    const LatLon b = latLonAt(to);
    drag(from, to, {});
    ASSERT_TRUE(WaitFor([&] { return !message(2).isEmpty(); }));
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
    drag(QPoint(400, 300), QPoint(250, 200), {});
    // A plain drag pans the map, so the centre's longitude must change.
    EXPECT_TRUE(WaitFor([&] { return center().longitude != before.longitude; }));
    EXPECT_EQ(message(1), QString());
    EXPECT_EQ(message(2), QString());
}

} // namespace
