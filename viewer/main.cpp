// glimpr: shows a downloaded project's tiles as a mosaic.

#include "CommandLine.h"
#include "DesktopStart.h"
#include "FileDialogs.h"
#include "Messages.h"
#include "ViewerWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char* argv[])
{
    tessaro::CommandLine command(QStringLiteral("glimpr"),
                                 QStringLiteral("Shows the tiles of a Tessaro project as one mosaic."), 2);
    QCommandLineParser& parser = command.parser();
    parser.addPositionalArgument(QStringLiteral("PROJECT.tqp"),
                                 QStringLiteral("Opens the window with this project opened."),
                                 QStringLiteral("[PROJECT.tqp]"));
    if (const std::optional<int> status = command.parse(argc, argv)) return *status;
    const QStringList projects = parser.positionalArguments();
    if (projects.size() > 1) return command.mistake(QStringLiteral("opens one project at a time"));
    if (!projects.isEmpty() && !QFileInfo(projects[0]).isFile())
        return command.mistake(QStringLiteral("there is no project file ") + projects[0]);

    tessaro::PrepareDesktopStart(QStringLiteral("org.tessaro.Glimpr"), command.verbose());
    QApplication app(argc, argv);
    // The general error report's boxes are titled with this name.
    QApplication::setApplicationName(QStringLiteral("glimpr"));

    // The viewer's error report carries the error icon.
    tessaro::QtMessages messages(tessaro::QtMessages::ReportIcon::Error);
    tessaro::QtFileDialogs files;
    tessaro::ViewerWindow window(QCoreApplication::applicationDirPath() + QLatin1Char('/'), messages, files);
    messages.setParent(&window);
    if (!projects.isEmpty()) window.openProjectOnceActive(QDir::current().absoluteFilePath(projects[0]));
    window.showMaximized();
    // Without a window manager nothing activates a new window by itself.
    if (!projects.isEmpty()) window.activateWindow();
    return app.exec();
}
