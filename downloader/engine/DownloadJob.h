#pragma once

#include "DownloadWindow.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace tessaro {

class ConnectionPool;
class WorkerSignal;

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
    enum class ScanEnd { Finished, Stopped };

    struct Area;
    struct ScanState;

    void runJob();
    void refuse(const std::string& text, const std::string& title);
    void resetButton();
    ScanEnd scanArea(const Area& area, ScanState& state);
    void startTile(const Area& area, ScanState& state, const std::string& tileUrl, double latitude, double longitude);
    void waitForFreeWorker();
    void endWorkersOfAnEarlierJob();
    void waitForAllWorkers();
    void processEvents();
    void processEventsOnBudget();

    DownloadWindow& window_;
    std::string optionsFile_;
    bool running_ = false;

    // Shared with the workers, which may outlive a job: kept-alive
    // connections, the wake-up of the job's waits, and the cancel token of
    // the transfers started since the last Stop.
    std::shared_ptr<ConnectionPool> connections_;
    std::shared_ptr<WorkerSignal> signal_;
    std::shared_ptr<std::atomic<bool>> cancelled_;

    std::chrono::steady_clock::time_point lastEvents_{};
};

} // namespace tessaro
