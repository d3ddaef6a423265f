#pragma once

#include "DownloadAccount.h"
#include "DownloadWindow.h"
#include "TileEtags.h"
#include "TileSource.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

class CancelToken;
class ConnectionPool;
class RequestPacer;
class StreamedTextFile;
class TileReportQueue;
struct TileReport;
class WorkerSignal;
class WorkerThreads;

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
    // `optionsFile` is the downloader's "Tessaro.ini", read for the tile
    // source and `confirmtiles` at the start of each run.
    DownloadJob(DownloadWindow& window, std::string optionsFile);
    // Cancels the workers still running and waits a few seconds at most for
    // them to end; never touches the window.
    ~DownloadJob();

    void run();
    void stop();

    // Tile files older than this many days are asked for again in the runs
    // from now on, whatever `refreshdays` says; -1 (the default) leaves it
    // to `refreshdays`, 0 refreshes nothing.
    void setRefreshDays(int days) { refreshOverride_ = days; }

    // True from the start of run() until it returns.
    bool isRunning() const;

    // A stopped job does not wait for the worker of the tile it was
    // preparing when the Stop came. The window calls this now and then after
    // the job has returned: it shows what such workers report, their lines
    // and the downloaded count. True while one may still report. Does
    // nothing while a job runs.
    bool applyLateReports();

    // What the last job that got as far as its scan did with its tiles;
    // `valid` false before that.
    const DownloadAccount& account() const { return account_; }
    // True once the last job has written its log file: it completed.
    bool completed() const { return completed_; }
    // True when the last job was stopped by a full disk.
    bool diskFull() const { return diskFull_; }

private:
    enum class ScanEnd { Finished, Stopped };

    struct Area;
    struct ScanState;

    void runJob();
    void refuse(const std::string& text, const std::string& title);
    void resetButton();
    bool confirmSize(Area& area, const std::string& zoomText);
    ScanEnd scanArea(const Area& area, ScanState& state);
    double nextRowLatitude(const Area& area, double latitude) const;
    void startTile(const Area& area, ScanState& state, double latitude, double longitude);
    void waitForFreeWorker();
    void endWorkersOfAnEarlierJob();
    void waitForAllWorkers();
    void processEvents();
    void processEventsOnBudget();
    void logLine(const std::string& line);
    // Applies the workers' reports: their lines in the memo and the log
    // file, the downloaded count, the account and the progress. At most
    // every 50 ms unless `now`.
    void takeReports(bool now);
    // Their lines in the memo and the open log file, and the count field.
    void showReports(const std::vector<TileReport>& batch);
    void showProgress(bool running);
    void endAccount();
    // A token for the workers started from now on, whose cancel() also wakes
    // the pacer's waits.
    std::shared_ptr<CancelToken> newCancelToken() const;
    // A tile could not be written for a full disk: no later tile could be
    // either, so fetching stops at once, as a Stop would stop it.
    void stopOnFullDisk();
    // The end of a job stopped by a full disk: its account, its list of
    // missing tiles and its box.
    void endOnFullDisk();

    DownloadWindow& window_;
    std::string optionsFile_;
    bool running_ = false;

    // Shared with the workers, which may outlive a run but never the job
    // object: kept-alive connections, the pace of requests, the queue of
    // their reports, the wake-up of the job's waits, the threads they run on,
    // and the cancel token of the transfers started since the last Stop.
    std::shared_ptr<ConnectionPool> connections_;
    std::shared_ptr<RequestPacer> pacer_;
    std::shared_ptr<TileReportQueue> reports_;
    std::shared_ptr<WorkerSignal> signal_;
    std::shared_ptr<WorkerThreads> threads_;
    std::shared_ptr<CancelToken> cancel_;

    // Of the current job.
    int maxWorkers_ = TileSource::kMostThreads;
    int retries_ = TileSource::kDefaultRetries;
    int timeoutSeconds_ = TileSource::kDefaultTimeout;
    int refreshOverride_ = -1;
    int refreshDays_ = 0;
    // The ETags the workers start with, and those of the job's tiles as they
    // end, written to etagsPath_ at the end of a refreshing job.
    std::shared_ptr<const TileEtags> startEtags_;
    TileEtags etags_;
    bool etagsChanged_ = false;
    std::string etagsPath_;
    bool diskFull_ = false;
    std::string pictureFolder_;
    std::unique_ptr<StreamedTextFile> logFile_;
    std::unique_ptr<StreamedTextFile> failedFile_;
    std::string failedPath_;
    DownloadAccount account_;
    bool completed_ = false;
    JobProgress progress_;
    std::chrono::steady_clock::time_point started_{};

    std::chrono::steady_clock::time_point lastEvents_{};
    std::chrono::steady_clock::time_point lastReports_{};
};

} // namespace tessaro
