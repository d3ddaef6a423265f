#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tessaro {

// What a job reports to. The job calls it on its own thread, one event at a
// time in the order they happened; it must not block for long nor call back
// into the job. A listener that lives on another thread queues the events
// (EventQueue).
template <class Event> class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void onEvent(Event event) = 0;
};

// Events kept for a thread that takes them in batches. `wake` is called (on
// the job's thread) whenever an event arrives in an empty queue, so that the
// other thread is told once per batch, never once per event. Thread-safe.
template <class Event> class EventQueue : public EventListener<Event> {
public:
    explicit EventQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

    void onEvent(Event event) override
    {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            first = events_.empty();
            events_.push_back(std::move(event));
        }
        arrived_.notify_all();
        if (first && wake_) wake_();
    }

    // Every event not yet taken, oldest first.
    std::vector<Event> takeAll()
    {
        std::vector<Event> taken;
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(events_);
        return taken;
    }

    // Blocks until an event is there or `limit` has passed; true when one is.
    bool waitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, limit, [this] { return !events_.empty(); });
    }

private:
    const std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Event> events_;
};

} // namespace tessaro
