#include "WorkerThreads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tessaro {

namespace {

// A thread with nothing to do for this long ends.
constexpr std::chrono::seconds kIdleLife{10};

} // namespace

struct WorkerThreads::Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::function<void()>> tasks;
    int idle = 0;
    int ending = 0; // threads whose task has called taskEnding()
    bool closing = false;
};

namespace {

thread_local bool taskEnded = false;

void Serve(const std::shared_ptr<WorkerThreads::Shared>& shared, std::function<void()> first)
{
    std::function<void()> task = std::move(first);
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        if (task) {
            lock.unlock();
            taskEnded = false;
            task(); // a worker's body never throws
            task = nullptr;
            lock.lock();
            if (taskEnded) --shared->ending;
            continue;
        }
        if (!shared->tasks.empty()) {
            task = std::move(shared->tasks.front());
            shared->tasks.pop_front();
            continue;
        }
        if (shared->closing) return;
        ++shared->idle;
        const bool woken =
            shared->work.wait_for(lock, kIdleLife, [&] { return !shared->tasks.empty() || shared->closing; });
        --shared->idle;
        if (!woken) return;
    }
}

} // namespace

WorkerThreads::WorkerThreads() : shared_(std::make_shared<Shared>()) {}

WorkerThreads::~WorkerThreads()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->work.notify_all();
}

void WorkerThreads::run(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // Only as many tasks wait as there are threads free or about to be.
        if (static_cast<int>(shared_->tasks.size()) < shared_->idle + shared_->ending) {
            shared_->tasks.push_back(std::move(task));
            shared_->work.notify_one();
            return;
        }
    }
    // Detached: a thread holds what it shares, and nothing waits for it.
    std::thread([shared = shared_, first = std::move(task)]() mutable { Serve(shared, std::move(first)); }).detach();
}

void WorkerThreads::taskEnding()
{
    if (taskEnded) return;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->ending;
    taskEnded = true;
}

} // namespace tessaro
