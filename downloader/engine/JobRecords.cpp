/*
 * Keeps one job's records as its tiles end. open() sets the paths of the ".failed" and ".etags"
 * files, reads the kept ETags for a refresh, starts the streamed log and the clock. take() then
 * counts each batch of reports into the account, records new ETags and streams unsaved tiles to
 * the failed list. endAccount() finally writes the ETags and commits or removes that list. open()
 * must come first, since take(), progress() and endAccount() use the paths and start time it sets.
 */
#include "JobRecords.h"

#include "LogDate.h"
#include "StreamedTextFile.h"

// POSIX
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tessaro {

JobRecords::JobRecords(const DownloadRequest& request) : request_(request) {}

JobRecords::~JobRecords() = default;

void JobRecords::open()
{
    const ProjectPaths& paths = request_.paths;
    failedPath_ = paths.saveFolder + paths.projectStem + ".failed";
    etagsPath_ = paths.saveFolder + paths.projectStem + ".etags";
    account_ = DownloadAccount();
    account_.refreshing = request_.refreshDays > 0;
    // ETags are read only for a refresh; otherwise etags_ stays empty and take() adds nothing to
    // it.
    if (request_.refreshDays > 0) etags_ = ReadTileEtags(etagsPath_);
    // A copy made now, so ETags that take() records later never reach the workers.
    startEtags_ = std::make_shared<const TileEtags>(etags_);
    // The earlier log stays until this one is put in its place.
    logFile_ = std::make_unique<StreamedTextFile>(paths.logFile);
    started_ = std::chrono::steady_clock::now();
}

bool JobRecords::take(const std::vector<TileReport>& batch)
{
    bool diskFull = false;
    for (const TileReport& report : batch) {
        if (request_.refreshDays > 0 && IsStorableEtag(report.etag)) {
            // Keyed by the part after the last '/': with no '/', rfind gives npos and npos + 1
            // wraps to 0, so the whole name is used; "12/34/56.png" gives "56.png".
            std::string& kept = etags_[report.file.substr(report.file.rfind('/') + 1)];
            // Only an ETag that differs from the kept one marks the set for writing.
            etagsChanged_ = etagsChanged_ || kept != report.etag;
            kept = report.etag;
        }
        switch (report.outcome) {
        case TileOutcome::Saved:
            ++account_.saved;
            ++downloaded_;
            break;
        case TileOutcome::Present:
            ++account_.present;
            break;
        case TileOutcome::Refreshed:
            ++account_.refreshed;
            ++downloaded_;
            break;
        case TileOutcome::Unchanged:
            ++account_.unchanged;
            break;
        case TileOutcome::Failed:
        case TileOutcome::Stopped:
            // Both outcomes go to the failed list; only the counter differs.
            ++(report.outcome == TileOutcome::Failed ? account_.failed : account_.stopped);
            // Created on the first unsaved tile, so a job whose tiles all end well never opens a
            // list.
            if (!failedFile_) failedFile_ = std::make_unique<StreamedTextFile>(failedPath_);
            failedFile_->writeLine(report.file + "\t" + report.url + "\t" + report.reason);
            // One full-disk report makes the whole batch return true.
            diskFull = diskFull || report.diskFull;
            break;
        }
    }
    return diskFull;
}

JobProgress JobRecords::progress(bool running) const
{
    JobProgress progress;
    progress.running = running;
    progress.estimate = request_.estimate.text();
    progress.done = account_.tiles();
    // Raised to the done count so that estimated - done never goes negative: an estimate of 100
    // with 120 done gives 120 and 0 s left.
    progress.estimated = std::max(request_.estimate.tiles(), progress.done);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // Tiles per second since open(): 300 tiles in 60 s gives 5, and with an estimate of 1000,
    // secondsLeft is 700 / 5 = 140.
    progress.tilesPerSecond = seconds > 0 && progress.done > 0 ? progress.done / seconds : 0;
    progress.secondsLeft = progress.tilesPerSecond > 0
                               ? static_cast<double>(progress.estimated - progress.done) / progress.tilesPerSecond
                               : -1;
    return progress;
}

void JobRecords::writeLog(const std::string& line)
{
    if (logFile_) logFile_->writeLine(line);
}

void JobRecords::commitLog(const std::function<void(const std::string&)>& onFailure)
{
    // The log is reset after a commit or a failure, so a second call does nothing.
    if (!logFile_) return;
    try {
        logFile_->commit();
        logFile_.reset();
    } catch (const std::exception& failure) {
        // Reset before the failure is passed on, so a broken log is never committed later.
        logFile_.reset();
        if (!onFailure) throw;
        onFailure(failure.what());
    }
}

std::vector<std::string> JobRecords::endAccount(long long started, bool endedEarly)
{
    account_.valid = true;
    // The part of the estimate never handed out: 500 estimated and 320 started gives 180, and 0
    // when more started than were estimated.
    if (endedEarly) account_.notFetched = std::max(0LL, request_.estimate.tiles() - started);
    std::vector<std::string> lines = account_.lines();
    if (etagsChanged_) {
        try {
            WriteTileEtags(etagsPath_, etags_);
        } catch (const std::exception& failure) {
            lines.push_back(failure.what());
        }
        // Cleared even after a failed write, so a later call does not write again.
        etagsChanged_ = false;
    }
    // The list of what is missing, or none when nothing is.
    if (failedFile_ && account_.failed + account_.stopped > 0) {
        try {
            failedFile_->commit();
        } catch (const std::exception& failure) {
            lines.push_back(failure.what());
        }
        failedFile_.reset();
    } else {
        ::unlink(failedPath_.c_str());
    }
    return lines;
}

std::string JobRecords::dateTime()
{
    return LogDateTime();
}

} // namespace tessaro
