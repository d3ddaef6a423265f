/*
 * Plays the download window without a display. Field texts come from a fixed map, log lines go to
 * the log stream, box texts go to the messages stream, and the counter and status panels are
 * dropped. Ctrl+C becomes the Stop command only inside processEvents(), where the job would look
 * for a click.
 */
#include "ConsoleWindow.h"

#include "DownloadProgress.h"

namespace tessaro {

namespace {

constexpr char kStopCaption[] = "&Stop";

} // namespace

ConsoleWindow::ConsoleWindow(std::map<DownloadField, std::string> fields, std::ostream& log, std::ostream& messages,
                             DownloadProgress& progress, bool logSharesBar)
    : fields_(std::move(fields)), log_(log), messages_(messages), progress_(progress), logSharesBar_(logSharesBar)
{
}

void ConsoleWindow::setStopCommand(std::function<bool()> interrupted, std::function<void()> stop)
{
    interrupted_ = std::move(interrupted);
    stop_ = std::move(stop);
}

std::string ConsoleWindow::fieldText(DownloadField field)
{
    const auto found = fields_.find(field);
    // A field missing from the map reads as an empty string.
    return found == fields_.end() ? std::string() : found->second;
}

void ConsoleWindow::setButtonCaption(const std::string& caption)
{
    // Kept so that processEvents() can tell whether Stop is offered now; it starts as "&Download".
    caption_ = caption;
}

void ConsoleWindow::clearLog() {}

void ConsoleWindow::addLogLine(const std::string& line)
{
    // On a terminal that both streams share, the bar steps aside for the line.
    if (logSharesBar_) progress_.clear();
    log_ << line << '\n' << std::flush;
}

void ConsoleWindow::addLogLines(const std::vector<std::string>& lines)
{
    // The bar is cleared once for the whole batch, and the stream is flushed once at the end.
    if (logSharesBar_) progress_.clear();
    for (const std::string& line : lines)
        log_ << line << '\n';
    log_ << std::flush;
}

void ConsoleWindow::setDownloadedCountText(const std::string&) {}

void ConsoleWindow::setStatusPanelText(int, const std::string&) {}

void ConsoleWindow::processEvents()
{
    // Ctrl+C is a click on "&Stop": handled here, where the window would
    // handle the click, and dropped when the button does not read "&Stop".
    if (!stopSent_ && interrupted_ && interrupted_() && caption_ == kStopCaption) {
        stopSent_ = true;
        if (stop_) stop_();
    }
}

void ConsoleWindow::showProgress(const JobProgress& progress)
{
    if (progress.running) progress_.update(progress.done, progress.estimated, DownloadProgress::Clock::now());
}

void ConsoleWindow::showMessage(const std::string& text, const std::string&)
{
    // The bar is cleared first so that the box text is not printed into it.
    progress_.clear();
    messages_ << text << '\n' << std::flush;
}

void ConsoleWindow::showWarning(const std::string& text)
{
    progress_.clear();
    messages_ << text << '\n' << std::flush;
}

bool ConsoleWindow::askYesNo(const std::string& text, const std::string&)
{
    progress_.clear();
    messages_ << text << '\n' << std::flush;
    // Always Yes, whatever the question.
    return true;
}

} // namespace tessaro
