#pragma once

#include "DownloadWindow.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tessaro {

class DownloadProgress;

// The download job's window when tessaro runs from a command line, without a
// display: the fields hold a project's values, each log memo line goes to
// `log` (standard output) as it comes, the text of each box to `messages`
// (standard error), and the progress to `progress`; `logSharesBar` when the
// log goes to the terminal that shows the progress bar.
//
// Threads: made and used on the job's thread; workers hand their changes
// over with applyOnWindowThread(), which waits until the job's thread has run
// them in processEvents(), as the real window does.
class ConsoleWindow : public DownloadWindow {
public:
    ConsoleWindow(std::map<DownloadField, std::string> fields, std::ostream& log, std::ostream& messages,
                  DownloadProgress& progress, bool logSharesBar);

    // The Stop command, run inside processEvents() once `interrupted` holds
    // (Ctrl+C) while the button reads "&Stop", as a click on it would be.
    void setStopCommand(std::function<bool()> interrupted, std::function<void()> stop);

    // True once the job has written its log file: it completed.
    bool logSaved() const { return logSaved_; }

    std::string fieldText(DownloadField field) override;
    void setButtonCaption(const std::string& caption) override;
    void clearLog() override;
    void addLogLine(const std::string& line) override;
    void saveLogLines(const std::string& path) override;
    void setDownloadedCountText(const std::string& text) override;
    void setStatusPanelText(int panel, const std::string& text) override;
    void repaintStatusBar() override {}
    void processEvents() override;
    void showMessage(const std::string& text, const std::string& title) override;
    void showWarning(const std::string& text) override;
    void applyOnWindowThread(const std::function<void()>& apply) override;

private:
    void runHandOvers();
    void showProgress();

    const std::map<DownloadField, std::string> fields_;
    std::ostream& log_;
    std::ostream& messages_;
    DownloadProgress& progress_;
    const bool logSharesBar_;
    const std::thread::id windowThread_ = std::this_thread::get_id();

    std::string caption_ = "&Download";
    std::vector<std::string> lines_;
    bool logSaved_ = false;
    long long tilesStarted_ = 0;
    long long tilesDone_ = 0;

    std::function<bool()> interrupted_;
    std::function<void()> stop_;
    bool stopSent_ = false;

    struct HandOver {
        const std::function<void()>* apply;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable applied_;
    std::deque<HandOver*> handOvers_;
};

} // namespace tessaro
