#pragma once

#include "AreaShape.h"

#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// The fields of the main window that the download job reads at its start.
enum class DownloadField {
    TopLatitude,    // Edit3
    LeftLongitude,  // Edit2
    BottomLatitude, // Edit1
    RightLongitude, // Edit4
    ProjectName,    // Edit7
    SavePath,       // Edit8
    Zoom,           // Edit6
};

// Where a job stands, for a progress display: tiles ended (saved, present or
// failed) of those estimated, the rate so far and the time left.
struct JobProgress {
    bool running = false; // false: the job has ended; clear the display
    std::string estimate; // "About N tiles (C × R)"
    long long done = 0;
    long long estimated = 0; // at least `done`
    double tilesPerSecond = 0;
    double secondsLeft = -1; // -1: not known yet
};

// What the download job needs of the main window, and nothing more. The real
// window implements it with Qt widgets, the command line with standard
// streams, tests with a recorder.
//
// Threads: every operation is called on the window's thread only. Workers
// never reach the window: the job takes their lines from a queue and hands
// them over in batches.
class DownloadWindow {
public:
    virtual ~DownloadWindow() = default;

    virtual std::string fieldText(DownloadField field) = 0;
    // The area's shape when it is no rectangle; the four coordinate fields
    // then hold its bounding box.
    virtual std::optional<AreaShape> areaShape() { return std::nullopt; }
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

    virtual void processEvents() = 0;

    // A modal box with one OK button.
    virtual void showMessage(const std::string& text, const std::string& title) = 0;
    // The platform's standard warning dialog.
    virtual void showWarning(const std::string& text) = 0;
    // A modal question with Yes and No; true for Yes.
    virtual bool askYesNo(const std::string& text, const std::string& title) = 0;
};

} // namespace tessaro
