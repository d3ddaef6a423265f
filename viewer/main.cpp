// glimpr: shows a downloaded project's tiles as a mosaic.

#include "FileChooser.h"
#include "Messages.h"
#include "ViewerWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("glimpr"));

    tessaro::MessageBoxes messages;
    tessaro::FileDialogs files;
    tessaro::ViewerWindow window(QCoreApplication::applicationDirPath() + QLatin1Char('/'), messages, files);
    messages.setParent(&window);
    window.showMaximized();
    return app.exec();
}
