#pragma once

#include <functional>
#include <string>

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

// What the download job and its workers need of the main window, and nothing
// more. The real window implements it with Qt widgets; tests implement it with
// a recorder.
//
// Threads: every operation except applyOnWindowThread() is called on the
// window's thread only. Workers never call the window directly: they pass a
// function to applyOnWindowThread(), which runs it on the window's thread the
// next time that thread processes pending events, and returns only after it
// has run.
class DownloadWindow {
public:
    virtual ~DownloadWindow() = default;

    virtual std::string fieldText(DownloadField field) = 0;
    virtual void setButtonCaption(const std::string& caption) = 0;

    virtual void clearLog() = 0;
    virtual void addLogLine(const std::string& line) = 0;
    // Writes the log memo's lines to a text file with CR LF line ends.
    // Throws std::runtime_error with the text users see when it cannot.
    virtual void saveLogLines(const std::string& path) = 0;

    // The downloaded count field (Edit5).
    virtual void setDownloadedCountText(const std::string& text) = 0;

    // Status bar panels are numbered from 0.
    virtual void setStatusPanelText(int panel, const std::string& text) = 0;
    virtual void repaintStatusBar() = 0;

    virtual void processEvents() = 0;

    // A modal box with one OK button.
    virtual void showMessage(const std::string& text, const std::string& title) = 0;
    // The platform's standard warning dialog.
    virtual void showWarning(const std::string& text) = 0;

    // Called from any thread; see the class comment.
    virtual void applyOnWindowThread(const std::function<void()>& apply) = 0;
};

} // namespace tessaro
