#include "DownloadJob.h"

#include "AreaScan.h"
#include "CancelToken.h"
#include "Conversions.h"
#include "FileIo.h"
#include "IniFile.h"
#include "JobRecords.h"
#include "ProjectFile.h"
#include "RequestPacer.h"
#include "TGetMM.h"
#include "WorkerSignal.h"
#include "WorkerThreads.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tessaro {

namespace {

// The waits for workers look at the queue of their reports this often at
// least; a worker that ends wakes them earlier.
constexpr std::chrono::milliseconds kWorkerWait{10};
// The thread count is reported at most this often while the scan waits.
constexpr std::chrono::milliseconds kWorkersReport{100};
// Workers' reports are taken and handed on in batches at most this often.
constexpr std::chrono::milliseconds kReportBatch{50};

const std::string kRule(103, '-');

// "<row number>-<column index>.jpeg", the names of tiles.
bool IsTileFileName(const std::string& name)
{
    const std::size_t dash = name.find('-');
    const std::size_t dot = name.find('.');
    if (dash == std::string::npos || dot == std::string::npos || dash == 0 || dot <= dash + 1) return false;
    if (name.compare(dot, std::string::npos, ".jpeg") != 0) return false;
    for (std::size_t i = 0; i < dot; ++i)
        if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

bool IsFolder(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::is_directory(path, ignored);
}

// Creates the folder with every missing folder above it; true when it exists
// afterwards.
bool ForceFolder(const std::string& path)
{
    if (IsFolder(path)) return true;
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return IsFolder(path);
}

} // namespace

struct DownloadJob::Body {
    Body(DownloadRequest from, DownloadListener& to) : request(std::move(from)), listener(to), records(request) {}

    void run();

    DownloadResult prepare();
    DownloadResult scanAndEnd();
    void startTile(const TileIndex& tile, double latitude, double longitude);
    void waitForFreeWorker();
    void waitForAllWorkers();
    bool going() const { return !cancel->cancelled(); }
    void takeReports(bool now);
    void log(const std::string& line);
    DownloadResult endStopped(DownloadEnd end);
    DownloadResult endCompleted();
    void emit(DownloadEvent event) { listener.onEvent(std::move(event)); }

    const DownloadRequest request;
    DownloadListener& listener;
    JobRecords records;

    std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>();
    std::atomic<bool> cancelledByOwner{false};
    std::shared_ptr<PacerClock> pacerClock;
    std::shared_ptr<RequestPacer> pacer;
    std::shared_ptr<ConnectionPool> connections;
    std::shared_ptr<TileReportQueue> reports = std::make_shared<TileReportQueue>();
    std::shared_ptr<WorkerSignal> signal = std::make_shared<WorkerSignal>();
    std::shared_ptr<WorkerThreads> threads;

    int rowNumber = kFirstRowNumber;
    int columnIndex = 0;
    bool anyTile = false;
    long long started = 0; // tiles handed to workers
    std::chrono::steady_clock::time_point lastReports{};
};

DownloadJob::DownloadJob(DownloadRequest request, DownloadListener& listener)
    : body_(std::make_unique<Body>(std::move(request), listener)), threads_(std::make_shared<WorkerThreads>())
{
}

DownloadJob::~DownloadJob()
{
    cancel();
    // The body and every worker end before anything they use goes.
    threads_->close();
}

void DownloadJob::setPacerClock(std::shared_ptr<PacerClock> clock)
{
    pacerClock_ = std::move(clock);
}

void DownloadJob::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_) return;
        started_ = true;
    }
    Body& body = *body_;
    body.threads = threads_;
    body.pacerClock = pacerClock_ ? pacerClock_ : SteadyPacerClock();
    threads_->run([this] {
        body_->run();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        ended_.notify_all();
    });
}

void DownloadJob::cancel()
{
    body_->cancelledByOwner.store(true);
    body_->cancel->cancel();
}

bool DownloadJob::finished() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
}

bool DownloadJob::waitFor(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return finished_ || !started_; }) && finished_;
}

// --- The body, on the job's own thread --------------------------------------

void DownloadJob::Body::run()
{
    DownloadResult result;
    try {
        result = prepare();
        if (result.end != DownloadEnd::Refused) result = scanAndEnd();
    } catch (const std::exception& error) {
        result = DownloadResult();
        result.end = DownloadEnd::Failed;
        result.cause = error.what();
    } catch (...) {
        result = DownloadResult();
        result.end = DownloadEnd::Failed;
        result.cause = "Unknown error";
    }
    if (result.end == DownloadEnd::Failed) {
        // Workers already started end with the job; what they did counts.
        cancel->cancel();
        try {
            waitForAllWorkers();
            takeReports(true);
        } catch (...) {
        }
        result.account = records.account();
    }
    ProgressEvent last;
    last.progress.running = false;
    emit(std::move(last));
    emit(EndEvent{std::move(result)});
}

