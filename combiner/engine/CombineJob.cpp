/*
 * Runs one combine on a thread of its own and hands every event to the listener through the
 * feedback. The run turns any exception into a Failed result, reports the end, and only then sets
 * finished_ under the mutex and wakes the waiters. The destructor cancels before it joins, so the
 * feedback token is shared by the owner's thread and the job's thread.
 */
#include "CombineJob.h"

#include "CombineCommand.h"

#include <exception>
#include <utility>

namespace tessaro {

CombineJob::CombineJob(CombineRequest request, CombineListener& listener)
    : request_(std::move(request)), listener_(listener),
      feedback_([this](CombineEvent event) { listener_.onEvent(std::move(event)); })
{
}

CombineJob::~CombineJob()
{
    // Cancelling first makes the writer stop at its next step, so the join below does not wait for
    // the whole combine to finish.
    cancel();
    if (thread_.joinable()) thread_.join();
}

void CombineJob::start()
{
    thread_ = std::thread([this] { run(); });
}

void CombineJob::cancel()
{
    feedback_.cancel();
}

bool CombineJob::finished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

bool CombineJob::waitFor(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return finished_; });
}

void CombineJob::run()
{
    CombineResult result;
    try {
        result = RunCombine(request_, feedback_);
    } catch (const std::exception& error) {
        result.end = CombineEnd::Failed;
        result.cause = error.what();
    } catch (...) {
        result.end = CombineEnd::Failed;
        result.cause = "Unknown failure";
    }
    // The end is reported before finished_ is set, so finished() or waitFor() returning true means
    // the listener already has the result.
    feedback_.report(CombineEnded{std::move(result)});
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
    }
    ended_.notify_all();
}

} // namespace tessaro
