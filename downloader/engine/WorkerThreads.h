#pragma once

#include <functional>
#include <memory>

namespace tessaro {

// The threads that download workers run on. A worker still runs at once on
// a thread of its own, but the thread is one that an earlier worker has
// finished with whenever there is one: creating and ending a thread for each
// tile costs more than fetching a tile from a fast service. A thread idle for
// a while ends. Thread-safe; shared by a job and its workers.
class WorkerThreads {
public:
    WorkerThreads();
    // Idle threads end; a thread still running a task ends after it.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs the task at once on an idle thread, or on a new one. Throws
    // std::system_error when a new thread is needed and cannot be made; the
    // task then does not run.
    void run(std::function<void()> task);

    // Called by a task on its last steps, before it tells anyone it has
    // ended: its thread is about to be free, so the next task waits for it
    // rather than for a new thread.
    void taskEnding();

    // What the threads share; defined beside them.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace tessaro
