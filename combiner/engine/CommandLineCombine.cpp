/*
 * Runs a combine from a command line by building the request from text arguments and starting a
 * CombineJob. It then waits until the job has ended and turns its result into an exit status.
 * ConsoleCombineListener receives the job's events on the job's thread. It writes log lines to one
 * stream and the closing message and cause to the other. The result is only read after the job has
 * been destroyed and its thread joined.
 */
#include "CommandLineCombine.h"

#include "BandPlacement.h"
#include "CombineInterruption.h"
#include "CombineJob.h"
#include "OutputFormats.h"

#include <cctype>
#include <chrono>

namespace tessaro {

namespace {

// The combine window's size field goes no higher.
constexpr long long kMostMegabytes = 2000;
// Megabytes to bytes: 2,000 becomes 2,097,152,000.
constexpr long long kMegabyte = 1048576;

} // namespace

ConsoleCombineListener::ConsoleCombineListener(std::ostream& log, std::ostream& messages)
    : log_(log), messages_(messages)
{
}

void ConsoleCombineListener::onEvent(CombineEvent event)
{
    // Only log lines and the end are written; every other event is dropped here.
    if (const auto* lines = std::get_if<CombineLogLines>(&event)) {
        // Flushed a line at a time: whoever watches sees each band as it goes.
        for (const std::string& line : lines->lines)
            log_ << line << '\n' << std::flush;
    } else if (auto* ended = std::get_if<CombineEnded>(&event)) {
        // The result is stored for result(), which the caller reads only after the job's thread
        // has been joined.
        result_ = std::move(ended->result);
        if (!result_.message.empty()) messages_ << result_.message << '\n' << std::flush;
        if (result_.end == CombineEnd::Failed) messages_ << result_.cause << '\n' << std::flush;
    }
}

bool ReadSizeLimitMegabytes(const std::string& text, long long& megabytes)
{
    // "1,250" as the window's size field shows it, or plain digits.
    std::string digits = text;
    // Only a comma at the second of five characters is dropped, so "1,250" becomes "1250".
    if (digits.size() == 5 && digits[1] == ',') digits.erase(1, 1);
    // At most four digits reach stoll, so it cannot overflow or throw.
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
    // One or two digits only, so the value is never negative and stoi cannot overflow.
    const int value = std::stoi(text);
    if (value > kDeepestZoom) return false;
    zoom = value;
    return true;
}

std::string OutputNameHelp()
{
    std::string help = "The output name; its suffix says what is made:";
    for (const OutputFormat& format : OutputFormats()) {
        help += " ";
        for (std::size_t i = 0; i < format.suffixes.size(); ++i)
            help += (i == 0 ? "" : " or ") + format.suffixes[i];
        if (format.bands()) help += " (or none of these)";
        help += std::string(" ") + format.makes + ";";
    }
    // Turns the last entry's closing ";" into a full stop; with no formats the prefix's ":" is
    // replaced instead.
    help.back() = '.';
    return help;
}

int CombineFromCommandLine(const std::string& projectFile, const std::string& outputName, long long sizeLimitMegabytes,
                           const MosaicWriterOptions& options, std::ostream& log, std::ostream& messages)
{
    ConsoleCombineListener listener(log, messages);
    {
        CombineJob job(MakeCombineRequest(projectFile, outputName, sizeLimitMegabytes * kMegabyte, options), listener);
        job.start();
        // Ctrl+C and SIGTERM reach the job's writers themselves (CombineInterruption).
        while (!job.waitFor(std::chrono::hours(1))) {
        }
    }
    const CombineResult& result = listener.result();
    // SIGINT (2) gives 130; otherwise 0 only for a complete run.
    if (result.end == CombineEnd::Interrupted) return ExitStatusOfSignal(result.signal);
    return result.complete() ? 0 : 1;
}

} // namespace tessaro
