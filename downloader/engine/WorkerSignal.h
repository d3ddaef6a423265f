#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessaro {

// The workers of one download job that have started and not yet ended, and
// the wake-up of the job's waits as soon as one ends, instead of leaving a
// free slot unused until a fixed-length sleep is over. One job waits; any
// number of workers signal. Thread-safe; the job and its workers share it.
class WorkerSignal {
public:
    // Job side, before the worker runs: its own end can never come first.
    void workerStarted()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++active_;
    }

    // Job side, for a worker that could not be started after all.
    void workerNotStarted() { workerEnded(); }

    // Worker side, as the last thing it does, after its report is queued:
    // once the count is 0 and the job has taken the queue, every worker's
    // report is in hand.
    void workerEnded()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --active_;
            ++ended_;
        }
        wake_.notify_all();
    }

    int active() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return active_;
    }

    // Job side: returns after `limit`, or earlier once a worker has ended
    // since the last call.
    void waitForWorkers(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, limit, [this] { return ended_ != seenEnded_; });
        seenEnded_ = ended_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    int active_ = 0;
    unsigned long ended_ = 0;
    unsigned long seenEnded_ = 0; // job side only
};

} // namespace tessaro
