#pragma once

#include <functional>
#include <memory>

namespace tessaro {

// The threads that download workers run on. A worker still runs at once on
// a thread of its own, but the thread is one that an earlier worker has
// finished with whenever there is one: creating and ending a thread for each
// tile costs more than fetching a tile from a fast service. A thread idle for
// a while ends. Every thread is joined: none outlives the object, so nothing
// a task uses is destroyed under it when the program ends. Thread-safe; owned
// by the download job, used by its workers.
class WorkerThreads {
public:
    WorkerThreads();
    // close().
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Runs the task at once on an idle thread, or on a new one. Throws
    // std::system_error when a new thread is needed and cannot be made; the
    // task then does not run. Not after close().
    void run(std::function<void()> task);

    // Called by a task on its last steps, on its own thread, before it tells
    // anyone it has ended: its thread is about to be free, so the next task
    // waits for it rather than for a new thread. Needs no object, so that a
    // task never holds the one that joins it.
    static void taskEnding();

    // Lets every task started so far run to its end, then ends and joins
    // every thread; no thread is ever let go. The caller has told the tasks
    // to end first: a cancelled transfer ends within about a second (libcurl
    // asks the cancel flag at least that often, even while it resolves a
    // name or waits for an answer), so the wait is short. Once only; the
    // window's thread calls it.
    void close();

    // What the threads share; defined beside them.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace tessaro
