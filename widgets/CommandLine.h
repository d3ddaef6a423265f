#pragma once

// Qt
#include <QCommandLineParser>
#include <QString>

#include <optional>

namespace tessaro {

// A program's command line, read before the program makes its application
// object, so that --help, --version and mistakes are answered without a
// display and a window start stays exactly what it was.
//
// Each main adds its own options and arguments to parser(), then calls
// parse() once.
class CommandLine {
public:
    // `program` is the name --version prints before the version
    // ("stitchr 1.2.5.0"); `mistakeStatus` the exit status of a mistake.
    CommandLine(const QString& program, const QString& description, int mistakeStatus);

    QCommandLineParser& parser() { return parser_; }

    // Parses argv. Returns the exit status when the program ends here: 0
    // after --help or --version (printed on standard output), the mistake
    // status after a mistake (named on standard error).
    std::optional<int> parse(int argc, char* argv[]);

    // Names a mistake that the program found itself, with the hint to --help,
    // on standard error; returns the mistake status.
    int mistake(const QString& text) const;

    // True when nothing but --verbose followed the program's name: the
    // program opens its window.
    bool opensWindow() const { return opensWindow_; }
    // --verbose: the notes of a start (the web engine without its sandbox,
    // an unusable runtime folder) reach standard error.
    bool verbose() const { return verbose_; }

private:
    QString program_;
    int mistakeStatus_;
    QCommandLineParser parser_;
    QCommandLineOption help_;
    QCommandLineOption version_;
    QCommandLineOption verboseOption_;
    bool opensWindow_ = true;
    bool verbose_ = false;
};

} // namespace tessaro
