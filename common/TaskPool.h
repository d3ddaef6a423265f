#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaro {

// Threads that run the numbered tasks of one job at a time; the thread that
// asks for the job works on it too, so one thread means no helper at all.
//
// Threads: run() is called from one thread only (the owner's).
class TaskPool {
public:
    // 0 threads means one per core.
    explicit TaskPool(unsigned threads);
    // Lets each helper finish the task in its hands, then joins them; the
    // rest of a job started and not waited for is dropped.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Runs task(0) ... task(count - 1) on the helpers and this thread and
    // returns when all have ended. `task` must not throw.
    void run(int count, const std::function<void(int)>& task);

    // The same in two halves, so that this thread can do other work while
    // the helpers begin: start() hands the job to the helpers and returns at
    // once; wait() works on what is left and returns when all have ended.
    // Nothing runs before wait() when there are no helpers. One job at a
    // time: every start() is followed by a wait() before the next job.
    void start(int count, std::function<void(int)> task);
    void wait();

private:
    void work();
    void helperLoop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<void(int)> job_;
    const std::function<void(int)>* task_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace tessaro
