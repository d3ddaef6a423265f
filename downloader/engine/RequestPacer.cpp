#include "RequestPacer.h"

#include <algorithm>

namespace tessaro {

namespace {

RequestPacer::Clock::duration IntervalOf(double maxRate)
{
    if (!(maxRate > 0)) return RequestPacer::Clock::duration::zero();
    return std::chrono::duration_cast<RequestPacer::Clock::duration>(std::chrono::duration<double>(1.0 / maxRate));
}

} // namespace

RequestPacer::RequestPacer(double maxRate) : interval_(IntervalOf(maxRate)) {}

bool RequestPacer::awaitTurn(const std::atomic<bool>& cancelled)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (cancelled.load()) return false;
        const Clock::time_point now = Clock::now();
        Clock::time_point turn = std::max(now, heldUntil_);
        if (interval_ > Clock::duration::zero()) turn = std::max(turn, nextTurn_);
        if (turn <= now) {
            // Spaced from the previous turn, not from an idle moment long ago:
            // the rate is never exceeded, and never made up for later.
            nextTurn_ = std::max(nextTurn_, now) + interval_;
            return true;
        }
        wake_.wait_until(lock, turn);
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

bool RequestPacer::sleepUntil(Clock::time_point until, const std::atomic<bool>& cancelled)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!cancelled.load()) {
        if (Clock::now() >= until) return true;
        wake_.wait_until(lock, until);
    }
    return false;
}

void RequestPacer::wakeAll()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
    }
    wake_.notify_all();
}

} // namespace tessaro
