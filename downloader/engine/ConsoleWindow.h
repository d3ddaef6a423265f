#pragma once

#include "DownloadWindow.h"

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tessaro {

class DownloadProgress;

// The download job's window when tessaro runs from a command line, without a
// display: the fields hold a project's values, each log memo line goes to
// `log` (standard output) as it comes, the text of each box to `messages`
// (standard error), and the progress to `progress`; `logSharesBar` when the
// log goes to the terminal that shows the progress bar.
//
// Threads: made and used on the job's thread only.
class ConsoleWindow : public DownloadWindow {
public:
    ConsoleWindow(std::map<DownloadField, std::string> fields, std::ostream& log, std::ostream& messages,
                  DownloadProgress& progress, bool logSharesBar);

    // The Stop command, run inside processEvents() once `interrupted` holds
    // (Ctrl+C) while the button reads "&Stop", as a click on it would be.
    void setStopCommand(std::function<bool()> interrupted, std::function<void()> stop);

    // The project's shape, when its area is no rectangle.
    void setAreaShape(std::optional<AreaShape> shape) { shape_ = std::move(shape); }

    std::string fieldText(DownloadField field) override;
    std::optional<AreaShape> areaShape() override { return shape_; }
    void setButtonCaption(const std::string& caption) override;
    void clearLog() override;
    void addLogLine(const std::string& line) override;
    void addLogLines(const std::vector<std::string>& lines) override;
    void setDownloadedCountText(const std::string& text) override;
    void setStatusPanelText(int panel, const std::string& text) override;
    void repaintStatusBar() override {}
    void processEvents() override;
    void showMessage(const std::string& text, const std::string& title) override;
    void showWarning(const std::string& text) override;
    // Nobody is there to answer: the command asked for the download, so the
    // answer is Yes; the question still goes to `messages`.
    bool askYesNo(const std::string& text, const std::string& title) override;
    void showProgress(const JobProgress& progress) override;

private:
    const std::map<DownloadField, std::string> fields_;
    std::optional<AreaShape> shape_;
    std::ostream& log_;
    std::ostream& messages_;
    DownloadProgress& progress_;
    const bool logSharesBar_;

    std::string caption_ = "&Download";

    std::function<bool()> interrupted_;
    std::function<void()> stop_;
    bool stopSent_ = false;
};

} // namespace tessaro
