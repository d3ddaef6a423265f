#pragma once

#include <atomic>

namespace tessaro {

// The three values that tie the download job to its workers. They are
// process-wide because a worker runs on after the job that started it has
// moved on, and nothing but these counts is shared between them.

// Workers started and not yet ended. The job sets it to 0 at its start and
// adds 1 before each worker runs; a worker takes 1 off as the last thing it
// does, after it has queued its report. So once the count is 0 and the job
// has taken the queue, every worker's line is in the log memo.
inline std::atomic<int> activeWorkerCount{0};

// Tiles saved by the workers of the current job; set to 0 when a job starts.
inline std::atomic<int> downloadedCount{0};

// Tells the area scan to stop. Read and written on the window's thread only.
inline bool stopFlag = true;

} // namespace tessaro
