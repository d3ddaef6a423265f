#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessaro {

// Wakes the download job's waits as soon as a worker needs the window's
// thread or has ended, instead of leaving the worker blocked until the next
// fixed-length sleep is over. One job looks and waits; any number of
// workers signal.
class WorkerSignal {
public:
    // A hand-over is announced just before it is queued for the window, so
    // the job may look before it has arrived; it then looks again this soon
    // rather than spinning on the window's empty queue.
    static constexpr std::chrono::microseconds kLookAgain{200};

    // Worker side, just before it blocks in DownloadWindow::applyOnWindowThread.
    void handOverStarting()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++pending_;
            ++started_;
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

    // Job side: true when a hand-over has been announced since the last look,
    // or one announced earlier is still not applied after kLookAgain.
    bool windowWanted(std::chrono::steady_clock::duration sinceLastLook)
    {
        const unsigned long started = started_.load();
        if (started != seenStarted_) {
            seenStarted_ = started;
            return true;
        }
        return pending_.load() > 0 && sinceLastLook >= kLookAgain;
    }

    // Job side: returns after `limit`, or earlier once a hand-over has been
    // announced or a worker has ended since the last call.
    void waitForWorkers(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::chrono::steady_clock::duration wait =
            pending_.load() > 0 ? std::min<std::chrono::steady_clock::duration>(limit, kLookAgain) : limit;
        wake_.wait_for(lock, wait, [this] { return started_.load() != seenStarted_ || ended_ != seenEnded_; });
        seenStarted_ = started_.load();
        seenEnded_ = ended_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<int> pending_{0};
    std::atomic<unsigned long> started_{0};
    unsigned long ended_ = 0;
    // Job side only.
    unsigned long seenStarted_ = 0;
    unsigned long seenEnded_ = 0;
};

} // namespace tessaro
