#pragma once

#include "DownloadAccount.h"
#include "TileReports.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace tessaro {

// Where a job stands, for a progress display: tiles ended (saved, present,
// failed or stopped) of those estimated, the rate so far and the time left.
struct JobProgress {
    bool running = false; // false: the job has ended; clear the display
    std::string estimate; // "About N tiles (C × R)"
    long long done = 0;
    long long estimated = 0; // at least `done`
    double tilesPerSecond = 0;
    double secondsLeft = -1; // -1: not known yet
};

// How a job ended.
enum class DownloadEnd {
    Completed, // its scan went through; `Pictures` and the summary are written
    Stopped,   // cancelled by its owner (the Stop command, a closed window, Ctrl+C)
    DiskFull,  // a tile could not be written for a full disk: fetching stopped
    Refused,   // a check the job makes itself failed before anything was fetched
    Failed,    // an error the job does not check for; `cause` holds its words
};

// The end of a job, with the box that tells the user of it.
struct DownloadResult {
    DownloadEnd end = DownloadEnd::Failed;
    DownloadAccount account; // valid once the job got as far as its scan
    // The box that ends the job: its text and title, or the platform's
    // warning dialog when `warning`. Empty for Failed: `cause` goes to the
    // general error report.
    std::string message;
    std::string title;
    bool warning = false;
    std::string cause;
};

// The job's own log memo line; the job writes it to the log file too.
struct LogLineEvent {
    std::string line;
};

// Tiles whose workers have ended, in the order they ended, with the count of
// tiles the job has saved so far (the downloaded count field).
struct TilesEvent {
    std::vector<TileReport> tiles;
    long long downloaded = 0;
};

// The scan has started the tile of this column index (status panel 3).
struct ColumnEvent {
    int column = 0;
};

// The scan has finished this many rows (status panel 2).
struct RowsEvent {
    int rows = 0;
};

// The workers running while the scan waits for a free one, and once at the
// end (status panel 1, "Total thread:N").
struct WorkersEvent {
    int active = 0;
};

struct ProgressEvent {
    JobProgress progress;
};

// The last event of a job.
struct EndEvent {
    DownloadResult result;
};

using DownloadEvent =
    std::variant<LogLineEvent, TilesEvent, ColumnEvent, RowsEvent, WorkersEvent, ProgressEvent, EndEvent>;

// What a job reports to. The job calls it on its own thread, one event at a
// time in the order they happened; it must not block for long nor call back
// into the job. A listener that lives on another thread queues the events
// (DownloadEventQueue).
class DownloadListener {
public:
    virtual ~DownloadListener() = default;
    virtual void onEvent(DownloadEvent event) = 0;
};

// Events kept for a thread that takes them in batches. `wake` is called
// (on the job's thread) whenever an event arrives in an empty queue, so
// that the other thread is told once per batch. Thread-safe.
class DownloadEventQueue : public DownloadListener {
public:
    explicit DownloadEventQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    void onEvent(DownloadEvent event) override
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            first = events_.empty();
            events_.push_back(std::move(event));
        }
        arrived_.notify_all();
        if (first && wake_) wake_();
    }

    std::vector<DownloadEvent> takeAll()
    {
        std::vector<DownloadEvent> taken;
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(events_);
        return taken;
    }

    // Blocks until an event is there or `limit` has passed.
    template <class Duration> void waitFor(Duration limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait_for(lock, limit, [this] { return !events_.empty(); });
    }

private:
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<DownloadEvent> events_;
};

} // namespace tessaro
