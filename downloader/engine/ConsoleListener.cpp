/*
 * Turns a download job's events into console output. Log lines and per-tile report lines go to the
 * log stream, progress reaches the bar only while the job runs, and the end event stores the
 * result and prints its text on the messages stream. The bar is cleared before log output only
 * when the log and the bar share a terminal.
 */
#include "ConsoleListener.h"

#include "DownloadProgress.h"

namespace tessaro {

ConsoleListener::ConsoleListener(std::ostream& log, std::ostream& messages, DownloadProgress& progress,
                                 bool logSharesBar)
    : log_(log), messages_(messages), progress_(progress), logSharesBar_(logSharesBar)
{
}

void ConsoleListener::writeLine(const std::string& line)
{
    // On a terminal that both streams share, the bar steps aside for the line.
    if (logSharesBar_) progress_.clear();
    log_ << line << '\n' << std::flush;
}

void ConsoleListener::onEvent(DownloadEvent event)
{
    if (const auto* line = std::get_if<LogLineEvent>(&event)) {
        writeLine(line->line);
    } else if (const auto* tiles = std::get_if<TilesEvent>(&event)) {
        // Only the first non-empty report clears the bar, and the stream is flushed once for the
        // whole batch; a batch of empty lines writes nothing.
        bool any = false;
        for (const TileReport& report : tiles->tiles) {
            if (report.line.empty()) continue;
            if (!any && logSharesBar_) progress_.clear();
            any = true;
            log_ << report.line << '\n';
        }
        if (any) log_ << std::flush;
    } else if (const auto* shown = std::get_if<ProgressEvent>(&event)) {
        if (shown->progress.running)
            progress_.update(shown->progress.done, shown->progress.estimated, DownloadProgress::Clock::now());
    } else if (auto* end = std::get_if<EndEvent>(&event)) {
        result_ = std::move(end->result);
        progress_.clear();
        // A failed job shows its cause and any other end shows its message; an empty text prints
        // nothing.
        const std::string& text = result_.end == DownloadEnd::Failed ? result_.cause : result_.message;
        if (!text.empty()) messages_ << text << '\n' << std::flush;
    }
}

} // namespace tessaro
