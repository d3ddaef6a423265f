#pragma once

#include "DownloadWindow.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

// A DownloadWindow that records what the job and its workers do to it.
//
// Calls of the job are recorded in `calls`, those that workers hand over in
// `workerCalls`, each as one text: "caption &Stop", "clear", "log <line>",
// "save <path>", "count <text>", "panel<n> <text>", "repaint",
// "message <title>|<text>", "warning <text>". The log memo itself is `log`.
//
// applyOnWindowThread() queues the hand-over and blocks its worker until the
// job's thread runs it in processEvents(), as the real window does.
class RecordingWindow : public DownloadWindow {
public:
    std::map<DownloadField, std::string> fields;

    std::vector<std::string> calls;
    std::vector<std::string> workerCalls;
    std::vector<std::string> log;
    std::string caption = "&Download";

    // The Download button's click, as the real window's handler runs it.
    std::function<void()> onClick;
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
    void saveLogLines(const std::string& path) override;
    void setDownloadedCountText(const std::string& text) override;
    void setStatusPanelText(int panel, const std::string& text) override;
    void repaintStatusBar() override;
    void processEvents() override;
    void showMessage(const std::string& text, const std::string& title) override;
    void showWarning(const std::string& text) override;
    void applyOnWindowThread(const std::function<void()>& apply) override;

private:
    void record(const std::string& call);

    struct HandOver {
        const std::function<void()>* apply;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable applied_;
    std::deque<HandOver*> queue_;
    bool inHandOver_ = false;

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
