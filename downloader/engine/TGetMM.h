#pragma once

#include "CancelToken.h"
#include "HttpClient.h"
#include "RequestPacer.h"
#include "TileReports.h"
#include "TileSource.h"
#include "WorkerSignal.h"
#include "WorkerThreads.h"

#include <map>
#include <memory>
#include <string>

namespace tessaro {

// What a worker holds of the job that started it, all shared; `threads` is
// where it runs, and the worker lets go of it.
struct WorkerLink {
    std::shared_ptr<ConnectionPool> connections;
    std::shared_ptr<RequestPacer> pacer;
    std::shared_ptr<TileReportQueue> reports;
    std::shared_ptr<CancelToken> cancel;
    std::shared_ptr<WorkerSignal> signal;
    std::shared_ptr<WorkerThreads> threads;
    int retries = TileSource::kDefaultRetries;
    // The whole-request deadline of each attempt.
    std::chrono::milliseconds deadline{TileSource::kDefaultTimeout * 1000};
    // The wait before the first retry; each later one doubles it.
    std::chrono::milliseconds firstRetryWait{1000};
    // A tile file older than this many days is asked for again, on the
    // condition that it changed; 0: a tile on disk is never fetched again.
    int refreshDays = 0;
    // The ETags of the project's tiles by file name, read-only while the job
    // runs; null when there are none.
    std::shared_ptr<const std::map<std::string, std::string>> etags;
};

// A download worker: fetches one tile on a thread of its own, retrying a
// transient failure (refused or reset connection, time-out, HTTP 429, 500,
// 502, 503, 504) with a growing back-off, each attempt bounded as a whole by
// the link's time-out, stores the tile when it is a
// complete picture (IsStorableTile), and reports the outcome with its log line to the
// job's queue. It never waits for the job. Its last act is to take itself
// off the job's count of running workers, after its report is queued.
class TGetMM {
public:
    // Creates a worker and runs it at once on a thread of its own from the
    // link's WorkerThreads. The caller has already counted it as started; if
    // no thread can be made, this throws std::system_error and the caller
    // takes it off.
    static void Start(std::string tileUrl, std::string tileFilePath, std::string latitudeText,
                      std::string longitudeText, WorkerLink link);

    // The body of the thread.
    void Execute();

private:
    TGetMM(std::string tileUrl, std::string tileFilePath, std::string latitudeText, std::string longitudeText,
           WorkerLink link);

    // Fills in the outcome, line and reason of a report that reads Failed.
    // `since`: the time of the tile file being refreshed, whose picture is
    // asked for only if it changed after that (with its ETag, if stored);
    // -1 for a tile not on disk.
    void fetchAndStore(TileReport& report, long long since = -1);

    const std::string tileUrl_;
    const std::string tileFilePath_;
    const std::string latitudeText_;
    const std::string longitudeText_;
    WorkerLink link_;
};

// True when a body is worth storing as a tile, as it came: a JPEG that
// begins with FF D8, ends with FF D9, and whose header holds a frame (a
// start-of-frame marker with a picture size); or a whole PNG or WebP picture
// of 256 x 256. The four bytes FF D8 FF D9 that some services send in place
// of a tile are no tile, nor is the small blank PNG of others.
bool IsStorableTile(const std::string& body);

// Writes a tile so that its file name never names a partial stream: the
// bytes go to a new temporary file in the same folder, which is then renamed
// over the tile's name. False, with nothing left behind, on any failure; the
// errno of that failure goes to `error` when given.
bool StoreTileFile(const std::string& path, const std::string& bytes, int* error = nullptr);

// Why a body is no JPEG although it is a picture: "not a JPEG (image/png)"
// for the kinds of picture that tile services send in place of a tile (PNG,
// GIF, WebP, BMP, TIFF), or for any `contentType` "image/..." other than
// JPEG; empty otherwise.
std::string NotAJpeg(const std::string& body, const std::string& contentType);

} // namespace tessaro
