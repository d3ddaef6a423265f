#include "ConsoleWindow.h"

#include "DownloadProgress.h"
#include "DownloadState.h"
#include "FileIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tessaro {

namespace {

constexpr char kStopCaption[] = "&Stop";
// The job writes the column of each new tile here, once per tile it starts.
constexpr int kColumnPanel = 3;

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
    return found == fields_.end() ? std::string() : found->second;
}

void ConsoleWindow::setButtonCaption(const std::string& caption)
{
    caption_ = caption;
}

void ConsoleWindow::clearLog()
{
    lines_.clear();
}

void ConsoleWindow::addLogLine(const std::string& line)
{
    lines_.push_back(line);
    // On a terminal that both streams share, the bar steps aside for the line.
    if (logSharesBar_) progress_.clear();
    log_ << line << '\n' << std::flush;
}

void ConsoleWindow::saveLogLines(const std::string& path)
{
    // The bytes the window's log memo saves: each line, then CR LF. The memo
    // holds a line with a line break (LF, CR or CR LF) as two lines.
    std::string bytes;
    for (const std::string& line : lines_) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
            if (line[i] == '\r' || line[i] == '\n')
                bytes += "\r\n";
            else
                bytes += line[i];
        }
        bytes += "\r\n";
    }
    if (!ReplaceFileAtomically(path, bytes, Durability::Flushed))
        throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(errno));
    logSaved_ = true;
}

void ConsoleWindow::setDownloadedCountText(const std::string&) {}

void ConsoleWindow::setStatusPanelText(int panel, const std::string&)
{
    if (panel == kColumnPanel) ++tilesStarted_;
}

void ConsoleWindow::processEvents()
{
    runHandOvers();
    // Ctrl+C is a click on "&Stop": handled here, where the window would
    // handle the click, and dropped when the button does not read "&Stop".
    if (!stopSent_ && interrupted_ && interrupted_() && caption_ == kStopCaption) {
        stopSent_ = true;
        if (stop_) stop_();
    }
    showProgress();
}

void ConsoleWindow::showProgress()
{
    // Workers started and ended: saved, present or failed, each is done. A
    // tile is counted as started a moment before its worker is; the count
    // never goes back for that.
    tilesDone_ = std::max(tilesDone_, tilesStarted_ - std::max(0, activeWorkerCount.load()));
    progress_.update(tilesDone_, tilesStarted_, DownloadProgress::Clock::now());
}

void ConsoleWindow::showMessage(const std::string& text, const std::string&)
{
    progress_.clear();
    messages_ << text << '\n' << std::flush;
}

void ConsoleWindow::showWarning(const std::string& text)
{
    progress_.clear();
    messages_ << text << '\n' << std::flush;
}

void ConsoleWindow::applyOnWindowThread(const std::function<void()>& apply)
{
    if (std::this_thread::get_id() == windowThread_) {
        apply();
        return;
    }
    HandOver handOver{&apply};
    std::unique_lock<std::mutex> lock(mutex_);
    handOvers_.push_back(&handOver);
    applied_.wait(lock, [&] { return handOver.done; });
}

void ConsoleWindow::runHandOvers()
{
    std::deque<HandOver*> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(handOvers_);
    }
    for (HandOver* handOver : batch) {
        // Its worker goes on however the change ends.
        struct Release {
            ConsoleWindow& window;
            HandOver& handOver;
            ~Release()
            {
                {
                    std::lock_guard<std::mutex> lock(window.mutex_);
                    handOver.done = true;
                }
                window.applied_.notify_all();
            }
        } release{*this, *handOver};
        (*handOver->apply)();
    }
}

} // namespace tessaro
