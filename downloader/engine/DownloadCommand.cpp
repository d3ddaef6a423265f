/*
 * Turns the Download button into a start-or-stop command. A click with no job checks the fields,
 * maps any refusal onto one window dialog, may ask the user to confirm, and then starts a
 * DownloadJob that reports into `events_`. On the window's thread, deliver() drains that queue and
 * show() turns each event into log lines, status panels or progress. The EndEvent clears `job_`
 * and showEnd() picks the closing box. stopAndWait() is the path used when the window goes away.
 */
#include "DownloadCommand.h"

#include "Conversions.h"
#include "DownloadJob.h"
#include "RequestPacer.h"

namespace tessaro {

namespace {

constexpr char kDownloadCaption[] = "&Download";
constexpr char kStopCaption[] = "&Stop";
// Shown by a Stop and by the Completed, Stopped and DiskFull ends; refusals clear panel 1 to empty
// instead.
constexpr char kNoThreads[] = "Total thread: 0";

} // namespace

DownloadCommand::DownloadCommand(DownloadWindow& window, std::string optionsFile, std::function<void()> wake)
    : window_(window), optionsFile_(std::move(optionsFile)), events_(std::move(wake))
{
}

DownloadCommand::~DownloadCommand()
{
    // The job's thread reports into `events_` and the window; it must be cancelled and waited for
    // before those members go.
    stopAndWait();
}

void DownloadCommand::setRequestTimes(std::chrono::milliseconds deadline, std::chrono::milliseconds firstRetryWait)
{
    deadline_ = deadline;
    firstRetryWait_ = firstRetryWait;
}

void DownloadCommand::click(const DownloadFields& fields, const std::optional<AreaShape>& shape)
{
    // `job_` stays set from a successful start until its EndEvent is shown, so a click meanwhile
    // is always a Stop.
    if (job_)
        stop();
    else
        start(fields, shape);
}

void DownloadCommand::start(const DownloadFields& fields, const std::optional<AreaShape>& shape)
{
    // The caption turns to Stop before the checks; every refusal branch below puts Download back.
    window_.setButtonCaption(kStopCaption);
    window_.clearLog();
    RequestOrRefusal checked;
    try {
        checked = RequestFromFields(fields, shape, optionsFile_, refreshDays_);
    } catch (const std::exception& error) {
        // A throwing check becomes an Error refusal, so click() never lets an exception out.
        checked = DownloadRefusal{DownloadRefusal::Kind::Error, error.what(), ""};
    }
    if (const auto* refusal = std::get_if<DownloadRefusal>(&checked)) {
        switch (refusal->kind) {
        case DownloadRefusal::Kind::Box:
            window_.showMessage(refusal->text, refusal->title);
            resetButton("");
            break;
        case DownloadRefusal::Kind::Warning:
            window_.showWarning(refusal->text);
            resetButton("");
            break;
        case DownloadRefusal::Kind::Error:
            // Unlike Box and Warning, an Error leaves status panel 1 as it was.
            window_.setButtonCaption(kDownloadCaption);
            window_.reportError(refusal->text);
            break;
        }
        return;
    }
    DownloadRequest& request = std::get<DownloadRequest>(checked);
    // Test overrides apply only after setRequestTimes() has been called; otherwise the request
    // keeps its own times.
    if (deadline_) request.attemptDeadline = *deadline_;
    if (firstRetryWait_) request.firstRetryWait = *firstRetryWait_;

    const std::string question = request.confirmationQuestion();
    // An empty question means the job is small enough to start without asking.
    if (!question.empty()) {
        JobProgress estimate;
        estimate.running = true;
        estimate.estimate = request.estimate.text();
        estimate.estimated = request.estimate.tiles();
        window_.showProgress(estimate);
        const bool yes = window_.askYesNo(question, "Confirm");
        if (!yes) {
            // A default JobProgress has `running` false, which clears the estimate shown above.
            window_.showProgress(JobProgress());
            resetButton("");
            return;
        }
    }

    try {
        auto job = std::make_unique<DownloadJob>(std::move(request), events_);
        if (pacerClock_) job->setPacerClock(pacerClock_);
        job->start();
        // Set only after start() succeeds; if construction or start throws, `job_` stays null and
        // the button returns to Download. deliver() runs on this same thread, so `job_` is always
        // set before any of the job's events are shown.
        job_ = std::move(job);
    } catch (const std::exception& error) {
        window_.setButtonCaption(kDownloadCaption);
        window_.reportError(error.what());
    }
}

void DownloadCommand::stop()
{
    window_.setButtonCaption(kDownloadCaption);
    window_.setStatusPanelText(1, kNoThreads);
    // Only asks the job to end; `job_` remains until its EndEvent arrives, so running() stays true
    // while workers finish.
    job_->cancel();
}

bool DownloadCommand::deliver()
{
    std::vector<DownloadEvent> events = events_.takeAll();
    for (DownloadEvent& event : events)
        show(event);
    return job_ != nullptr;
}

void DownloadCommand::show(DownloadEvent& event)
{
    if (auto* line = std::get_if<LogLineEvent>(&event)) {
        window_.addLogLine(line->line);
    } else if (auto* tiles = std::get_if<TilesEvent>(&event)) {
        std::vector<std::string> lines;
        bool anySaved = false;
        for (const TileReport& report : tiles->tiles) {
            if (!report.line.empty()) lines.push_back(report.line);
            anySaved = anySaved || report.outcome == TileOutcome::Saved || report.outcome == TileOutcome::Refreshed;
        }
        if (!lines.empty()) window_.addLogLines(lines);
        // The field shows the count as it stands when the batch is shown.
        if (anySaved) window_.setDownloadedCountText(IntToStr(tiles->downloaded));
    } else if (const auto* column = std::get_if<ColumnEvent>(&event)) {
        window_.setStatusPanelText(3, "x:" + IntToStr(column->column));
    } else if (const auto* rows = std::get_if<RowsEvent>(&event)) {
        window_.setStatusPanelText(2, "y:" + IntToStr(rows->rows));
    } else if (const auto* workers = std::get_if<WorkersEvent>(&event)) {
        window_.setStatusPanelText(1, "Total thread:" + IntToStr(workers->active));
        window_.repaintStatusBar();
    } else if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
        window_.showProgress(progress->progress);
    } else if (const auto* end = std::get_if<EndEvent>(&event)) {
        // The job has ended: its threads are joined here at once.
        job_.reset();
        showEnd(end->result);
    }
}

void DownloadCommand::showEnd(const DownloadResult& result)
{
    switch (result.end) {
    case DownloadEnd::Completed:
    case DownloadEnd::Stopped:
    case DownloadEnd::DiskFull:
        window_.showMessage(result.message, result.title);
        window_.setButtonCaption(kDownloadCaption);
        window_.setStatusPanelText(1, kNoThreads);
        break;
    case DownloadEnd::Refused:
        if (result.warning)
            window_.showWarning(result.message);
        else
            window_.showMessage(result.message, result.title);
        resetButton("");
        break;
    case DownloadEnd::Failed:
        window_.setButtonCaption(kDownloadCaption);
        window_.reportError(result.cause);
        break;
    }
}

void DownloadCommand::resetButton(const std::string& threadsText)
{
    window_.setButtonCaption(kDownloadCaption);
    window_.setStatusPanelText(1, threadsText);
}

void DownloadCommand::stopAndWait(std::chrono::milliseconds limit)
{
    if (!job_) return;
    job_->cancel();
    job_->waitFor(limit);
    job_.reset();
    // Events the job emitted while ending are dropped here, so a later deliver() shows nothing of
    // it.
    events_.takeAll();
}

} // namespace tessaro
