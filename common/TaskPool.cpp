/*
 * Runs one job of numbered tasks at a time across helper threads and the calling thread, all
 * sharing one mutex-guarded state. start() publishes the job and wakes the helpers; each thread
 * claims the next index under the lock and runs it unlocked. wait() joins in, then sleeps until
 * every index is claimed and none is running.
 */
#include "TaskPool.h"

#include <algorithm>
#include <system_error>

namespace tessaro {

TaskPool::TaskPool(unsigned threads)
{
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Starting at 1 leaves one share for the caller, which works inside wait().
    for (unsigned t = 1; t < threads; ++t) {
        try {
            helpers_.emplace_back([this] { helperLoop(); });
        } catch (const std::system_error&) {
            break; // fewer threads only make it slower
        }
    }
}

TaskPool::~TaskPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void TaskPool::run(int count, const std::function<void(int)>& task)
{
    start(count, task);
    wait();
}

void TaskPool::start(int count, std::function<void(int)> task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(task);
        task_ = &job_;
        count_ = count;
        next_ = 0;
    }
    wake_.notify_all();
}

void TaskPool::wait()
{
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    // The last task to finish signals done_ from work(); a count of zero or less returns at once,
    // since nothing is claimed or running.
    done_.wait(lock, [this] { return next_ >= count_ && running_ == 0; });
    task_ = nullptr;
    job_ = nullptr;
}

void TaskPool::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (task_ && next_ < count_ && !stopping_) {
        const int index = next_++;
        ++running_;
        const std::function<void(int)>& task = *task_;
        lock.unlock();
        task(index);
        lock.lock();
        if (--running_ == 0 && next_ >= count_) done_.notify_all();
    }
}

void TaskPool::helperLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || (task_ && next_ < count_); });
            if (stopping_) return;
        }
        work();
    }
}

} // namespace tessaro
