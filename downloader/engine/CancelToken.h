#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace tessaro {

// Cancels the transfers and waits of the workers that hold it, once. A wait
// that sleeps on a condition of its own (the pacer's, a transfer's poll)
// registers how to wake it, and cancel() wakes every such wait after raising
// the flag, so that a caller cannot raise the flag and forget a wait.
// Thread-safe: workers read and listen, the job cancels.
class CancelToken {
public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    bool cancelled() const { return cancelled_.load(); }

    // Raises the flag, then calls every wake-up registered and not
    // forgotten.
    void cancel()
    {
        cancelled_.store(true);
        std::lock_guard<std::mutex> lock(mutex_);
        // Under the lock: once forget() has returned, its wake-up is never
        // called again. Wake-ups only notify; they never take this lock.
        for (const auto& entry : wakes_)
            entry.second();
    }

    // `wake` makes a wait look at cancelled() again; it is called until
    // forget() with the returned number, or for the token's life. Registered
    // after a cancel, it runs at once.
    unsigned long listen(std::function<void()> wake) const
    {
        unsigned long id = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            id = ++lastId_;
            wakes_.emplace(id, wake);
        }
        if (cancelled()) wake();
        return id;
    }

    void forget(unsigned long id) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakes_.erase(id);
    }

    // listen() for the token's life.
    void wakeWith(std::function<void()> wake) const { listen(std::move(wake)); }

private:
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    mutable std::map<unsigned long, std::function<void()>> wakes_;
    mutable unsigned long lastId_ = 0;
};

} // namespace tessaro
