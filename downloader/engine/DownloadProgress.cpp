/*
 * Writes a download's progress to a stream and counts the tiles an area should hold. update()
 * first raises the estimate to the tiles already started. On a terminal it then redraws one line
 * in place: a carriage return, the figures, then an erase to the line's end, at most every 200 ms.
 * Elsewhere it appends a plain line at most every 5 seconds. Both build their figures with text(),
 * which writes the time left through DurationText. clear() wipes a drawn bar; it resets drawn_, so
 * the next update draws again at once.
 */
#include "DownloadProgress.h"

#include "AreaShape.h"
#include "Conversions.h"
#include "GridEstimate.h"
#include "WebMercator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaro {

namespace {

// A terminal is redrawn at most this often: the figures change faster than
// anyone reads them.
constexpr std::chrono::milliseconds kTerminalRedraw{200};
// Elsewhere each line stays in a file: one every so often.
constexpr std::chrono::seconds kLineEvery{5};
constexpr int kBarWidth = 30;

} // namespace

DownloadProgress::DownloadProgress(std::ostream& out, bool terminal, long long estimatedTiles, Clock::time_point start)
    : out_(out), terminal_(terminal), estimated_(estimatedTiles), start_(start), lastWritten_(start)
{
}

std::string DownloadProgress::text(long long done, Clock::time_point now, bool withBar) const
{
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // With no time passed yet (now equal to start_), the rate is 0 instead of a division by zero.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    std::string line;
    if (withBar) {
        // Example: 120 done of 400 gives 120*30/400 = 9 '#' and 21 '-'; min keeps the bar at 30
        // marks if done passes the estimate.
        const int filled =
            estimated_ > 0 ? static_cast<int>(std::min<long long>(kBarWidth, done * kBarWidth / estimated_)) : 0;
        line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + "] ";
    }
    char figures[128];
    std::snprintf(figures, sizeof figures, "%lld/%lld tiles  %.1f tiles/s  ", done, estimated_, rate);
    // Example: 280 tiles left at 35 tiles/s give 8 s, written "0:08"; with no rate yet, -1 makes
    // DurationText write "--:--".
    const double left = rate > 0 ? static_cast<double>(std::max(0LL, estimated_ - done)) / rate : -1.0;
    return line + figures + DurationText(left) + " left";
}

void DownloadProgress::update(long long done, long long started, Clock::time_point now)
{
    estimated_ = std::max(estimated_, started);
    if (terminal_) {
        // The first drawing is never held back; later ones wait for the redraw interval.
        if (drawn_ && now - lastWritten_ < kTerminalRedraw) return;
        // Carriage return, the figures, then clear what a longer line left.
        out_ << '\r' << text(done, now, true) << "\033[K" << std::flush;
        drawn_ = true;
    } else {
        // lastWritten_ starts at start_, so the first plain line comes only 5 seconds after the
        // start.
        if (now - lastWritten_ < kLineEvery) return;
        out_ << text(done, now, false) << '\n' << std::flush;
    }
    lastWritten_ = now;
}

void DownloadProgress::clear()
{
    if (!terminal_ || !drawn_) return;
    out_ << "\r\033[K" << std::flush;
    drawn_ = false;
}

std::string DurationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) return "--:--";
    // Rounded to whole seconds: 65.4 gives "1:05", and 3725 gives "1:02:05".
    const long long whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

long long EstimateTiles(const std::string& zoom, const std::string& top, const std::string& left,
                        const std::string& bottom, const std::string& right, const AreaShape* shape)
{
    int level = 0;
    double north = 0, west = 0, south = 0, east = 0;
    // If any text is not a number, the area counts as 0 tiles.
    if (!TryStrToInt(zoom, level) || !TryStrToFloat(top, north) || !TryStrToFloat(left, west) ||
        !TryStrToFloat(bottom, south) || !TryStrToFloat(right, east))
        return 0;
    if (shape) return EstimateShapedGrid(level, north, west, south, east, ShapeTiles(*shape, level)).tiles();
    return EstimateGrid(level, north, west, south, east).tiles();
}

} // namespace tessaro
