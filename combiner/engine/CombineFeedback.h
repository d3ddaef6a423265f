#pragma once

#include "CombineEvents.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace tessaro {

// The cancel-and-progress token of one combine: what the writers report
// through, and what they ask "go on?" at their own steps. They never wait for
// a listener nor run anyone's event loop: log lines and progress are kept
// until the next step and handed over there as one event each, so that a
// listener gets a few batches a tile row, not a call a tile.
//
// Threads: cancel() and cancelled() on any thread; everything else on the
// thread that writes (the job's), which is where the events are reported.
class CombineFeedback {
public:
    // `report` gets the events in order; empty drops them.
    explicit CombineFeedback(std::function<void(CombineEvent)> report = {});
    CombineFeedback(const CombineFeedback&) = delete;
    CombineFeedback& operator=(const CombineFeedback&) = delete;

    // The writers stop at their next step. Any number of times.
    void cancel();
    // Cancelled by the owner, or a signal caught by a CombineInterruption.
    bool cancelled() const;

    // The writers' question at a step (a tile row, a batch of tiles): hands
    // over the lines and progress so far, then throws CombineInterrupted
    // (signal 0 when the owner cancelled) when the combine is to stop.
    void goOn();
    // One line of the combine log, handed over at the next step or event.
    void log(std::string line);
    // Reports `event` after the lines logged before it.
    void report(CombineEvent event);
    // Hands over the lines and the progress now.
    void flush();

    // Progress of the whole run: steps planned, steps done.
    void setTotal(long long steps);
    void advance(long long steps = 1);

private:
    const std::function<void(CombineEvent)> report_;
    std::atomic<bool> cancelled_{false};
    std::vector<std::string> lines_;
    long long done_ = 0;
    long long total_ = 0;
    bool progressMoved_ = false;
};

} // namespace tessaro