DownloadResult DownloadJob::Body::prepare()
{
    namespace key = projectfile;
    DownloadResult refused;
    refused.end = DownloadEnd::Refused;
    const ProjectPaths& paths = request.paths;
    ProgressEvent progress;
    progress.progress.running = true;
    progress.progress.estimate = request.estimate.text();
    progress.progress.estimated = request.estimate.tiles();
    emit(progress);

    if (!ForceFolder(paths.pictureFolder)) {
        refused.message = "Cannot create directory";
        refused.warning = true;
        return refused;
    }
    // A job killed earlier may have left half-written tiles, project, log or
    // failure files under temporary names; only ours, and only old ones, go.
    const std::string& name = paths.projectName;
    const std::string& stem = paths.projectStem;
    RemoveStaleTemporaries(paths.pictureFolder, IsTileFileName, kStaleTemporaryAge);
    RemoveStaleTemporaries(
        paths.saveFolder, [&name](const std::string& target) { return target == name; }, kStaleTemporaryAge, true);
    RemoveStaleTemporaries(
        paths.saveFolder,
        [&stem](const std::string& target) { return target == stem + ".log" || target == stem + ".failed"; },
        kStaleTemporaryAge);

    // Each section in one replacement of the file, keys in their order: the
    // bytes of nine single writes, for two flushes to the disk instead of nine.
    IniFile project(paths.projectFile);
    project.writeStrings(key::kMain, {{key::kProject, name},
                                      {key::kSaveDirectory, paths.saveFolder},
                                      {key::kPicDirectory, paths.pictureFolder},
                                      {key::kScale, IntToStr(request.zoom)},
                                      {key::kLogfile, paths.logFile}});
    project.writeStrings(key::kArea, {{key::kTopLatitude, request.topText},
                                      {key::kBottomLatitude, request.bottomText},
                                      {key::kLeftLongitude, request.leftText},
                                      {key::kRightLongitude, request.rightText}});
    // The shape beside the project for the readers of its tiles; a rectangle
    // job takes away the shape of an earlier job, which no longer holds.
    std::string shapeProblem;
    if (request.shape ? !WriteProjectShape(paths.projectFile, *request.shape, shapeProblem)
                      : !RemoveProjectShape(paths.projectFile, shapeProblem)) {
        refused.message = shapeProblem;
        refused.title = "Error";
        return refused;
    }

    pacer = std::make_shared<RequestPacer>(request.source.maxRate, pacerClock);
    connections =
        std::make_shared<ConnectionPool>(request.source.userAgent, request.source.referer, request.source.proxy);
    // The pacer's waits sleep on a condition of their own.
    const std::weak_ptr<RequestPacer> weakPacer = pacer;
    cancel->wakeWith([weakPacer] {
        if (const auto held = weakPacer.lock()) held->wakeAll();
    });
    records.open();
    DownloadResult going;
    going.end = DownloadEnd::Completed;
    return going;
}

DownloadResult DownloadJob::Body::scanAndEnd()
{
    log("Begin downloading the satellite images at " + records.dateTime());
    log(kRule);
    for (const std::string& note : request.notes)
        log(note);

    AreaScan::Steps steps;
    steps.rowBegins = [this] { columnIndex = 0; };
    steps.go = [this] {
        takeReports(false);
        return going();
    };
    steps.newTile = [this](const TileIndex& tile, double latitude, double longitude) {
        startTile(tile, latitude, longitude);
    };
    steps.rowDone = [this] {
        rowNumber += kRowNumberStep;
        emit(RowsEvent{(rowNumber - kFirstRowNumber) / kRowNumberStep});
    };
    const AreaScan::Area area{request.zoom, request.top, request.left, request.bottom, request.right};
    if (!AreaScan::run(area, steps) || !going())
        return endStopped(cancelledByOwner.load() ? DownloadEnd::Stopped : DownloadEnd::DiskFull);
    return endCompleted();
}

void DownloadJob::Body::startTile(const TileIndex& tile, double latitude, double longitude)
{
    ++columnIndex;
    emit(ColumnEvent{columnIndex});
    // A tile the shape does not touch keeps its place in the grid but is
    // neither fetched nor counted: the readers draw it as a missing tile.
    if (request.shapeTiles && !request.shapeTiles->touches(tile.column, tile.row)) return;
    if (anyTile) waitForFreeWorker();
    if (!going()) return;

    WorkerLink link{connections,
                    pacer,
                    reports,
                    cancel,
                    signal,
                    threads,
                    request.source.retries,
                    request.attemptDeadline,
                    request.firstRetryWait,
                    request.refreshDays,
                    records.startEtags()};
    // Counted before it runs, so that the worker's own end can never come first.
    signal->workerStarted();
    try {
        TGetMM::Start(request.urlTemplate.url(request.zoom, tile),
                      TileFilePath(request.paths.pictureFolder, rowNumber, columnIndex), CoordinateText(latitude),
                      CoordinateText(longitude), std::move(link));
    } catch (...) {
        signal->workerNotStarted();
        throw;
    }
    anyTile = true;
    ++started;
}

