#pragma once

#include "DownloadEvents.h"
#include "DownloadRequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessaro {

class PacerClock;
class WorkerThreads;

// One download: the Download button's job, or `tessaro --download`'s. It
// makes the picture folder, writes the project file's Main and Area
// sections, walks the area (AreaScan), hands each new tile to a worker
// (TGetMM) on its pool of threads, and ends with the Pictures section, the
// log file, the list of failed tiles and its account.
//
// It runs on a thread of its own from start() on and reports everything to
// its listener, in order, from that thread: its log lines, the tiles as they
// end, the scan's place, the workers running, its progress, and last its end
// with a typed result (DownloadEvents.h). It never waits for a listener nor
// touches a window.
//
// Threads: start(), cancel(), finished() and waitFor() are called by the
// owner, on any one thread. The job owns its threads, its cancel token and
// all its state; its destructor cancels it and joins every thread, so
// nothing of it runs on behind its owner.
class DownloadJob {
public:
    // `listener` must outlive the job.
    DownloadJob(DownloadRequest request, DownloadListener& listener);
    ~DownloadJob();
    DownloadJob(const DownloadJob&) = delete;
    DownloadJob& operator=(const DownloadJob&) = delete;

    // The clock of the pace of requests and of the waits before retries;
    // tests hand one that does not sleep. Before start().
    void setPacerClock(std::shared_ptr<PacerClock> clock);

    // Once. Throws std::system_error when no thread can be made.
    void start();

    // The scan stops at its next point and every transfer and wait of the
    // workers ends at once (libcurl is told within its next progress call);
    // the job then ends as stopped, with its account. Returns at once; may
    // be called any number of times, also after the end.
    void cancel();

    // True once the end has been reported.
    bool finished() const;
    // Waits for the end at most `limit`; true when it has come.
    bool waitFor(std::chrono::milliseconds limit);

    // What the job did with the tiles so far; safe once finished().
    struct Body;

private:
    std::unique_ptr<Body> body_;
    std::shared_ptr<WorkerThreads> threads_;
    std::shared_ptr<PacerClock> pacerClock_;

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool started_ = false;
    bool finished_ = false;
};

} // namespace tessaro
