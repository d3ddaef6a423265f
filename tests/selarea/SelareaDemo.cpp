// Shows the area-selection window over a stand-in main window, for looking
// at it by eye and for screenshots; not run by ctest.
//
//   selarea_demo [--mark] [--get] [tilehost]
//
// Without a tile host, tiles are cut from the xplanet Earth picture by a
// tile service on loopback. --mark drags a rectangle with Shift held once
// the map is up; --get presses "Get Square" some seconds after that. The
// program ends when the stand-in window is closed.
#include "TfrmSelarea.h"

#include "JpegDecoder.h"
#include "JpegTestFiles.h"
#include "LoopbackTileServer.h"
#include "Sandbox.h"
#include "WebTestHelpers.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace tessaro;

namespace {

constexpr char kEarthPicture[] = "/usr/share/xplanet/images/earth.jpg";
constexpr double kPi = 3.141592653589793;

// One 256 x 256 Web Mercator tile of an equirectangular world picture.
std::string EarthTile(const BgrImage& earth, const std::string& key)
{
    long long x = 0;
    long long y = 0;
    int zoom = 0;
    for (std::size_t i = 1; i < key.size(); ++i, ++zoom) {
        const int quarter = std::max(0, static_cast<int>(std::string("qrts").find(key[i])));
        x = 2 * x + (quarter & 1);
        y = 2 * y + (quarter >> 1);
    }
    const double worldPixels = 256.0 * std::pow(2.0, zoom);
    std::vector<std::uint8_t> rgb(256 * 256 * 3);
    for (int py = 0; py < 256; ++py) {
        const double my = (y * 256 + py + 0.5) / worldPixels;
        const double latitude = std::atan(std::sinh(kPi * (1 - 2 * my))) * 180 / kPi;
        const int sy = std::clamp(static_cast<int>((90 - latitude) / 180 * earth.height), 0, earth.height - 1);
        for (int px = 0; px < 256; ++px) {
            const double mx = (x * 256 + px + 0.5) / worldPixels;
            const int sx = std::clamp(static_cast<int>(mx * earth.width), 0, earth.width - 1);
            const std::uint8_t* bgr = earth.row(sy) + 3 * sx;
            std::uint8_t* out = &rgb[(py * 256 + px) * 3];
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
    }
    return test::EncodeJpeg(256, 256, rgb, 85);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    bool mark = false;
    bool get = false;
    std::string tileHost;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--mark")
            mark = true;
        else if (std::string(argv[i]) == "--get")
            get = true;
        else
            tileHost = argv[i];
    }

    std::unique_ptr<test::LoopbackTileServer> server;
    if (tileHost.empty()) {
        const BgrImage earth = DecodeJpegFile(kEarthPicture);
        server = std::make_unique<test::LoopbackTileServer>(
            [earth](const std::string& key) { return EarthTile(earth, key); });
        tileHost = server->host();
    }
    std::printf("tiles from %s\n", tileHost.c_str());
    std::fflush(stdout);

    test::Sandbox programFolder;
    test::WriteFileBytes(programFolder.file("Tessaro.ini"),
                         "[Main]\r\nsite=file://" + test::BinDir() + "/site\r\ntilehost=" + tileHost + "\r\n");

    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("Tessaro"));
    auto* form = new QFormLayout(&mainWindow);
    CoordinateFields fields{new QLineEdit, new QLineEdit, new QLineEdit, new QLineEdit};
    form->addRow(QStringLiteral("Top Latitude"), fields.topLatitude);
    form->addRow(QStringLiteral("Left Longitude"), fields.leftLongitude);
    form->addRow(QStringLiteral("Bottom Latitude"), fields.bottomLatitude);
    form->addRow(QStringLiteral("Right Longitude"), fields.rightLongitude);
    auto* selArea = new QPushButton(QStringLiteral("Sel Area"));
    form->addRow(selArea);
    QObject::connect(selArea, &QPushButton::clicked,
                     [&] { ShowSelectAreaWindow(&mainWindow, fields, programFolder.path()); });
    mainWindow.show();
    // Opens at once, as a click on "Sel Area" would; the mark below then runs
    // inside the window's own event loop.
    QTimer::singleShot(0, selArea, &QPushButton::click);

    if (mark) {
        // A timer, not a queued call: queued calls wait behind the click,
        // which does not return while the window is open.
        QTimer::singleShot(200, [get] {
            TfrmSelarea* window = nullptr;
            test::WaitFor([&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (widget->isVisible() && qobject_cast<TfrmSelarea*>(widget))
                        window = static_cast<TfrmSelarea*>(widget);
                }
                return window != nullptr;
            });
            if (!window) return;
            QWebEngineView* browser = window->findChild<QWebEngineView*>();
            test::WaitFor([&] {
                return browser->focusProxy() &&
                       test::RunScript(browser, QStringLiteral("typeof selarea === 'object'"), 1000).toBool();
            });
            test::RunScript(browser, QStringLiteral("selarea.map.setView([48, 10], 4, {animate: false}); true"));
            QTest::qWait(1500);
            QWidget* input = browser->focusProxy();
            const QPoint from(300, 180);
            const QPoint to(520, 360);
            QTest::mousePress(input, Qt::LeftButton, Qt::ShiftModifier, from);
            for (int step = 1; step <= 10; ++step) {
                QTest::qWait(20);
                QTest::mouseMove(input, from + (to - from) * step / 10);
            }
            QTest::mouseRelease(input, Qt::LeftButton, Qt::ShiftModifier, to);
            if (!get) return;
            QTest::qWait(6000);
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("Get Square")) button->click();
            }
        });
    }
    return app.exec();
}
