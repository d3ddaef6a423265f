#pragma once

#include "DownloadEvents.h"

#include <ostream>

namespace tessaro {

class DownloadProgress;

// `tessaro --download`'s listener of its job: each log memo line goes to
// `log` (standard output) as it comes, the text of the end box (or the
// error) to `messages` (standard error), and the progress to `progress`;
// `logSharesBar` when the log goes to the terminal that shows the bar.
//
// Threads: called on the job's thread; result() once the job has ended.
class ConsoleListener : public DownloadListener {
public:
    ConsoleListener(std::ostream& log, std::ostream& messages, DownloadProgress& progress, bool logSharesBar);

    void onEvent(DownloadEvent event) override;

    const DownloadResult& result() const { return result_; }

private:
    void writeLine(const std::string& line);

    std::ostream& log_;
    std::ostream& messages_;
    DownloadProgress& progress_;
    const bool logSharesBar_;
    DownloadResult result_;
};

} // namespace tessaro
