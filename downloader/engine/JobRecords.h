#pragma once

#include "DownloadAccount.h"
#include "DownloadEvents.h"
#include "DownloadRequest.h"
#include "TileEtags.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaro {

class StreamedTextFile;

// What one download job keeps of its tiles: the account, the downloaded
// count, the log file written as the job goes, the list of tiles not saved
// ("<stem>.failed", tab-separated file, URL and reason), and the ETags of a
// refresh ("<stem>.etags"). Files appear under their names only when the job
// commits them: a job that ends otherwise leaves the earlier ones as they
// were.
//
// Threads: the job's thread only.
class JobRecords {
public:
    explicit JobRecords(const DownloadRequest& request);
    ~JobRecords();
    JobRecords(const JobRecords&) = delete;
    JobRecords& operator=(const JobRecords&) = delete;

    // Before the first line or tile.
    void open();

    // The ETags the workers start with; null when none are kept.
    std::shared_ptr<const TileEtags> startEtags() const { return startEtags_; }

    // Counts a batch of ended tiles and lists those not saved. True when one
    // of them could not be written for a full disk.
    bool take(const std::vector<TileReport>& batch);
    long long downloaded() const { return downloaded_; }
    const DownloadAccount& account() const { return account_; }
    JobProgress progress(bool running) const;

    void writeLog(const std::string& line);
    // Puts the log file in place of the earlier one. A failure throws
    // std::runtime_error, or goes to `onFailure` when one is given.
    void commitLog(const std::function<void(const std::string&)>& onFailure);

    // Closes the account: `started` tiles were handed to workers, and when
    // `endedEarly` the rest of the estimate was never asked for. Writes the
    // ETags, puts the list of tiles not saved in place (or removes an old
    // one when nothing failed) and returns the account's lines, then the
    // words of any file that could not be written.
    std::vector<std::string> endAccount(long long started, bool endedEarly);

    // The date and time of the log's first and closing lines.
    static std::string dateTime();

private:
    const DownloadRequest& request_;
    DownloadAccount account_;
    long long downloaded_ = 0;
    std::unique_ptr<StreamedTextFile> logFile_;
    std::unique_ptr<StreamedTextFile> failedFile_;
    std::string failedPath_;
    std::string etagsPath_;
    TileEtags etags_;
    bool etagsChanged_ = false;
    std::shared_ptr<const TileEtags> startEtags_;
    std::chrono::steady_clock::time_point started_{};
};

} // namespace tessaro
