#pragma once

// Qt
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>

namespace tessaro {

// Brings a job's events to a window's thread: the job's thread calls wake()
// when events are waiting, and the window's event loop then calls `deliver`
// once for all of them, at most every 20 ms, so that a fast job costs the
// window one batch per turn rather than one call per event.
//
// Threads: made and destroyed on the window's thread; wake() on any thread
// while the pump lives.
class EventPump : public QObject {
public:
    EventPump(std::function<void()> deliver, QObject* parent);

    void wake();

private:
    void deliverSoon();

    const std::function<void()> deliver_;
    std::atomic<bool> posted_{false};
    QElapsedTimer sinceLast_;
};

} // namespace tessaro
