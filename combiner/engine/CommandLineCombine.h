#pragma once

#include "CombineEvents.h"
#include "MosaicWriter.h"

#include <ostream>
#include <string>

namespace tessaro {

// Listens to a combine job when stitchr runs from a command line: the
// combine log goes to `log` (standard output), a line each, and the box that
// ends the run goes to `messages` (standard error), its text alone. Needs no
// display. Called on the job's thread.
class ConsoleCombineListener : public CombineListener {
public:
    ConsoleCombineListener(std::ostream& log, std::ostream& messages);
    void onEvent(CombineEvent event) override;
    // How the job ended; valid once the job has finished.
    const CombineResult& result() const { return result_; }

private:
    std::ostream& log_;
    std::ostream& messages_;
    CombineResult result_;
};

// The --size-limit value: a whole number of megabytes from 1 to 2,000, with
// or without thousands commas ("1,000"). False for anything else.
bool ReadSizeLimitMegabytes(const std::string& text, long long& megabytes);

// The --min-zoom value: a whole number from 0 to 30. False for anything else.
bool ReadMinZoom(const std::string& text, int& zoom);

// What --help says of OUTPUT: every kind of OutputFormats() by its suffixes.
std::string OutputNameHelp();

// `stitchr PROJECT.tqp OUTPUT.bmp [--size-limit MB]`: the window's combine
// job with these values, its log on `log`. Returns the exit status: 0 when
// every band was created, 1 otherwise (a refused project or output name
// included), 128 + the signal's number when Ctrl+C, SIGTERM or SIGPIPE ended
// the run.
int CombineFromCommandLine(const std::string& projectFile, const std::string& outputName, long long sizeLimitMegabytes,
                           const MosaicWriterOptions& options, std::ostream& log, std::ostream& messages);

} // namespace tessaro
