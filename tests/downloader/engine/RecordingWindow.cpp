/*
 * Stands in for the download window in tests. Each override writes one text line into `calls`, or
 * into `workerCalls` for worker lines and the count, and keeps what was shown. drain() polls
 * DownloadCommand::deliver() on the test thread. When a call matches the predicate given to
 * clickAfter(), record() arms a single click, which drain() fires between two deliveries.
 * CommandUnderTest routes onClick to the command's own click. Watchdog ends the process when a
 * test outlives its limit.
 */
#include "RecordingWindow.h"

#include "Wait.h"

#include <cstdio>
#include <cstdlib>

namespace tessaro::test {

void RecordingWindow::clickAfter(std::function<bool(const std::string&)> when)
{
    clickWhen_ = std::move(when);
    // Drops a click that an earlier predicate armed and drain() has not fired yet, so only the new
    // predicate can click.
    clickArmed_ = false;
}

DownloadFields RecordingWindow::downloadFields()
{
    // The map's operator[] inserts an empty string for any field the test did not set, so unset
    // fields reach the command as empty text; that is also why this method is not const.
    return DownloadFields{fields[DownloadField::TopLatitude],
                          fields[DownloadField::LeftLongitude],
                          fields[DownloadField::BottomLatitude],
                          fields[DownloadField::RightLongitude],
                          fields[DownloadField::ProjectName],
                          fields[DownloadField::SavePath],
                          fields[DownloadField::Zoom]};
}

bool RecordingWindow::drain(DownloadCommand& command, std::chrono::milliseconds limit)
{
    return WaitUntil(
        [&] {
            const bool running = command.deliver();
            // The click runs only after deliver() has returned, so it falls between two batches.
            // This poll then reports false even if the job has ended, so the next poll drains any
            // job the click started.
            if (clickArmed_) {
                clickArmed_ = false;
                if (onClick) onClick();
                return false;
            }
            return !running;
        },
        limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

std::vector<std::string> RecordingWindow::callsStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    return found;
}

void RecordingWindow::record(const std::string& call)
{
    calls.push_back(call);
    if (clickWhen_ && clickWhen_(call)) {
        clickWhen_ = nullptr;
        clickArmed_ = true;
    }
}

void RecordingWindow::setButtonCaption(const std::string& text)
{
    caption = text;
    record("caption " + text);
}

void RecordingWindow::clearLog()
{
    log.clear();
    record("clear");
}

void RecordingWindow::addLogLine(const std::string& line)
{
    log.push_back(line);
    record("log " + line);
}

void RecordingWindow::addLogLines(const std::vector<std::string>& lines)
{
    // Worker lines bypass record(), so they never arm a clickAfter() click; `batches` counts
    // calls, and an empty batch still counts as one.
    ++batches;
    for (const std::string& line : lines) {
        log.push_back(line);
        workerCalls.push_back("log " + line);
    }
}

void RecordingWindow::setDownloadedCountText(const std::string& text)
{
    workerCalls.push_back("count " + text);
}

void RecordingWindow::setStatusPanelText(int panel, const std::string& text)
{
    record("panel" + std::to_string(panel) + " " + text);
}

void RecordingWindow::repaintStatusBar()
{
    record("repaint");
}

void RecordingWindow::showMessage(const std::string& text, const std::string& title)
{
    record("message " + title + "|" + text);
    if (onMessage) onMessage(text);
}

void RecordingWindow::showWarning(const std::string& text)
{
    record("warning " + text);
}

bool RecordingWindow::askYesNo(const std::string& text, const std::string& title)
{
    record("ask " + title + "|" + text);
    return answer;
}

void RecordingWindow::reportError(const std::string& text)
{
    record("error " + text);
}

void RecordingWindow::showProgress(const JobProgress& shown)
{
    progress.push_back(shown);
}

CommandUnderTest::CommandUnderTest(RecordingWindow& window, const std::string& optionsFile)
    : window_(window), command(window, optionsFile, {})
{
    // The lambda captures this, so the CommandUnderTest must stay where it is for as long as the
    // window may click.
    window.onClick = [this] { command.click(window_.downloadFields(), window_.shape); };
}

void CommandUnderTest::run()
{
    command.click(window_.downloadFields(), window_.shape);
    if (!drain()) std::fprintf(stderr, "The job did not end in time\n");
}

void CommandUnderTest::stop()
{
    // The click is sent only while a job runs, so calling stop() on an idle command does not send
    // the Download click.
    if (command.running()) command.click(window_.downloadFields(), window_.shape);
}

Watchdog::Watchdog(std::chrono::seconds limit)
    : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate covers a destructor that set finished_ before this wait began, and any
          // spurious wakeup; wait_for returns false only when the limit passed with finished_
          // still unset.
          if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
              std::fprintf(stderr, "Test hung for %lld s: giving up\n", static_cast<long long>(limit.count()));
              // _Exit ends the process with status 3 at once, running no destructors or atexit
              // handlers, so a thread stuck in the test cannot hold the exit up.
              std::_Exit(3);
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

} // namespace tessaro::test
