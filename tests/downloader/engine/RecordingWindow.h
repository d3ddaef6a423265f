#pragma once

#include "DownloadCommand.h"
#include "DownloadWindow.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

// The main window's fields, by the names of their controls' roles.
enum class DownloadField {
    TopLatitude,    // Edit3
    LeftLongitude,  // Edit2
    BottomLatitude, // Edit1
    RightLongitude, // Edit4
    ProjectName,    // Edit7
    SavePath,       // Edit8
    Zoom,           // Edit6
};

// A DownloadWindow that records what the Download button's command shows of
// its job.
//
// What the command does itself is recorded in `calls`, the job's workers'
// lines and the downloaded count in `workerCalls`, each as one text:
// "caption &Stop", "clear", "log <line>", "count <text>", "panel<n> <text>",
// "repaint", "message <title>|<text>", "warning <text>", "ask
// <title>|<text>", "error <text>". The log memo itself is `log`; `batches`
// counts the batches of worker lines, `progress` holds every progress shown.
class RecordingWindow : public DownloadWindow {
public:
    std::map<DownloadField, std::string> fields;
    std::optional<AreaShape> shape;

    std::vector<std::string> calls;
    std::vector<std::string> workerCalls;
    std::vector<std::string> log;
    std::string caption = "&Download";
    int batches = 0;
    std::vector<JobProgress> progress;
    // The answer to askYesNo().
    bool answer = true;

    // The Download button's click: by default the command's click with the
    // fields; a test may put something else in its place.
    std::function<void()> onClick;
    // Runs after a message box has been recorded.
    std::function<void(const std::string& text)> onMessage;

    // Clicks the button once, right after the batch of events in which a
    // call for which `when` is true was shown.
    void clickAfter(std::function<bool(const std::string& call)> when);

    DownloadFields downloadFields();

    // The lines of `calls` that start with the prefix.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    // Shows the command's events until no job runs; false after `limit`.
    bool drain(DownloadCommand& command, std::chrono::milliseconds limit = std::chrono::seconds(30));

    void setButtonCaption(const std::string& text) override;
    void clearLog() override;
    void addLogLine(const std::string& line) override;
    void addLogLines(const std::vector<std::string>& lines) override;
    void setDownloadedCountText(const std::string& text) override;
    void setStatusPanelText(int panel, const std::string& text) override;
    void repaintStatusBar() override;
    void showMessage(const std::string& text, const std::string& title) override;
    void showWarning(const std::string& text) override;
    bool askYesNo(const std::string& text, const std::string& title) override;
    void reportError(const std::string& text) override;
    void showProgress(const JobProgress& shown) override;

private:
    void record(const std::string& call);

    std::function<bool(const std::string&)> clickWhen_;
    bool clickArmed_ = false;
};

// The Download button's command over a recording window, run as the window
// runs it: run() clicks "&Download" and shows the job's events until it has
// ended; a click armed with clickAfter() comes between two batches.
class CommandUnderTest {
public:
    CommandUnderTest(RecordingWindow& window, const std::string& optionsFile);

    void run();
    // The Stop command: the click while the job runs.
    void stop();
    bool isRunning() const { return command.running(); }
    void setRefreshDays(int days) { command.setRefreshDays(days); }
    // Shows the events until the job has ended; false after `limit`.
    bool drain(std::chrono::milliseconds limit = std::chrono::seconds(30)) { return window_.drain(command, limit); }

    RecordingWindow& window_;
    DownloadCommand command;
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
