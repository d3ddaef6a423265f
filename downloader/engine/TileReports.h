#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tessaro {

// How a worker's tile ended.
enum class TileOutcome {
    Saved,   // fetched and stored now
    Present, // its file was there already: not fetched
    Failed,  // not stored, for `reason` (an old tile that could not be refreshed stays)
    Stopped, // its transfer or its wait was cancelled: a Stop, or a full disk met by another tile
    // Asked for again because its file was older than the refresh age:
    Refreshed, // the service sent a new picture, which replaced the file
    Unchanged, // the service said it has not changed (304); the file's time is renewed
};

// What a worker tells its job when it ends: the outcome, the log memo line it
// writes (empty: none), and for a failed tile what the user needs to fetch it
// again.
struct TileReport {
    TileOutcome outcome = TileOutcome::Failed;
    std::string line;
    std::string file;
    std::string url;
    std::string reason;
    // The service's ETag for the tile as stored now; empty when it gave none.
    std::string etag;
    // The tile could not be written because its disk is full (ENOSPC,
    // EDQUOT): no later tile can be saved either.
    bool diskFull = false;
};

// Workers put their reports here and go on at once; the job's thread takes
// them in batches, in the order in which the workers finished. Thread-safe.
class TileReportQueue {
public:
    void push(TileReport report)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_.push_back(std::move(report));
    }

    std::vector<TileReport> takeAll()
    {
        std::vector<TileReport> taken;
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(reports_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::vector<TileReport> reports_;
};

} // namespace tessaro
