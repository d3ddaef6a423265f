#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessaro {

// When the workers of one download job may send their next request: at most
// `maxRate` requests a second for the whole job, and none while the service
// has asked the job to hold off (a Retry-After). Every wait ends at once when
// the worker's cancel token is set and wakeAll() is called, so a Stop never
// waits for a back-off. Thread-safe; shared by the job and its workers.
class RequestPacer {
public:
    using Clock = std::chrono::steady_clock;

    // 0 (or less): no limit on the rate.
    explicit RequestPacer(double maxRate);

    // Blocks until a request may go, and takes that turn. False, without a
    // turn, once `cancelled` holds.
    bool awaitTurn(const std::atomic<bool>& cancelled);

    // No request of the job goes before `until`.
    void holdUntil(Clock::time_point until);

    // Sleeps until `until`; false at once when `cancelled` holds.
    bool sleepUntil(Clock::time_point until, const std::atomic<bool>& cancelled);

    // Wakes every wait so that it looks at its cancel token.
    void wakeAll();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    const Clock::duration interval_;
    Clock::time_point nextTurn_{};
    Clock::time_point heldUntil_{};
};

} // namespace tessaro
