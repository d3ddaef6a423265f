// stitchr: stitches a Tessaro project's tiles into BMP mosaics.
#include "CommandLine.h"
#include "CommandLineCombine.h"
#include "DesktopStart.h"
#include "FileDialogs.h"
#include "Messages.h"
#include "Tfrmcbine.h"

// Qt
#include <QApplication>
#include <QDir>
#include <QIcon>

#include <iostream>

namespace {

// A name typed on the command line is meant from the working folder; the
// combine command, like the window's dialogs, wants it whole.
std::string WholePath(const QString& path)
{
    // Relative names are resolved against the working folder, and cleanPath removes "." and ".."
    // steps: "../a.tqp" typed in /home/u/maps gives /home/u/a.tqp. An absolute name keeps its own
    // folder.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path)).toStdString();
}

} // namespace

int main(int argc, char* argv[])
{
    // The arguments are parsed before any application object exists, so they alone choose between
    // a run without windows and the window.
    tessaro::CommandLine command(QStringLiteral("stitchr"),
                                 QStringLiteral("Stitches a Tessaro project's tiles into BMP mosaics. Without "
                                                "arguments it opens its window."),
                                 1);
    QCommandLineParser& parser = command.parser();
    parser.addPositionalArgument(QStringLiteral("PROJECT.tqp"), QStringLiteral("The project to combine."));
    parser.addPositionalArgument(QStringLiteral("OUTPUT.bmp"), QString::fromStdString(tessaro::OutputNameHelp()));
    const QCommandLineOption sizeLimit(QStringLiteral("size-limit"),
                                       QStringLiteral("The largest size of one BMP band (default 1,000)."),
                                       QStringLiteral("MB"), QStringLiteral("1000"));
    parser.addOption(sizeLimit);
    const QCommandLineOption minZoom(QStringLiteral("min-zoom"),
                                     QStringLiteral("The coarsest zoom level of an MBTiles or GeoPackage file "
                                                    "(default: where the whole area fits in one tile)."),
                                     QStringLiteral("N"));
    parser.addOption(minZoom);
    // An exit status from parse ends the run at once; no value means the arguments call for a
    // combine or the window.
    if (const std::optional<int> status = command.parse(argc, argv)) return *status;

    if (!command.opensWindow()) {
        const QStringList files = parser.positionalArguments();
        // Exactly two names are needed: one or three is a mistake.
        if (files.size() != 2) return command.mistake(QStringLiteral("needs PROJECT.tqp and OUTPUT.bmp"));
        long long megabytes = 0;
        // Both options are checked before the application object is made, so a wrong value ends
        // the run without one.
        if (!tessaro::ReadSizeLimitMegabytes(parser.value(sizeLimit).toStdString(), megabytes))
            return command.mistake(QStringLiteral("--size-limit takes a whole number of megabytes from 1 to 2,000"));
        // -1 stays when --min-zoom is not given, which the option's help calls the default: the
        // zoom where the whole area fits in one tile.
        int coarsestZoom = -1;
        if (parser.isSet(minZoom) && !tessaro::ReadMinZoom(parser.value(minZoom).toStdString(), coarsestZoom))
            return command.mistake(QStringLiteral("--min-zoom takes a zoom level from 0 to 30"));
        // No display: the application object of a program without windows.
        QCoreApplication application(argc, argv);
        tessaro::MosaicWriterOptions options;
        // applicationDirPath needs the application object made just above.
        options.programFolder = QCoreApplication::applicationDirPath().toStdString();
        options.minZoom = coarsestZoom;
        // The combine's own status becomes the program's exit status; its report goes to standard
        // output and its errors to standard error.
        return tessaro::CombineFromCommandLine(WholePath(files[0]), WholePath(files[1]), megabytes, options, std::cout,
                                               std::cerr);
    }

    tessaro::PrepareDesktopStart(QStringLiteral("org.tessaro.Stitchr"), command.verbose());
    QApplication application(argc, argv);
    // The general error report's boxes are titled with this name.
    QApplication::setApplicationName(QStringLiteral("stitchr"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/stitchr/images/stitchr.png")));

    tessaro::QtMessages messages;
    tessaro::QtFileDialogs dialogs;
    tessaro::Tfrmcbine frmcbine(messages, dialogs, QApplication::applicationDirPath());
    messages.setParent(&frmcbine);
    frmcbine.show();
    // The window's event loop runs until the window closes or QCoreApplication::exit is called; a
    // combine stopped by a signal ends the loop with that signal's status, which is returned here.
    return QApplication::exec();
}
