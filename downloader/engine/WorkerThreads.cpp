#include "WorkerThreads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaro {

namespace {

// A thread with nothing to do for this long ends.
constexpr std::chrono::seconds kIdleLife{10};

} // namespace

struct WorkerThreads::Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable threadEnded;
    std::deque<std::function<void()>> tasks;
    int idle = 0;
    int ending = 0; // threads whose task has called taskEnding()
    bool closing = false;
    // Every thread made and not yet joined, and those of them that have left
    // Serve: joining one of those returns at once.
    std::vector<std::thread> threads;
    std::vector<std::thread::id> ended;
};

namespace {

thread_local bool taskEnded = false;
// The threads' shared state, on each of the threads.
thread_local WorkerThreads::Shared* servedBy = nullptr;

void Serve(const std::shared_ptr<WorkerThreads::Shared>& owner, std::function<void()> first)
{
    WorkerThreads::Shared& shared = *owner;
    servedBy = &shared;
    std::function<void()> task = std::move(first);
    std::unique_lock<std::mutex> lock(shared.mutex);
    for (;;) {
        if (task) {
            lock.unlock();
            taskEnded = false;
            task(); // a worker's body never throws
            task = nullptr;
            lock.lock();
            if (taskEnded) --shared.ending;
            continue;
        }
        if (!shared.tasks.empty()) {
            task = std::move(shared.tasks.front());
            shared.tasks.pop_front();
            continue;
        }
        if (shared.closing) break;
        ++shared.idle;
        const bool woken =
            shared.work.wait_for(lock, kIdleLife, [&] { return !shared.tasks.empty() || shared.closing; });
        --shared.idle;
        if (!woken) break;
    }
    shared.ended.push_back(std::this_thread::get_id());
    shared.threadEnded.notify_all();
}

// Joins the threads that have left Serve. Called with the mutex held; the
// joins are short, as those threads only return.
void JoinEnded(WorkerThreads::Shared& shared)
{
    for (const std::thread::id id : shared.ended) {
        const auto thread = std::find_if(shared.threads.begin(), shared.threads.end(),
                                         [id](const std::thread& candidate) { return candidate.get_id() == id; });
        if (thread == shared.threads.end()) continue;
        thread->join();
        shared.threads.erase(thread);
    }
    shared.ended.clear();
}

} // namespace

WorkerThreads::WorkerThreads() : shared_(std::make_shared<Shared>()) {}

WorkerThreads::~WorkerThreads()
{
    close();
}

void WorkerThreads::run(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    // Only as many tasks wait as there are threads free or about to be.
    if (static_cast<int>(shared_->tasks.size()) < shared_->idle + shared_->ending) {
        shared_->tasks.push_back(std::move(task));
        shared_->work.notify_one();
        return;
    }
    // Threads that have idled out are joined here, so that a long job keeps
    // no list of ended threads.
    JoinEnded(*shared_);
    shared_->threads.reserve(shared_->threads.size() + 1);
    // Started with the mutex held: the new thread waits for it before Serve
    // looks at anything, and its handle is in the list before it can end.
    shared_->threads.emplace_back(
        [shared = shared_, first = std::move(task)]() mutable { Serve(shared, std::move(first)); });
}

void WorkerThreads::taskEnding()
{
    if (taskEnded || !servedBy) return;
    std::lock_guard<std::mutex> lock(servedBy->mutex);
    ++servedBy->ending;
    taskEnded = true;
}

void WorkerThreads::close()
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->closing = true;
    shared_->work.notify_all();
    while (!shared_->threads.empty()) {
        JoinEnded(*shared_);
        if (shared_->threads.empty()) break;
        shared_->threadEnded.wait(lock, [&] { return !shared_->ended.empty(); });
    }
}

} // namespace tessaro