void DownloadJob::Body::waitForFreeWorker()
{
    const int most = request.source.threads;
    auto lastReport = std::chrono::steady_clock::now() - kWorkersReport;
    while (signal->active() > most - 1 && going()) {
        signal->waitForWorkers(kWorkerWait);
        takeReports(false);
        const auto now = std::chrono::steady_clock::now();
        const int active = signal->active();
        if (now - lastReport >= kWorkersReport || active <= most - 1) {
            emit(WorkersEvent{active});
            lastReport = now;
        }
    }
}

void DownloadJob::Body::waitForAllWorkers()
{
    while (signal->active() > 0) {
        signal->waitForWorkers(kWorkerWait);
        takeReports(false);
    }
}

void DownloadJob::Body::takeReports(bool now)
{
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastReports < kReportBatch) return;
    lastReports = time;
    std::vector<TileReport> batch = reports->takeAll();
    if (batch.empty()) return;
    // A full disk ends fetching as a Stop would: no later tile could be
    // saved either.
    if (records.take(batch)) cancel->cancel();
    for (const TileReport& report : batch)
        if (!report.line.empty()) records.writeLog(report.line);
    const long long downloaded = records.downloaded();
    emit(TilesEvent{std::move(batch), downloaded});
    emit(ProgressEvent{records.progress(true)});
}

void DownloadJob::Body::log(const std::string& line)
{
    records.writeLog(line);
    emit(LogLineEvent{line});
}

DownloadResult DownloadJob::Body::endStopped(DownloadEnd end)
{
    waitForAllWorkers();
    takeReports(true);
    DownloadResult result;
    result.end = end;
    // The account goes into the log file too: a stopped job keeps the
    // lines of what it did.
    for (const std::string& line : records.endAccount(started, true))
        log(line);
    records.commitLog([this](const std::string& failure) { emit(LogLineEvent{failure}); });
    result.account = records.account();
    if (end == DownloadEnd::DiskFull) {
        result.message = "The disk of " + request.paths.pictureFolder +
                         " is full: " + IntToStr(result.account.failed + result.account.stopped) +
                         " tiles could not be saved.";
        result.title = "Error";
    } else {
        result.message = "Downloading has been stopped";
        result.title = "Info";
    }
    return result;
}

DownloadResult DownloadJob::Body::endCompleted()
{
    namespace key = projectfile;
    const int rows = (rowNumber - kFirstRowNumber) / kRowNumberStep;
    // One replacement of the file: a kill never leaves Min and Max without x and y.
    IniFile(request.paths.projectFile)
        .writeStrings(key::kPictures, {{key::kMin, IntToStr(kFirstRowNumber)},
                                       {key::kMax, IntToStr(rowNumber - kRowNumberStep)},
                                       {key::kX, IntToStr(columnIndex)},
                                       {key::kY, IntToStr(rows)}});
    waitForAllWorkers();
    // Every worker line stands before the summary.
    takeReports(true);
    if (!going() && !cancelledByOwner.load()) return endStopped(DownloadEnd::DiskFull);
    emit(WorkersEvent{signal->active()});

    // Of a shape, only the tiles it touches were ever asked for.
    const long long tiles = request.shape ? started : static_cast<long long>(columnIndex) * rows;
    log("Total images: " + IntToStr(tiles));
    log("Finish downloading satellite images at " + records.dateTime());
    log(kRule);
    const std::vector<std::string> account = records.endAccount(started, false);
    for (const std::string& line : account)
        records.writeLog(line);
    records.commitLog({});
    emit(LogLineEvent{"log file has been successfully created,you can see it at the following address: " +
                      request.paths.logFile});
    for (const std::string& line : account)
        emit(LogLineEvent{line});

    DownloadResult result;
    result.end = DownloadEnd::Completed;
    result.account = records.account();
    if (cancelledByOwner.load()) {
        // A Stop during the wait for the last workers: the grid is known and
        // written, and the Stop has its own box only.
        result.end = DownloadEnd::Stopped;
        result.message = "Downloading has been stopped";
        result.title = "Info";
    } else if (result.account.failed > 0) {
        result.message = "Downloading finished: " + IntToStr(result.account.failed) + " of " + IntToStr(tiles) +
                         " tiles could not be downloaded. Press Download again to fetch only the missing tiles.";
        result.title = "Infomation";
    } else {
        result.message = "All images has been downloaded!";
        result.title = "Infomation";
    }
    return result;
}

} // namespace tessaro
