#pragma once

#include "OverviewFile.h"
#include "TilePyramid.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaro {

// A tile of an overview level as the window gets it: its JPEG, and its
// pixels when it was just built (empty when it was read back from the cache).
struct BuiltOverviewTile {
    OverviewTile tile;
    BgrImage pixels;
};

// Where a build stands.
struct OverviewProgress {
    // Tiles of the finest level built, of how many.
    int done = 0;
    int total = 0;
    // Every tile file has been looked at: the build (if any) has begun.
    bool checked = false;
    bool finished = false;
    // The levels came from the cache file, which the project still matches.
    bool fromCache = false;
};

// The overview levels of a project (finestLevel..coarsestLevel), made on a
// thread of its own. The cache file's tiles come first, at once; then every
// tile file is looked at (a large project's take a second or two), and when
// the cache file was made from another state of the project, the levels are
// built again from the tile files on every core (the shared pyramid builder,
// with scaled decoding), each new tile replacing the old one as it comes,
// and written to the cache file. The window takes the tiles as they come.
//
// Threads: construct, take(), progress() and destroy on one thread (the
// window's). `notify` runs on the build's thread whenever tiles or progress
// wait to be taken and the last notice has been answered by take(): it must
// be quick and thread-safe (posting an event is).
class OverviewBuild {
public:
    // cacheFile "" keeps nothing. threads: as PyramidRequest's (0: one per
    // core).
    OverviewBuild(PyramidSource source, int finestLevel, int coarsestLevel, std::string cacheFile,
                  std::function<void()> notify, unsigned threads = 0);
    // Stops the build between two batches of tiles and waits for its thread;
    // the cache file keeps what it had.
    ~OverviewBuild();
    OverviewBuild(const OverviewBuild&) = delete;
    OverviewBuild& operator=(const OverviewBuild&) = delete;

    // The tiles finished since the last call, in the order they were made,
    // and where the build stood as they were taken: once that says finished,
    // every tile has been taken.
    std::vector<BuiltOverviewTile> take(OverviewProgress* progress = nullptr);
    OverviewProgress progress() const;

private:
    class Sink;
    void run(unsigned threads);
    // built: new tiles, which count as progress.
    void deliver(std::vector<BuiltOverviewTile> tiles, bool built, bool finished, bool fromCache);
    void checked();

    const PyramidSource source_;
    const int finestLevel_;
    const int coarsestLevel_;
    const std::string cacheFile_;
    const std::function<void()> notify_;
    std::atomic<bool> cancelled_{false};

    mutable std::mutex mutex_;
    std::vector<BuiltOverviewTile> waiting_;
    OverviewProgress progress_;
    bool noticeOpen_ = false;

    std::thread thread_;
};

} // namespace tessaro
