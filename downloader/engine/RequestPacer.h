#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tessaro {

class CancelToken;

// The time a RequestPacer goes by, and how it waits for it. The real one is
// the steady clock; tests hand one whose waits move its time on at once, so
// that the pacer's rules are checked without sleeping.
class PacerClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~PacerClock() = default;
    virtual TimePoint now() const = 0;
    // Waits with `lock` held on `wake` until `until` or a notification,
    // whichever comes first; may return early.
    virtual void waitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, TimePoint until) = 0;
};

// The steady clock, and a real wait.
std::shared_ptr<PacerClock> SteadyPacerClock();

// When the workers of one download job may send their next request: at most
// `maxRate` requests a second for the whole job, and none while the service
// has asked the job to hold off (a Retry-After). Every wait ends at once when
// the worker's cancel token is cancelled, so a Stop never waits for a
// back-off: the job registers wakeAll() with each token it makes.
// Thread-safe; shared by the job and its workers.
class RequestPacer {
public:
    using Clock = std::chrono::steady_clock;

    // 0 (or less): no limit on the rate.
    explicit RequestPacer(double maxRate, std::shared_ptr<PacerClock> clock = SteadyPacerClock());

    Clock::time_point now() const { return clock_->now(); }

    // Blocks until a request may go, and takes that turn. False, without a
    // turn, once `cancel` is cancelled.
    bool awaitTurn(const CancelToken& cancel);

    // No request of the job goes before `until`.
    void holdUntil(Clock::time_point until);

    // Sleeps until `until`; false at once when `cancel` is cancelled.
    bool sleepUntil(Clock::time_point until, const CancelToken& cancel);

    // Wakes every wait so that it looks at its cancel token.
    void wakeAll();

private:
    const std::shared_ptr<PacerClock> clock_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const Clock::duration interval_;
    Clock::time_point nextTurn_{};
    Clock::time_point heldUntil_{};
};

} // namespace tessaro
