#include "RequestPacer.h"

#include "CancelToken.h"

#include <algorithm>

namespace tessaro {

namespace {

class SteadyClock : public PacerClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until) override
    {
        wake.wait_until(lock, until);
    }
};

RequestPacer::Clock::duration IntervalOf(double maxRate)
{
    if (!(maxRate > 0)) return RequestPacer::Clock::duration::zero();
    return std::chrono::duration_cast<RequestPacer::Clock::duration>(std::chrono::duration<double>(1.0 / maxRate));
}

} // namespace

std::shared_ptr<PacerClock> SteadyPacerClock()
{
    return std::make_shared<SteadyClock>();
}

RequestPacer::RequestPacer(double maxRate, std::shared_ptr<PacerClock> clock)
    : clock_(std::move(clock)), interval_(IntervalOf(maxRate))
{
}

bool RequestPacer::awaitTurn(const CancelToken& cancel)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (cancel.cancelled()) return false;
        const Clock::time_point now = clock_->now();
        Clock::time_point turn = std::max(now, heldUntil_);
        if (interval_ > Clock::duration::zero()) turn = std::max(turn, nextTurn_);
        if (turn <= now) {
            // Spaced from the previous turn, not from an idle moment long ago:
            // the rate is never exceeded, and never made up for later.
            nextTurn_ = std::max(nextTurn_, now) + interval_;
            return true;
        }
        clock_->waitUntil(wake_, lock, turn);
    }
}

void RequestPacer::holdUntil(Clock::time_point until)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        heldUntil_ = std::max(heldUntil_, until);
    }
    // Waiters whose turn came earlier must now wait longer: they look again.
    wake_.notify_all();
}

bool RequestPacer::sleepUntil(Clock::time_point until, const CancelToken& cancel)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancel.cancelled()) {
        if (clock_->now() >= until) return true;
        clock_->waitUntil(wake_, lock, until);
    }
    return false;
}

void RequestPacer::wakeAll()
{
    {
        // Taken and released so that a waiter between its look at the token
        // and its wait cannot miss the notification.
        std::lock_guard<std::mutex> lock(mutex_);
    }
    wake_.notify_all();
}

} // namespace tessaro
