#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace tessaro {

// Cancels the transfers and waits of the workers that hold it, once. A
// transfer looks at cancelled() while it runs; a wait that sleeps on a
// condition of its own registers how to wake it, and cancel() wakes every
// such wait after raising the flag, so that a caller cannot raise the flag
// and forget a wait. Thread-safe: workers read, the job registers and
// cancels.
class CancelToken {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    bool cancelled() const { return cancelled_.load(); }

    // Raises the flag, then calls every wake-up registered so far.
    void cancel()
    {
        cancelled_.store(true);
        std::vector<std::function<void()>> wakes;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wakes = wakes_;
        }
        for (const auto& wake : wakes)
            wake();
    }

    // `wake` makes a wait look at cancelled() again; it must stay callable
    // for the token's life. Registered after a cancel, it runs at once.
    void wakeWith(std::function<void()> wake)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wakes_.push_back(wake);
        }
        if (cancelled()) wake();
    }

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::vector<std::function<void()>> wakes_;
};

} // namespace tessaro
