#include "CommandLineCombine.h"

#include "BandPlacement.h"
#include "CombineInterruption.h"

#include <cctype>

namespace tessaro {

namespace {

// The combine window's size field goes no higher.
constexpr long long kMostMegabytes = 2000;
constexpr long long kMegabyte = 1048576;

} // namespace

ConsoleCombineWindow::ConsoleCombineWindow(std::ostream& log, std::ostream& messages) : log_(log), messages_(messages)
{
}

void ConsoleCombineWindow::appendLogLine(const std::string& line)
{
    // Flushed a line at a time: whoever watches sees each band as it goes.
    log_ << line << '\n' << std::flush;
}

void ConsoleCombineWindow::showMessage(const std::string&, const std::string& text)
{
    messages_ << text << '\n' << std::flush;
}

bool ReadSizeLimitMegabytes(const std::string& text, long long& megabytes)
{
    // "1,250" as the window's size field shows it, or plain digits.
    std::string digits = text;
    if (digits.size() == 5 && digits[1] == ',') digits.erase(1, 1);
    if (digits.empty() || digits.size() > 4) return false;
    for (const char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const long long value = std::stoll(digits);
    if (value < 1 || value > kMostMegabytes) return false;
    megabytes = value;
    return true;
}

bool ReadMinZoom(const std::string& text, int& zoom)
{
    if (text.empty() || text.size() > 2) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    const int value = std::stoi(text);
    if (value > kDeepestZoom) return false;
    zoom = value;
    return true;
}

int CombineFromCommandLine(const std::string& projectFile, const std::string& outputName, long long sizeLimitMegabytes,
                           const MosaicWriterOptions& options, std::ostream& log, std::ostream& messages)
{
    ConsoleCombineWindow window(log, messages);
    const CombineRun run = RunCombineCommand(sizeLimitMegabytes * kMegabyte, projectFile, outputName, window, options);
    if (run.interruptedBy) return ExitStatusOfSignal(run.interruptedBy);
    return run.complete() ? 0 : 1;
}

} // namespace tessaro
