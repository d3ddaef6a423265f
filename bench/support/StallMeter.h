#pragma once

// Qt
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tessaro::bench {

// The longest time a window's event loop went without running a timer due
// every millisecond: what a user feels as the window stalling. Runs from
// start() to stop() on the thread of the loop it measures; the gaps that end
// after `until` (the box that ends a job, say, whose making is no stall of
// the job) can be left out.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    using Clock = std::chrono::steady_clock;

    void start()
    {
        ticks_.clear();
        tick();
        timer_.start();
    }

    // The longest gap between two turns of the loop that ended by `until`,
    // in milliseconds.
    double stop(Clock::time_point until = Clock::time_point::max())
    {
        tick();
        timer_.stop();
        double longest = 0;
        for (std::size_t i = 1; i < ticks_.size() && ticks_[i] <= until; ++i)
            longest = std::max(longest, std::chrono::duration<double, std::milli>(ticks_[i] - ticks_[i - 1]).count());
        return longest;
    }

private:
    void tick() { ticks_.push_back(Clock::now()); }

    QTimer timer_;
    std::vector<Clock::time_point> ticks_;
};

} // namespace tessaro::bench
