// Drives a real, unmodified program from inside, the way a person would, so
// that a script can run an installed program to the end: Qt loads this
// generic plugin into any Qt program started with
//   QT_PLUGIN_PATH=<build>/tests/plugins QT_QPA_GENERIC_PLUGINS=tessarodrive
// and TESSARO_DRIVE naming what to do:
//   close    close the main window once it is on screen (the program ends)
//   options  Options... > Ok in the downloader, then close
//   labels   once the main window is active, print the text of each of its
//            labels on standard output, a line each, then close
//   selarea  Sel Area in the downloader; once its map page has loaded, print
//            "area map: <page title>", close the window, then close
//   help     Help > Tessaro Help in the downloader; once the program's own
//            help window shows, print "help window: <title>", close it,
//            then close
// When TESSARO_DRIVE_MARK names a file, it is created once the main window
// has been found: a script learns that the program opened its window.
// Anything it cannot find within a minute ends the program with status 3 and
// a line on standard error, so a script never hangs on it.

// Qt
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGenericPlugin>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tessaro::test {

namespace {

// The first top-level window that is on screen and is no menu or tooltip.
QWidget* ShownMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip ||
            qobject_cast<QDialog*>(widget))
            continue;
        if (widget->windowHandle() && widget->windowHandle()->isExposed()) return widget;
    }
    return nullptr;
}

QWidget* ShownTopLevel(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->objectName() == QLatin1String(name)) return widget;
    return nullptr;
}

// The title of the first web view in `window` (read as a property: this
// plugin links no web engine), empty before its page has loaded.
QString WebPageTitle(const QWidget* window)
{
    for (QObject* child : window->findChildren<QObject*>())
        if (child->inherits("QWebEngineView")) return child->property("title").toString();
    return {};
}

void Say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QDialog* ShownDialog(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == QLatin1String(name)) return dialog;
    }
    return nullptr;
}

class Driver : public QObject {
public:
    explicit Driver(QByteArray script) : script_(std::move(script))
    {
        connect(&tick_, &QTimer::timeout, this, &Driver::step);
        tick_.start(20);
    }

private:
    void fail(const char* what)
    {
        std::fprintf(stderr, "tessarodrive: %s\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }

    static void markWindowSeen()
    {
        const QByteArray mark = qgetenv("TESSARO_DRIVE_MARK");
        if (mark.isEmpty()) return;
        if (std::FILE* file = std::fopen(mark.constData(), "w")) std::fclose(file);
    }

    void step()
    {
        if (++ticks_ > 3000) fail(waitingFor_);
        QWidget* main = ShownMainWindow();
        switch (stage_) {
        case 0:
            waitingFor_ = "no main window on screen";
            if (!main) return;
            main_ = main;
            markWindowSeen();
            if (script_ == "close") {
                stage_ = 3;
            } else if (script_ == "labels") {
                stage_ = 4;
            } else if (script_ == "selarea") {
                auto* selArea = main->findChild<QAbstractButton*>(QStringLiteral("SpeedButton1"));
                if (!selArea) fail("no Sel Area button");
                stage_ = 6;
                // The window is modal; this timer goes on ticking inside it.
                QTimer::singleShot(0, selArea, &QAbstractButton::click);
            } else if (script_ == "help") {
                QAction* help = nullptr;
                for (QAction* action : main->findChildren<QAction*>())
                    if (action->text() == QStringLiteral("Tessaro Help")) help = action;
                if (!help) fail("no Tessaro Help command");
                stage_ = 8;
                QTimer::singleShot(0, help, &QAction::trigger);
            } else if (script_ == "options") {
                QAction* options = nullptr;
                for (QAction* action : main->findChildren<QAction*>())
                    if (action->text() == QStringLiteral("Options...")) options = action;
                if (!options) fail("no Options... command");
                stage_ = 1;
                // Opens the modal dialog; this timer goes on ticking inside it.
                QTimer::singleShot(0, options, &QAction::trigger);
            } else {
                fail("TESSARO_DRIVE names no known script");
            }
            return;
        case 1:
            waitingFor_ = "the Options dialog did not open";
            if (QDialog* dialog = ShownDialog("frmOpt")) {
                auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("Button2"));
                if (!ok) fail("no Ok button in the Options dialog");
                stage_ = 2;
                ok->click();
            }
            return;
        case 2:
            waitingFor_ = "the Options dialog did not close";
            if (!ShownDialog("frmOpt")) stage_ = 3;
            return;
        case 3:
            tick_.stop();
            main_->close();
            return;
        case 4:
            waitingFor_ = "the main window did not become active";
            if (QApplication::activeWindow() != main_) return;
            stage_ = 5;
            // Queued behind whatever the window queued when it became active.
            QTimer::singleShot(0, this, [this] {
                for (const QLabel* label : main_->findChildren<QLabel*>())
                    std::printf("%s\n", label->text().toLocal8Bit().constData());
                std::fflush(stdout);
                stage_ = 3;
            });
            return;
        case 5:
            waitingFor_ = "the labels were not printed";
            return;
        case 6: {
            waitingFor_ = "the area map did not load";
            QDialog* dialog = ShownDialog("frmSelarea");
            if (!dialog) return;
            const QString title = WebPageTitle(dialog);
            // Before the page has loaded the view names its address or file.
            if (title.isEmpty() || title.contains(QLatin1Char('/')) || title.endsWith(QLatin1String(".html"))) return;
            Say(QStringLiteral("area map: ") + title);
            stage_ = 7;
            dialog->close();
            return;
        }
        case 7:
            waitingFor_ = "the area map did not close";
            if (!ShownDialog("frmSelarea")) stage_ = 3;
            return;
        case 8:
            waitingFor_ = "no help window of the program's own";
            if (QWidget* help = ShownTopLevel("HelpWindow")) {
                Say(QStringLiteral("help window: ") + help->windowTitle());
                help->close();
                stage_ = 3;
            }
            return;
        }
    }

    QByteArray script_;
    QTimer tick_;
    int ticks_ = 0;
    int stage_ = 0;
    const char* waitingFor_ = "";
    QWidget* main_ = nullptr;
};

} // namespace

class DrivePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "DrivePlugin.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("tessarodrive"), Qt::CaseInsensitive) != 0) return nullptr;
        return new Driver(qgetenv("TESSARO_DRIVE"));
    }
};

} // namespace tessaro::test

#include "DrivePlugin.moc"
