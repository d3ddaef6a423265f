#pragma once

#include "DownloadWindow.h"

#include <string>

namespace tessaro {

// The Download button's command. The window's Button1Click calls run() when
// its caption is exactly "&Download" and stop() otherwise.
//
// Both run on the window's thread. run() returns when the job has ended:
// completed, stopped, refused by a check, or ended by an error, which it
// lets escape to the window's general error report. It processes the
// window's pending events while it runs, so stop() is normally called from
// inside run().
class DownloadJob {
public:
    // `optionsFile` is the downloader's "Tessaro.ini", read for `tilehost`
    // at the start of each run.
    DownloadJob(DownloadWindow& window, std::string optionsFile);

    void run();
    void stop();

    // True from the start of run() until it returns.
    bool isRunning() const;

private:
    DownloadWindow& window_;
    std::string optionsFile_;
    bool running_ = false;
};

}  // namespace tessaro
