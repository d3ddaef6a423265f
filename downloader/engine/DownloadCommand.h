#pragma once

#include "DownloadChecks.h"
#include "DownloadEvents.h"
#include "DownloadWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaro {

class DownloadJob;
class PacerClock;

// The Download button's command: with no job running a click checks the
// fields, asks before a big job, and starts a DownloadJob; with one running
// it is the Stop command. The job's events come back through a queue and
// are shown by deliver() on the window's thread: log lines, the count
// field, the status panels, the progress, and at the end the account and
// one box.
//
// Threads: every function on the window's thread. `wake` (given at
// construction) is called on the job's thread when events are waiting; the
// window then calls deliver() on its own thread.
class DownloadCommand {
public:
    DownloadCommand(DownloadWindow& window, std::string optionsFile, std::function<void()> wake);
    // stopAndWait().
    ~DownloadCommand();
    DownloadCommand(const DownloadCommand&) = delete;
    DownloadCommand& operator=(const DownloadCommand&) = delete;

    // The button's click. Errors of the checks are reported through the
    // window; nothing escapes.
    void click(const DownloadFields& fields, const std::optional<AreaShape>& shape);

    // Shows the events that have come since the last call. True while the
    // job runs or has events left to show.
    bool deliver();

    // True from a click that starts a job until its end has been shown.
    bool running() const { return job_ != nullptr; }

    // Stops the job and waits for it to end, at most `limit`: its files are
    // written, its events dropped unseen. For a window that closes.
    void stopAndWait(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // Tiles older than this many days are asked for again in the jobs from
    // now on; kRefreshAsOptionsSay leaves it to `refreshdays`.
    void setRefreshDays(int days) { refreshDays_ = days; }
    // For tests: the clock of the pace and of the waits before retries, and
    // shorter deadlines.
    void setPacerClock(std::shared_ptr<PacerClock> clock) { pacerClock_ = std::move(clock); }
    void setRequestTimes(std::chrono::milliseconds deadline, std::chrono::milliseconds firstRetryWait);

private:
    void start(const DownloadFields& fields, const std::optional<AreaShape>& shape);
    void stop();
    void show(DownloadEvent& event);
    void showEnd(const DownloadResult& result);
    void resetButton(const std::string& threadsText);

    DownloadWindow& window_;
    const std::string optionsFile_;
    DownloadEventQueue events_;
    std::unique_ptr<DownloadJob> job_;
    int refreshDays_ = kRefreshAsOptionsSay;
    std::shared_ptr<PacerClock> pacerClock_;
    std::optional<std::chrono::milliseconds> deadline_, firstRetryWait_;
};

} // namespace tessaro
