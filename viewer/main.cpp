// glimpr: shows a downloaded project's tiles as a mosaic.

#include "DesktopStart.h"
#include "FileDialogs.h"
#include "Messages.h"
#include "ViewerWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    tessaro::PrepareDesktopStart(QStringLiteral("org.tessaro.Glimpr"));
    QApplication app(argc, argv);
    // The general error report's boxes are titled with this name.
    QApplication::setApplicationName(QStringLiteral("glimpr"));

    // The viewer's error report carries the error icon.
    tessaro::QtMessages messages(tessaro::QtMessages::ReportIcon::Error);
    tessaro::QtFileDialogs files;
    tessaro::ViewerWindow window(QCoreApplication::applicationDirPath() + QLatin1Char('/'), messages, files);
    messages.setParent(&window);
    window.showMaximized();
    return app.exec();
}
