#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessaro {

// Wakes the download job's waits as soon as a worker needs the window's
// thread or has ended, instead of leaving the worker blocked until the next
// fixed-length sleep is over. One job waits; any number of workers signal.
class WorkerSignal {
public:
    // Worker side, just before it blocks in DownloadWindow::applyOnWindowThread.
    void handOverStarting()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++pending_;
        }
        wake_.notify_all();
    }

    // Window's thread, when it runs a worker's hand-over.
    void handOverApplied() { --pending_; }

    // Worker side, after it has taken itself off the active worker count.
    void workerEnded()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++ended_;
        }
        wake_.notify_all();
    }

    // Job side: true while a worker waits for the window's thread.
    bool handOverPending() const { return pending_.load() > 0; }

    // Job side: returns after `limit`, or earlier once a worker waits for the
    // window's thread or has ended since the last call.
    void waitForWorkers(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, limit, [this] { return pending_.load() > 0 || ended_ != seenEnded_; });
        seenEnded_ = ended_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<int> pending_{0};
    unsigned long ended_ = 0;
    unsigned long seenEnded_ = 0;
};

}  // namespace tessaro
