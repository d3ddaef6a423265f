#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessaro {

// Wakes the download job's waits as soon as a worker has ended, instead of
// leaving a free slot unused until the next fixed-length sleep is over. One
// job waits; any number of workers signal.
class WorkerSignal {
public:
    // Worker side, after it has taken itself off the active worker count.
    void workerEnded()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++ended_;
        }
        wake_.notify_all();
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
    std::mutex mutex_;
    std::condition_variable wake_;
    unsigned long ended_ = 0;
    unsigned long seenEnded_ = 0; // job side only
};

} // namespace tessaro
