#pragma once

#include "DownloadWindow.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

// A DownloadWindow that records what the job and its workers do to it.
//
// Calls of the job are recorded in `calls`, what it applies of its workers'
// reports (their lines and the downloaded count) in `workerCalls`, each as
// one text: "caption &Stop", "clear", "log <line>", "count <text>",
// "panel<n> <text>", "repaint", "message <title>|<text>", "warning <text>",
// "ask <title>|<text>". The log memo itself is `log`; `batches` counts the
// batches of worker lines, `progress` holds every progress shown.
class RecordingWindow : public DownloadWindow {
public:
    std::map<DownloadField, std::string> fields;

    std::vector<std::string> calls;
    std::vector<std::string> workerCalls;
    std::vector<std::string> log;
    std::string caption = "&Download";
    int batches = 0;
    std::vector<JobProgress> progress;
    // The answer to askYesNo().
    bool answer = true;

    // The Download button's click, as the real window's handler runs it.
    std::function<void()> onClick;
    // Makes a click run or stop the job, as the window's Button1Click does.
    template <class Job> void clickRuns(Job& job)
    {
        onClick = [this, &job] {
            if (caption == "&Download")
                job.run();
            else
                job.stop();
        };
    }
    // Runs after a message box has been recorded, while the job waits for it.
    std::function<void(const std::string& text)> onMessage;

    // Clicks the button at the first processEvents() after a job call for
    // which `when` is true (once).
    void clickAfter(std::function<bool(const std::string& call)> when);

    // Processes events until no worker runs; false after `limit`.
    bool drain(std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The lines of `calls` that start with the prefix.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    std::string fieldText(DownloadField field) override;
    void setButtonCaption(const std::string& text) override;
    void clearLog() override;
    void addLogLine(const std::string& line) override;
    void addLogLines(const std::vector<std::string>& lines) override;
    void setDownloadedCountText(const std::string& text) override;
    void setStatusPanelText(int panel, const std::string& text) override;
    void repaintStatusBar() override;
    void processEvents() override;
    void showMessage(const std::string& text, const std::string& title) override;
    void showWarning(const std::string& text) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    void showProgress(const JobProgress& shown) override;

private:
    void record(const std::string& call);

    std::function<bool(const std::string&)> clickWhen_;
    bool clickArmed_ = false;
};

// Ends the test program when a test hangs, instead of leaving CI waiting.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit);
    ~Watchdog();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

} // namespace tessaro::test
