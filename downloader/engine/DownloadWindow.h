#pragma once

#include "DownloadEvents.h"

#include <string>
#include <vector>

namespace tessaro {

// What the Download button's command (DownloadCommand) does to the main
// window, and nothing more: the real window implements it with Qt widgets,
// tests with a recorder.
//
// Threads: every operation is called on the window's thread only; the job's
// events reach it there in batches.
class DownloadWindow {
public:
    virtual ~DownloadWindow() = default;

    virtual void setButtonCaption(const std::string& caption) = 0;

    // The log memo. It may show only its newest lines; the job keeps the log
    // file itself.
    virtual void clearLog() = 0;
    virtual void addLogLine(const std::string& line) = 0;
    // Several lines of workers at once, in order.
    virtual void addLogLines(const std::vector<std::string>& lines) = 0;

    // The downloaded count field (Edit5).
    virtual void setDownloadedCountText(const std::string& text) = 0;

    // Status bar panels are numbered from 0.
    virtual void setStatusPanelText(int panel, const std::string& text) = 0;
    virtual void repaintStatusBar() = 0;

    // The estimate, progress bar, rate and time left, and the window title's
    // percentage.
    virtual void showProgress(const JobProgress& progress) = 0;

    // A modal box with one OK button.
    virtual void showMessage(const std::string& text, const std::string& title) = 0;
    // The platform's standard warning dialog.
    virtual void showWarning(const std::string& text) = 0;
    // A modal question with Yes and No; true for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& title) = 0;
    // The general error report: a box titled with the program's name.
    virtual void reportError(const std::string& text) = 0;
};

} // namespace tessaro
