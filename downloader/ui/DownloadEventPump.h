#pragma once

// Qt
#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>

namespace tessaro {

// Brings a download job's events to the window's thread: the job's thread
// calls wake() when events are waiting, and the window's event loop then
// calls `deliver` once for all of them, at most every 20 ms, so that a fast
// job costs the window one batch per turn rather than one call per tile.
//
// Threads: made and destroyed on the window's thread; wake() on any thread.
class DownloadEventPump : public QObject {
public:
    DownloadEventPump(std::function<void()> deliver, QObject* parent);

    void wake();

private:
    void deliverSoon();

    const std::function<void()> deliver_;
    std::atomic<bool> posted_{false};
    QElapsedTimer sinceLast_;
};

} // namespace tessaro
