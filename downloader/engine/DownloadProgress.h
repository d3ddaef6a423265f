#pragma once

#include <chrono>
#include <ostream>
#include <string>

namespace tessaro {

struct AreaShape;

// The progress of a download without a window, on standard error: on a
// terminal a bar redrawn in place with the tiles done of those estimated,
// tiles per second and the time left; elsewhere (a log, a pipe) the same
// figures as one line every 5 seconds.
//
// Used on the job's thread only. Times come from the caller, so that what is
// written depends on the figures alone.
class DownloadProgress {
public:
    using Clock = std::chrono::steady_clock;

    DownloadProgress(std::ostream& out, bool terminal, long long estimatedTiles, Clock::time_point start);

    // `done` tiles have ended (saved, present or failed); `started` tiles have
    // been handed to workers, which raises the estimate when the scan finds
    // more than it said.
    void update(long long done, long long started, Clock::time_point now);

    // Takes the bar off its line before someone else writes on the terminal;
    // the next update draws it again.
    void clear();

    // "[#####-----] 120/400 tiles  35.2 tiles/s  0:08 left", the bar only when
    // `withBar`.
    std::string text(long long done, Clock::time_point now, bool withBar) const;

private:
    std::ostream& out_;
    const bool terminal_;
    long long estimated_;
    const Clock::time_point start_;
    Clock::time_point lastWritten_;
    bool drawn_ = false;
};

// "1:05", "2:03:10" for a time in seconds; "--:--" when it is not known
// (negative or not finite).
std::string DurationText(double seconds);

// Tiles of the area at the zoom level as the tile grid counts them: the
// columns and rows between the tiles of its corners, or with a shape only
// those of them that it touches. 0 when the texts do not describe an area
// (the job then refuses it).
long long EstimateTiles(const std::string& zoom, const std::string& top, const std::string& left,
                        const std::string& bottom, const std::string& right, const AreaShape* shape = nullptr);

} // namespace tessaro
