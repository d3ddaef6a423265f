#include "CommandLine.h"

// Qt
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace tessaro {

namespace {

void Print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

CommandLine::CommandLine(const QString& program, const QString& description, int mistakeStatus)
    : program_(program), mistakeStatus_(mistakeStatus),
      help_({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Prints the command line and exits.")),
      version_(QStringLiteral("version"), QStringLiteral("Prints the version and exits.")),
      verboseOption_(QStringLiteral("verbose"), QStringLiteral("Prints notes about the start on standard error."))
{
    parser_.setApplicationDescription(description);
    parser_.addOption(help_);
    parser_.addOption(version_);
    parser_.addOption(verboseOption_);
}

std::optional<int> CommandLine::parse(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (!parser_.parse(arguments)) return mistake(parser_.errorText());
    verbose_ = parser_.isSet(verboseOption_);
    // --verbose may be given once; anything more is a command of its own.
    opensWindow_ = arguments.size() <= (verbose_ ? 2 : 1);
    if (parser_.isSet(help_)) {
        // The usage line names the program as it was started, which only an
        // application object knows; one without a display is enough.
        QCoreApplication application(argc, argv);
        Print(stdout, parser_.helpText());
        return 0;
    }
    if (parser_.isSet(version_)) {
        Print(stdout, program_ + QLatin1Char(' ') + QStringLiteral(TESSARO_VERSION) + QLatin1Char('\n'));
        return 0;
    }
    return std::nullopt;
}

int CommandLine::mistake(const QString& text) const
{
    Print(stderr, program_ + QStringLiteral(": ") + text + QStringLiteral("\nTry '") + program_ +
                      QStringLiteral(" --help' for more information.\n"));
    return mistakeStatus_;
}

} // namespace tessaro
