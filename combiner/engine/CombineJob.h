#pragma once

#include "CombineEvents.h"
#include "CombineFeedback.h"
#include "CombineRequest.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaro {

// One combine: the "Combine Images..." button's, or `stitchr PROJECT
// OUTPUT`'s. It runs the combine command (RunCombine) on a thread of its own
// from start() on and reports everything to its listener, in order, from
// that thread: the output name, each file as it starts and ends, the log
// lines in batches, the progress, and last its end with a typed result
// (CombineEvents.h). It never waits for a listener nor touches a window; the
// writers under it ask its feedback "go on?" at their own steps.
//
// Threads: start(), cancel(), finished() and waitFor() are called by the
// owner, on any one thread. The job owns its thread, its feedback (the
// cancel-and-progress token) and the writers' decoding pools; its destructor
// cancels it and joins its thread, so nothing of it runs on behind a closed
// window or an ended command line, and the file being written has gone.
class CombineJob {
public:
    // `listener` must outlive the job.
    CombineJob(CombineRequest request, CombineListener& listener);
    ~CombineJob();
    CombineJob(const CombineJob&) = delete;
    CombineJob& operator=(const CombineJob&) = delete;

    // Once. Throws std::system_error when no thread can be made.
    void start();

    // The writer stops at its next step (a tile row, a batch of tiles), its
    // temporary file goes, no further file is started, and the job ends as
    // stopped, without a box. Returns at once; any number of times, also
    // after the end.
    void cancel();

    // True once the end has been reported.
    bool finished() const;
    // Waits for the end at most `limit`; true when it has come.
    bool waitFor(std::chrono::milliseconds limit);

private:
    void run();

    const CombineRequest request_;
    CombineListener& listener_;
    CombineFeedback feedback_;

    mutable std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    // Last: started after everything it uses, joined before any of it goes.
    std::thread thread_;
};

} // namespace tessaro
