// Local
#include "CommandLine.h"
#include "CommandLineDownload.h"
#include "CommandLineImport.h"
#include "DesktopStart.h"
#include "Settings.h"
#include "TfrmTQP.h"
#include "TileSource.h"
#include "WebEngineSandbox.h"

// Qt
#include <QApplication>
#include <QFileInfo>
#include <QIcon>

// POSIX
#include <unistd.h>

#include <iostream>

namespace {

// tessaro --download PROJECT.tqp: the job without a window, and without a
// display: an application object of Qt Core alone.
int DownloadWithoutWindow(int argc, char* argv[], const QString& project, const tessaro::CommandLineChoices& choices)
{
    // Only Qt Core is started, so a download needs no display.
    QCoreApplication application(argc, argv);
    // Held for the whole call, during which InterruptSignal::raised is passed to the job.
    const tessaro::InterruptSignal ctrlC;
    // The project path is made absolute; the report goes to standard output and both other streams
    // to standard error, and the two flags say whether standard error and standard output are
    // terminals.
    const tessaro::DownloadOutcome outcome = tessaro::DownloadFromCommandLine(
        QFileInfo(project).absoluteFilePath().toStdString(),
        tessaro::OptionsFileLocation(QCoreApplication::applicationDirPath().toStdString()),
        {std::cout, std::cerr, std::cerr, ::isatty(STDERR_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1},
        tessaro::InterruptSignal::raised, choices);
    std::cout.flush();
    std::cerr.flush();
    // The job's status becomes the process's exit status, after both streams are flushed.
    return outcome.status;
}

// tessaro --import-source FILE|URL [--layer NAME]: the options file is where
// the window would find it, beside the program or in the user's folder.
int ImportWithoutWindow(int argc, char* argv[], const QString& location, const QString& layer)
{
    // The same options file location as a download, found from the program's folder.
    QCoreApplication application(argc, argv);
    const int status = tessaro::ImportSourceFromCommandLine(
        location.toStdString(), layer.toStdString(),
        tessaro::OptionsFileLocation(QCoreApplication::applicationDirPath().toStdString()), std::cout, std::cerr);
    std::cout.flush();
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    tessaro::CommandLine command(QStringLiteral("tessaro"),
                                 QStringLiteral("Downloads the satellite imagery of an area for offline use. "
                                                "Without arguments it opens its window."),
                                 2);
    const QCommandLineOption download(
        QStringLiteral("download"),
        QStringLiteral("Downloads the area of the project file without a window, from the tile service of the "
                       "options file."),
        QStringLiteral("PROJECT.tqp"));
    command.parser().addOption(download);
    const QCommandLineOption refresh(
        QStringLiteral("refresh"),
        QStringLiteral("With --download: asks again for the tiles older than DAYS days, keeping those that have not "
                       "changed."),
        QStringLiteral("DAYS"));
    command.parser().addOption(refresh);
    const QCommandLineOption areaFile(
        QStringLiteral("area"),
        QStringLiteral("With --download: the area is the shape in a GeoJSON, KML or GPX file (polygons, and lines, "
                       "tracks and routes widened into corridors); only the tiles it touches are fetched, and the "
                       "project keeps the shape beside it."),
        QStringLiteral("FILE"));
    command.parser().addOption(areaFile);
    const QCommandLineOption corridor(
        QStringLiteral("corridor"),
        QStringLiteral("With --area: how far on each side of a line the area reaches, in metres (500 unless given)."),
        QStringLiteral("METRES"));
    command.parser().addOption(corridor);
    const QCommandLineOption yes(
        QStringLiteral("yes"),
        QStringLiteral("With --download: fetches an area of more tiles than the options' confirmtiles (100,000 "
                       "unless set), which the window asks about first; without it such an area is refused."));
    command.parser().addOption(yes);
    const QCommandLineOption importSource(
        QStringLiteral("import-source"),
        QStringLiteral("Reads a tile source definition (TileJSON, QGIS XYZ connections, GDAL WMS, WMTS "
                       "capabilities) from a file or an http(s) address, writes it into the options and prints "
                       "its URL template."),
        QStringLiteral("FILE|URL"));
    command.parser().addOption(importSource);
    const QCommandLineOption layer(
        QStringLiteral("layer"),
        QStringLiteral("With --import-source: the layer or connection to take when the definition holds several."),
        QStringLiteral("NAME"));
    command.parser().addOption(layer);
    // A status here means parsing has already settled the run, so it is the exit status.
    if (const std::optional<int> status = command.parse(argc, argv)) return *status;
    // Each option is checked against the one it needs before anything is read or fetched.
    if (!command.opensWindow()) {
        if (!command.parser().positionalArguments().isEmpty())
            return command.mistake(QStringLiteral("unexpected ") + command.parser().positionalArguments().first());
        // An import takes no download option; each one given is refused by name.
        if (command.parser().isSet(importSource)) {
            if (command.parser().isSet(download))
                return command.mistake(QStringLiteral("--download and --import-source go one at a time"));
            // What only a download uses would otherwise be dropped without a word.
            if (command.parser().isSet(refresh))
                return command.mistake(QStringLiteral("--refresh goes with --download"));
            if (command.parser().isSet(areaFile)) return command.mistake(QStringLiteral("--area goes with --download"));
            if (command.parser().isSet(corridor)) return command.mistake(QStringLiteral("--corridor goes with --area"));
            if (command.parser().isSet(yes)) return command.mistake(QStringLiteral("--yes goes with --download"));
            return ImportWithoutWindow(argc, argv, command.parser().value(importSource), command.parser().value(layer));
        }
        if (command.parser().isSet(layer)) return command.mistake(QStringLiteral("--layer goes with --import-source"));
        // Empty when --download is absent, which the file test at the end refuses.
        const QString project = command.parser().value(download);
        if (command.parser().isSet(yes) && !command.parser().isSet(download))
            return command.mistake(QStringLiteral("--yes goes with --download"));
        tessaro::CommandLineChoices choices;
        choices.yes = command.parser().isSet(yes);
        // A reference into `choices`, so the parsed days land there directly.
        int& refreshDays = choices.refreshDays;
        if (command.parser().isSet(refresh)) {
            if (!command.parser().isSet(download))
                return command.mistake(QStringLiteral("--refresh goes with --download"));
            bool number = false;
            const QString days = command.parser().value(refresh);
            // "30" gives 30; "-1", a number above kMostRefreshDays or text that is not a whole
            // number is refused with the text quoted.
            refreshDays = days.toInt(&number);
            if (!number || refreshDays < 0 || refreshDays > tessaro::TileSource::kMostRefreshDays)
                return command.mistake(QStringLiteral("--refresh needs a number of days from 0 to %1, not %2")
                                           .arg(tessaro::TileSource::kMostRefreshDays)
                                           .arg(days));
        }
        tessaro::AreaRequest& area = choices.area;
        if (command.parser().isSet(areaFile)) {
            if (!command.parser().isSet(download))
                return command.mistake(QStringLiteral("--area goes with --download"));
            area.file = command.parser().value(areaFile).toStdString();
        }
        if (command.parser().isSet(corridor)) {
            if (!command.parser().isSet(areaFile))
                return command.mistake(QStringLiteral("--corridor goes with --area"));
            bool number = false;
            const QString metres = command.parser().value(corridor);
            // Written as !(>= 1) so a NaN fails too; "0.5" and widths above kWidestCorridorMetres
            // are refused.
            area.corridorMetres = metres.toDouble(&number);
            if (!number || !(area.corridorMetres >= 1) || area.corridorMetres > tessaro::kWidestCorridorMetres)
                return command.mistake(QStringLiteral("--corridor needs a width in metres from 1 to %1, not %2")
                                           .arg(tessaro::kWidestCorridorMetres)
                                           .arg(metres));
        }
        // Tested after every option, so a wrong option is reported before a missing file.
        if (!QFileInfo(project).isFile()) return command.mistake(QStringLiteral("there is no project file ") + project);
        return DownloadWithoutWindow(argc, argv, project, choices);
    }

    // Runs before any application object is made, with the verbose choice from the command line.
    tessaro::PrepareDesktopStart(QStringLiteral("org.tessaro.Tessaro"), command.verbose());
    // Said once, and only when asked: the web engine's own note of it is
    // kept off standard error in normal use.
    if (tessaro::WebEngineWithoutSandboxAsRoot() && command.verbose())
        std::cerr << "tessaro: running as root, so the area map's web engine runs without its sandbox" << std::endl;
    // The area-selection window embeds a web view, which wants the GL
    // contexts shared before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The general error report is titled with it.
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tessaro.png")));

    // Handed to the window by reference and declared before it, so they are destroyed after it.
    tessaro::QtMessages messages;
    tessaro::QtFileDialogs fileDialogs;
    tessaro::QtShell shell;
    tessaro::TfrmTQP frmTQP(QCoreApplication::applicationDirPath(), {messages, fileDialogs, shell});
    messages.setParent(&frmTQP);
    frmTQP.show();
    // The window's event loop; its return value is the exit status.
    return application.exec();
}
