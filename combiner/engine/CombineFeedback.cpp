/*
 * Holds log lines and any change of progress until the next flush, report or goOn, then hands each
 * to the callback as one event; only the cancel flag is shared across threads.
 */
#include "CombineFeedback.h"

#include "CombineInterruption.h"

#include <algorithm>
#include <utility>

namespace tessaro {

CombineFeedback::CombineFeedback(std::function<void(CombineEvent)> report) : report_(std::move(report)) {}

void CombineFeedback::cancel()
{
    cancelled_.store(true);
}

bool CombineFeedback::cancelled() const
{
    return cancelled_.load() || CombineInterruption::signal() != 0;
}

void CombineFeedback::goOn()
{
    flush();
    // The owner's cancel throws with signal 0 before any caught signal is checked.
    if (cancelled_.load()) throw CombineInterrupted(0);
    ThrowIfInterrupted();
}

void CombineFeedback::log(std::string line)
{
    lines_.push_back(std::move(line));
}

void CombineFeedback::report(CombineEvent event)
{
    flush();
    if (report_) report_(std::move(event));
}

void CombineFeedback::flush()
{
    if (!lines_.empty()) {
        CombineLogLines batch{std::move(lines_)};
        // Clearing after the move makes sure lines_ is empty, whatever the moved-from vector
        // holds.
        lines_.clear();
        if (report_) report_(std::move(batch));
    }
    if (progressMoved_) {
        progressMoved_ = false;
        // Total is raised to done, so 12 done of a planned 10 reports 12 of 12.
        if (report_) report_(CombineProgress{done_, std::max(done_, total_)});
    }
}

void CombineFeedback::setTotal(long long steps)
{
    total_ = steps;
    progressMoved_ = true;
}

void CombineFeedback::advance(long long steps)
{
    done_ += steps;
    progressMoved_ = true;
}

} // namespace tessaro
