// Shows the area-selection window over a stand-in main window, for looking
// at it by eye and for screenshots; not run by ctest.
//
//   selarea_demo [--mark] [--get] [--seconds N] [tilehost]
//
// Without a tile host, the local tile service (tools/tileserver) is started
// on loopback. --mark drags a rectangle with Shift held once the map is up;
// --get presses "Get Square" some seconds after that. The program ends when
// the stand-in window is closed, or after N seconds.
#include "TfrmSelarea.h"

#include "Sandbox.h"
#include "TileServerProcess.h"
#include "WebTestHelpers.h"

#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace tessaro;

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    bool mark = false;
    bool get = false;
    int seconds = 0;
    std::string tileHost;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--mark")
            mark = true;
        else if (std::string(argv[i]) == "--get")
            get = true;
        else if (std::string(argv[i]) == "--seconds" && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else
            tileHost = argv[i];
    }

    std::unique_ptr<test::TileServerProcess> server;
    if (tileHost.empty()) {
        server = std::make_unique<test::TileServerProcess>();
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
    QObject::connect(selArea, &QPushButton::clicked, [&] {
        ShowSelectAreaWindow(&mainWindow, fields, programFolder.file("Tessaro.ini"), programFolder.path());
    });
    mainWindow.show();
    // Opens at once, as a click on "Sel Area" would; the mark below then runs
    // inside the window's own event loop.
    QTimer::singleShot(0, selArea, &QPushButton::click);

    if (mark) {
        // A timer, not a queued call: queued calls wait behind the click,
        // which does not return while the window is open.
        QTimer::singleShot(200, [get] {
            TfrmSelarea* window = nullptr;
            test::WaitUntil(
                [&] {
                    for (QWidget* widget : QApplication::topLevelWidgets()) {
                        if (widget->isVisible() && qobject_cast<TfrmSelarea*>(widget))
                            window = static_cast<TfrmSelarea*>(widget);
                    }
                    return window != nullptr;
                },
                test::kWebWait, test::LetQtWork);
            if (!window) return;
            QWebEngineView* browser = window->findChild<QWebEngineView*>();
            test::WaitUntil(
                [&] {
                    return browser->focusProxy() &&
                           test::RunScript(browser, QStringLiteral("typeof selarea === 'object'"),
                                           std::chrono::seconds(1))
                               .toBool();
                },
                test::kWebWait, test::LetQtWork);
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
    // Ends every event loop, the window's too, so the tile service is stopped.
    if (seconds > 0) QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
