#pragma once

#include "CombineCommand.h"

#include <ostream>
#include <string>

namespace tessaro {

// The combine command's window when stitchr runs from a command line: the
// combine log goes to `log` (standard output), a line each, and what the
// window shows in a box goes to `messages` (standard error), its text alone.
// Needs no display.
class ConsoleCombineWindow : public CombineCommandWindow {
public:
    ConsoleCombineWindow(std::ostream& log, std::ostream& messages);

    void appendLogLine(const std::string& line) override;
    void processEvents() override {}
    void clearLog() override {}
    void showMessage(const std::string& title, const std::string& text) override;
    void showOutputName(const std::string&) override {}
    void showCurrentFile(const std::string&) override {}
    void setCombining(bool) override {}

private:
    std::ostream& log_;
    std::ostream& messages_;
};

// The --size-limit value: a whole number of megabytes from 1 to 2,000, with
// or without thousands commas ("1,000"). False for anything else.
bool ReadSizeLimitMegabytes(const std::string& text, long long& megabytes);

// The --min-zoom value: a whole number from 0 to 30. False for anything else.
bool ReadMinZoom(const std::string& text, int& zoom);

// `stitchr PROJECT.tqp OUTPUT.bmp [--size-limit MB]`: the window's combine
// command with these values. Returns the exit status: 0 when every band was
// created, 1 otherwise (a refused project or output name included), 128 +
// the signal's number when Ctrl+C, SIGTERM or SIGPIPE ended the run.
int CombineFromCommandLine(const std::string& projectFile, const std::string& outputName, long long sizeLimitMegabytes,
                           const MosaicWriterOptions& options, std::ostream& log, std::ostream& messages);

} // namespace tessaro
