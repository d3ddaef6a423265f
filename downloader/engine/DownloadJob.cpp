#include "DownloadJob.h"

#include "AreaShape.h"
#include "CancelToken.h"
#include "ControlCharacters.h"
#include "Conversions.h"
#include "DownloadState.h"
#include "FileIo.h"
#include "GridEstimate.h"
#include "IniFile.h"
#include "LogDate.h"
#include "OptionsFile.h"
#include "ProjectFile.h"
#include "ProjectPaths.h"
#include "RequestPacer.h"
#include "Settings.h"
#include "StreamedTextFile.h"
#include "TGetMM.h"
#include "TileReports.h"
#include "TileSource.h"
#include "WorkerSignal.h"
#include "WorkerThreads.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace tessaro {

namespace {

constexpr char kDownloadCaption[] = "&Download";
constexpr char kStopCaption[] = "&Stop";

// The scan's step in degrees, both across a row and down to the next row.
constexpr double kScanStep = 0.0001;

// Above this many tiles a job asks before it starts (`confirmtiles`).
constexpr long long kDefaultConfirmTiles = 100000;
// What a tile takes on disk, for the question's size.
constexpr double kBytesPerTile = 20.0 * 1024;

// The wait for a free worker sleeps at most this long between looks at the
// window; a worker that ends wakes it earlier. Short, so that the window
// keeps answering everything that asks it meanwhile: a screen reader walks
// the window's controls with many requests in a row.
constexpr std::chrono::milliseconds kFreeWorkerWait{10};
// The thread count in the status bar is redrawn at most this often.
constexpr std::chrono::milliseconds kStatusRepaint{100};
// The waits for every worker to end keep the window this responsive.
constexpr std::chrono::milliseconds kAllWorkersWait{10};
// Processing the window's events costs more than finding a tile, so the scan
// does it once per this budget: a click on Stop is still seen at once.
constexpr std::chrono::milliseconds kEventBudget{5};
// Workers' lines and counts reach the window in batches at most this often:
// one memo append and one count update per batch.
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

// The row of the map's tiles that holds the latitude, counted without
// wrapping: north of the map's edge it is negative, so that rows keep their
// order across it.
long long UnwrappedRow(int zoom, double latitude, double longitude)
{
    return static_cast<long long>(std::floor(ToMercator(latitude, longitude).y * std::ldexp(1.0, zoom)));
}

// Whether the area's bottom edge lies in another tile than the latitude. An
// edge on a pole has no tile of its own: the steps meet what lies there, as
// they always did, rather than the edge raising a division error.
bool BottomEdgeOpensARow(int zoom, double bottom, double longitude, double latitude)
{
    try {
        const TileIndex edge = TileAt(zoom, bottom, longitude);
        const TileIndex above = TileAt(zoom, latitude, longitude);
        return edge.column != above.column || edge.row != above.row;
    } catch (const FloatingPointError&) {
        return false;
    }
}

// Whether the area's bottom edge lies in the unwrapped row; never on a pole.
bool BottomEdgeInRow(int zoom, double bottom, double longitude, long long row)
{
    try {
        return UnwrappedRow(zoom, bottom, longitude) == row;
    } catch (const FloatingPointError&) {
        return false;
    }
}

bool operator==(const TileIndex& a, const TileIndex& b)
{
    return a.column == b.column && a.row == b.row;
}

bool operator!=(const TileIndex& a, const TileIndex& b)
{
    return !(a == b);
}

std::string SizeInGigabytes(long long tiles)
{
    const double gigabytes = static_cast<double>(tiles) * kBytesPerTile / (1024.0 * 1024.0 * 1024.0);
    char text[32];
    std::snprintf(text, sizeof text, gigabytes < 10 ? "%.1f" : "%.0f", gigabytes);
    return text;
}

// "<field> must lie between -<limit> and <limit>" for the first coordinate
// beyond the earth's, or not finite; empty when all four lie on it. A
// latitude beyond the map's edge (85.0511) is fine: it reaches the edge row.
std::string CoordinateRangeProblem(double top, double left, double bottom, double right)
{
    const struct {
        const char* field;
        double value;
        int limit;
    } coordinates[] = {{"Top Latitude", top, 90},
                       {"Bottom Latitude", bottom, 90},
                       {"Left Longitude", left, 180},
                       {"Right Longitude", right, 180}};
    for (const auto& c : coordinates)
        if (!std::isfinite(c.value) || c.value < -c.limit || c.value > c.limit)
            return std::string(c.field) + " must lie between -" + IntToStr(c.limit) + " and " + IntToStr(c.limit);
    return std::string();
}

// The first tile-source key that goes into a request and holds a control
// character, which would add a header or a request line to each request.
std::string OptionWithControlCharacter(const TileSource& source, const std::string& tileHost)
{
    namespace key = optionsfile;
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{key::kTileUrl, source.urlTemplate},
                                      {key::kSubdomains, source.subdomains},
                                      {key::kUserAgent, source.userAgent},
                                      {key::kReferer, source.referer},
                                      {key::kProxy, source.proxy},
                                      {key::kTileHost, tileHost}}) {
        const std::string problem = ControlCharacterProblem(name, value);
        if (!problem.empty()) return problem;
    }
    return std::string();
}

} // namespace

struct DownloadJob::Area {
    TileUrlTemplate urlTemplate{"", "", ""};
    int zoom = 0;
    double top = 0, left = 0, bottom = 0, right = 0;
    ProjectPaths paths;
    GridEstimate estimate;
    // An area of another shape than its rectangle: only the tiles of the
    // grid that it touches are fetched.
    std::optional<AreaShape> shape;
    std::optional<ShapeTiles> shapeTiles;
};

struct DownloadJob::ScanState {
    int rowNumber = kFirstRowNumber;
    int columnIndex = 0;
    bool anyTile = false;   // a tile of the job has been started
    TileIndex previousTile; // of the point before, when anyTile
    long long started = 0;  // tiles handed to workers
};

DownloadJob::DownloadJob(DownloadWindow& window, std::string optionsFile)
    : window_(window), optionsFile_(std::move(optionsFile)), connections_(std::make_shared<ConnectionPool>()),
      pacer_(std::make_shared<RequestPacer>(0)), reports_(std::make_shared<TileReportQueue>()),
      signal_(std::make_shared<WorkerSignal>()), threads_(std::make_shared<WorkerThreads>()), cancel_(newCancelToken())
{
}

DownloadJob::~DownloadJob()
{
    // Workers a stopped job did not wait for, or that an error left, end
    // with it: nothing of the program runs on behind its window.
    cancel_->cancel();
    threads_->close();
}

bool DownloadJob::isRunning() const
{
    return running_;
}

void DownloadJob::run()
{
    // A click on "&Download" while a stopped job is still ending (its Stop
    // waits for the workers with the caption already reset) must not start a
    // second job inside the first, which would share and corrupt its state.
    if (running_) return;
    running_ = true;
    struct Ended {
        DownloadJob& job;
        ~Ended()
        {
            job.running_ = false;
            // Half-written log and failure lists of a job that did not
            // complete leave nothing behind.
            job.logFile_.reset();
            job.failedFile_.reset();
            try {
                job.showProgress(false);
            } catch (...) {
            }
        }
    } ended{*this};

    try {
        runJob();
    } catch (...) {
        // The error goes on to the window's general error report; the button
        // is left ready for the next job. Workers already started run on.
        stopFlag = true;
        window_.setButtonCaption(kDownloadCaption);
        throw;
    }
}

bool DownloadJob::applyLateReports()
{
    if (running_) return true;
    // Looked at first: a worker queues its report before it ends.
    const bool workersLeft = activeWorkerCount.load() > 0;
    showReports(reports_->takeAll());
    return workersLeft;
}

void DownloadJob::refuse(const std::string& text, const std::string& title)
{
    window_.showMessage(text, title);
    resetButton();
}

void DownloadJob::resetButton()
{
    window_.setButtonCaption(kDownloadCaption);
    stopFlag = true;
    window_.setStatusPanelText(1, "");
}

void DownloadJob::runJob()
{
    namespace key = projectfile;

    endWorkersOfAnEarlierJob();
    window_.setButtonCaption(kStopCaption);
    stopFlag = false;
    // The active worker count is 0 here: earlier workers have just ended.
    window_.clearLog();
    downloadedCount.store(0);
    ScanState state;
    account_ = DownloadAccount();
    completed_ = false;
    diskFull_ = false;
    progress_ = JobProgress();

    Area area;
    const std::string optionsProblem = OptionsFileProblem(optionsFile_);
    if (!optionsProblem.empty()) {
        refuse(optionsProblem, "Error");
        return;
    }
    const TileSource source = ReadTileSource(optionsFile_);
    const std::string tileHost = ReadTileHost(optionsFile_);
    const std::string sourceProblem = OptionWithControlCharacter(source, tileHost);
    if (!sourceProblem.empty()) {
        refuse("The options file " + optionsFile_ + " cannot be used: " + sourceProblem, "Warnning");
        return;
    }
    // The options dialog's own check and words, for a template written by
    // hand: nothing is sent that the dialog would not have saved.
    const std::string templateProblem = TileUrlTemplate::problemWith(source.urlTemplate, source.subdomains);
    if (!templateProblem.empty()) {
        window_.showWarning(templateProblem);
        resetButton();
        return;
    }
    area.urlTemplate = TileUrlTemplate(source.urlTemplate, source.subdomains, tileHost);
    maxWorkers_ = source.threads;
    retries_ = source.retries;
    timeoutSeconds_ = source.timeout;
    refreshDays_ = refreshOverride_ >= 0 ? refreshOverride_ : source.refreshDays;
    connections_ = std::make_shared<ConnectionPool>(source.userAgent, source.referer, source.proxy);
    pacer_ = std::make_shared<RequestPacer>(source.maxRate);
    reports_ = std::make_shared<TileReportQueue>();
    cancel_ = newCancelToken();

    const std::string topText = window_.fieldText(DownloadField::TopLatitude);
    const std::string leftText = window_.fieldText(DownloadField::LeftLongitude);
    const std::string bottomText = window_.fieldText(DownloadField::BottomLatitude);
    const std::string rightText = window_.fieldText(DownloadField::RightLongitude);
    area.shape = window_.areaShape();
    if (area.shape && area.shape->empty()) area.shape.reset();
    if (!TryStrToFloat(topText, area.top) || !TryStrToFloat(leftText, area.left) ||
        !TryStrToFloat(bottomText, area.bottom) || !TryStrToFloat(rightText, area.right)) {
        refuse("latitute and longitude can not empty", "Warnning");
        return;
    }
    if (area.top == 0.0 || area.bottom == 0.0 || area.right == 0.0 || area.left == 0.0) {
        refuse("Latitude and Longitude can not be leave empty", "Warnning");
        return;
    }
    // Beyond them the map has no point, and a number too large for the
    // scan's steps would never reach the bottom or the right edge.
    const std::string rangeProblem = CoordinateRangeProblem(area.top, area.left, area.bottom, area.right);
    if (!rangeProblem.empty()) {
        refuse(rangeProblem, "Warnning");
        return;
    }
    if (area.top < area.bottom) {
        refuse("Top Latitude must bigger than bottom latitude", "Warnning");
        return;
    }
    if (area.left > area.right) {
        refuse("Right Longitude must bigger than Left Longitude", "Warnning");
        return;
    }

    const std::string projectName = EnsureProjectExtension(window_.fieldText(DownloadField::ProjectName));
    std::string fieldProblem = ControlCharacterProblem("Project Name", projectName);
    if (fieldProblem.empty())
        fieldProblem = ControlCharacterProblem("Path to Save", window_.fieldText(DownloadField::SavePath));
    if (!fieldProblem.empty()) {
        refuse(fieldProblem, "Warnning");
        return;
    }
    if (!IsValidProjectName(projectName)) {
        refuse("The project name is invalid,please use another project name", "Project Name Invalid");
        return;
    }
    if (IsProjectNameTooLong(projectName)) {
        refuse(ProjectNameTooLongText(), "Project Name Invalid");
        return;
    }

    const std::string zoomText = window_.fieldText(DownloadField::Zoom);
    if (!confirmSize(area, zoomText)) {
        resetButton();
        return;
    }

    area.paths = FormProjectPaths(window_.fieldText(DownloadField::SavePath), projectName);
    if (!ForceFolder(area.paths.pictureFolder)) {
        window_.showWarning("Cannot create directory");
        resetButton();
        return;
    }

    // A job killed earlier may have left half-written tiles, project, log or
    // failure files under temporary names; only ours, and only old ones, go.
    const std::string stem = projectName.substr(0, projectName.size() - 4);
    RemoveStaleTemporaries(area.paths.pictureFolder, IsTileFileName, kStaleTemporaryAge);
    RemoveStaleTemporaries(
        area.paths.saveFolder, [&projectName](const std::string& target) { return target == projectName; },
        kStaleTemporaryAge, true);
    RemoveStaleTemporaries(
        area.paths.saveFolder,
        [&stem](const std::string& target) { return target == stem + ".log" || target == stem + ".failed"; },
        kStaleTemporaryAge);

    // unlink, not remove: a folder that happens to carry the log file's name
    // is not the old log.
    ::unlink(area.paths.logFile.c_str());

    area.zoom = StrToInt(zoomText);
    if (area.zoom < kLowestDownloadZoom || area.zoom > kDeepestDownloadZoom) {
        refuse("Zoom scale must be between 1 and 20", "Warnning");
        return;
    }

    // Each section in one replacement of the file, keys in their order: the
    // bytes of nine single writes, for two flushes to the disk instead of nine.
    IniFile project(area.paths.projectFile);
    project.writeStrings(key::kMain, {{key::kProject, projectName},
                                      {key::kSaveDirectory, area.paths.saveFolder},
                                      {key::kPicDirectory, area.paths.pictureFolder},
                                      {key::kScale, IntToStr(area.zoom)},
                                      {key::kLogfile, area.paths.logFile}});
    project.writeStrings(key::kArea, {{key::kTopLatitude, topText},
                                      {key::kBottomLatitude, bottomText},
                                      {key::kLeftLongitude, leftText},
                                      {key::kRightLongitude, rightText}});
    // The shape beside the project for the readers of its tiles; a rectangle
    // job takes away the shape of an earlier job, which no longer holds.
    std::string shapeProblem;
    if (area.shape ? !WriteProjectShape(area.paths.projectFile, *area.shape, shapeProblem)
                   : !RemoveProjectShape(area.paths.projectFile, shapeProblem)) {
        refuse(shapeProblem, "Error");
        return;
    }

    failedPath_ = area.paths.saveFolder + stem + ".failed";
    etagsPath_ = area.paths.saveFolder + stem + ".etags";
    account_.refreshing = refreshDays_ > 0;
    etags_.clear();
    etagsChanged_ = false;
    if (refreshDays_ > 0) etags_ = ReadTileEtags(etagsPath_);
    startEtags_ = std::make_shared<const TileEtags>(etags_);
    pictureFolder_ = area.paths.pictureFolder;
    logFile_ = std::make_unique<StreamedTextFile>(area.paths.logFile);
    started_ = std::chrono::steady_clock::now();
    logLine("Begin downloading the satellite images at " + LogDateTime());
    logLine(kRule);

    if (scanArea(area, state) == ScanEnd::Stopped) {
        if (diskFull_) {
            endOnFullDisk();
            return;
        }
        // The Stop has waited for every worker: their reports are all in.
        takeReports(true);
        endAccount();
        return;
    }
    // A full disk met by the last tiles ends the job as it ends the scan.
    takeReports(true);
    if (diskFull_) {
        endOnFullDisk();
        return;
    }

    const int rows = (state.rowNumber - kFirstRowNumber) / kRowNumberStep;
    // One replacement of the file: a kill never leaves Min and Max without x and y.
    project.writeStrings(key::kPictures, {{key::kMin, IntToStr(kFirstRowNumber)},
                                          {key::kMax, IntToStr(state.rowNumber - kRowNumberStep)},
                                          {key::kX, IntToStr(state.columnIndex)},
                                          {key::kY, IntToStr(rows)}});

    waitForAllWorkers();
    // Every worker line stands before the summary.
    takeReports(true);
    if (diskFull_) {
        endOnFullDisk();
        return;
    }
    window_.setStatusPanelText(1, "Total thread:" + IntToStr(activeWorkerCount.load()));
    window_.repaintStatusBar();

    // Of a shape, only the tiles it touches were ever asked for.
    const long long tiles = area.shape ? state.started : static_cast<long long>(state.columnIndex) * rows;
    logLine("Total images: " + IntToStr(tiles));
    logLine("Finish downloading satellite images at " + LogDateTime());
    logLine(kRule);
    logFile_->commit();
    logFile_.reset();
    completed_ = true;
    window_.addLogLine("log file has been successfully created,you can see it at the following address: " +
                       area.paths.logFile);
    endAccount();

    // Also after a Stop during the wait above: the tiles it cancelled are missing.
    if (account_.failed > 0)
        window_.showMessage("Downloading finished: " + IntToStr(account_.failed) + " of " + IntToStr(tiles) +
                                " tiles could not be downloaded. Press Download again to fetch only the missing "
                                "tiles.",
                            "Infomation");
    else
        window_.showMessage("All images has been downloaded!", "Infomation");

    window_.setButtonCaption(kDownloadCaption);
    stopFlag = true;
    window_.setStatusPanelText(1, "Total thread: 0");
}

bool DownloadJob::confirmSize(Area& area, const std::string& zoomText)
{
    int zoom = 0;
    // A zoom that is no whole number or out of range is refused later, at
    // its conversion, as before.
    if (!TryStrToInt(zoomText, zoom) || zoom < kLowestDownloadZoom || zoom > kDeepestDownloadZoom) return true;
    if (area.shape) {
        area.shapeTiles.emplace(*area.shape, zoom);
        area.estimate = EstimateShapedGrid(zoom, area.top, area.left, area.bottom, area.right, *area.shapeTiles);
    } else {
        area.estimate = EstimateGrid(zoom, area.top, area.left, area.bottom, area.right);
    }
    progress_.estimate = area.estimate.text();
    progress_.estimated = area.estimate.tiles();
    showProgress(true);

    long long limit = kDefaultConfirmTiles;
    const std::string limitText = IniFile(optionsFile_).readString(optionsfile::kMain, optionsfile::kConfirmTiles, "");
    int written = 0;
    if (TryStrToInt(limitText, written) && written >= 0) limit = written;
    const long long tiles = area.estimate.tiles();
    if (tiles <= limit) return true;
    const std::string ofRectangle =
        area.shape ? " of the " + WithThousands(area.estimate.rectangleTiles()) + " in its rectangle" : "";
    return window_.askYesNo("This area holds about " + WithThousands(tiles) + " tiles" + ofRectangle + " (about " +
                                SizeInGigabytes(tiles) + " GB at 20 KB a tile). Download them?",
                            "Confirm");
}

DownloadJob::ScanEnd DownloadJob::scanArea(const Area& area, ScanState& state)
{
    double latitude = area.top;
    while (latitude >= area.bottom) {
        state.columnIndex = 0;
        processEvents();
        if (stopFlag) return ScanEnd::Stopped;

        // The first point of a row is always a new tile: it differs from the
        // first tile of the row before, which the row search has left.
        bool rowStarted = false;
        const auto visit = [&](double longitude) {
            processEventsOnBudget();
            const TileIndex tile = TileAt(area.zoom, latitude, longitude);
            if (stopFlag) return false;
            if (!rowStarted || state.previousTile != tile) {
                state.previousTile = tile;
                startTile(area, state, latitude, longitude);
            }
            rowStarted = true;
            return true;
        };
        double longitude = area.left;
        double lastVisited = longitude;
        while (longitude <= area.right) {
            if (!visit(longitude)) return ScanEnd::Stopped;
            lastVisited = longitude;
            longitude += kScanStep;
        }
        // The steps end short of the right edge by less than one; when a tile
        // border lies in between, only the edge itself meets the last tile.
        if (lastVisited < area.right && !visit(area.right)) return ScanEnd::Stopped;

        state.rowNumber += kRowNumberStep;
        window_.setStatusPanelText(2, "y:" + IntToStr((state.rowNumber - kFirstRowNumber) / kRowNumberStep));

        const double next = nextRowLatitude(area, latitude);
        // Likewise down: a row whose tiles begin less than a step above the
        // bottom edge is met at the edge.
        if (next < area.bottom && latitude > area.bottom &&
            BottomEdgeOpensARow(area.zoom, area.bottom, area.left, latitude))
            latitude = area.bottom;
        else
            latitude = next;
    }
    return ScanEnd::Finished;
}

// Down to the next row of tiles, without looking at the window: steps of
// 0.0001 degree while the point at the left edge stays in the row's first
// tile. Near the poles at the deepest zooms a tile row is lower than a step;
// where a step would jump over a row, smaller steps find a point of the row
// in between, so that every row is met.
double DownloadJob::nextRowLatitude(const Area& area, double latitude) const
{
    const TileIndex rowTile = TileAt(area.zoom, latitude, area.left);
    for (;;) {
        const double above = latitude;
        latitude -= kScanStep;
        long long aboveRow = 0, belowRow = 0;
        bool known = true;
        try {
            aboveRow = UnwrappedRow(area.zoom, above, area.left);
            belowRow = UnwrappedRow(area.zoom, latitude, area.left);
        } catch (const FloatingPointError&) {
            // Beyond a pole: only the ordinary search may meet it.
            known = false;
        }
        if (known && belowRow > aboveRow + 1) {
            // Halve the gap until a point lies in the row just below.
            double north = above, south = latitude;
            for (int halving = 0; halving < 200; ++halving) {
                const double middle = north + (south - north) / 2;
                const long long row = UnwrappedRow(area.zoom, middle, area.left);
                if (row == aboveRow + 1) {
                    // The row that holds the area's bottom edge is met at the edge.
                    if (middle < area.bottom && BottomEdgeInRow(area.zoom, area.bottom, area.left, row))
                        return area.bottom;
                    return middle;
                }
                if (row <= aboveRow)
                    north = middle;
                else
                    south = middle;
            }
        }
        if (latitude < area.bottom) return latitude;
        if (!(TileAt(area.zoom, latitude, area.left) == rowTile)) return latitude;
    }
}

void DownloadJob::startTile(const Area& area, ScanState& state, double latitude, double longitude)
{
    ++state.columnIndex;
    window_.setStatusPanelText(3, "x:" + IntToStr(state.columnIndex));
    // A tile the shape does not touch keeps its place in the grid but is
    // neither fetched nor counted: the readers draw it as a missing tile.
    if (area.shapeTiles && !area.shapeTiles->touches(state.previousTile.column, state.previousTile.row)) return;
    std::string tilePath = TileFilePath(area.paths.pictureFolder, state.rowNumber, state.columnIndex);
    processEvents();
    if (state.anyTile) waitForFreeWorker();
    // Only a worker that met a full disk cancels the job's own token. Its
    // report is queued before it counts itself out, so once the cancelled
    // workers have ended, the report is in hand and ends the scan here.
    if (cancel_->cancelled()) {
        waitForAllWorkers();
        takeReports(true);
        return;
    }

    std::string latitudeText = CoordinateText(latitude);
    std::string longitudeText = CoordinateText(longitude);
    std::string tileUrl = area.urlTemplate.url(area.zoom, state.previousTile);
    // Counted before it runs, so that the worker's own -1 can never come first.
    activeWorkerCount.fetch_add(1);
    try {
        TGetMM::Start(std::move(tileUrl), std::move(tilePath), std::move(latitudeText), std::move(longitudeText),
                      WorkerLink{connections_, pacer_, reports_, cancel_, signal_, threads_, retries_, timeoutSeconds_,
                                 refreshDays_, startEtags_});
    } catch (...) {
        activeWorkerCount.fetch_sub(1);
        throw;
    }
    state.anyTile = true;
    ++state.started;
}

void DownloadJob::waitForFreeWorker()
{
    auto lastRepaint = std::chrono::steady_clock::now() - kStatusRepaint;
    while (activeWorkerCount.load() > maxWorkers_ - 1) {
        signal_->waitForWorkers(kFreeWorkerWait);
        // A worker that has just ended frees its place for the next tile at
        // once; the window's events wait for the budget of the scan.
        if (activeWorkerCount.load() <= maxWorkers_ - 1)
            processEventsOnBudget();
        else
            processEvents();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRepaint >= kStatusRepaint || activeWorkerCount.load() <= maxWorkers_ - 1) {
            window_.setStatusPanelText(1, "Total thread:" + IntToStr(activeWorkerCount.load()));
            window_.repaintStatusBar();
            lastRepaint = now;
        }
    }
}

void DownloadJob::endWorkersOfAnEarlierJob()
{
    // A stopped job does not wait for the worker of the tile it was preparing
    // when the Stop came, and a job ended by an error leaves its workers
    // running. Left alone, such a worker would count its tile in this job's
    // fresh count, so it is cancelled and waited for here. The caption still
    // reads "&Download" meanwhile, and a click then starts no second job.
    if (activeWorkerCount.load() <= 0) return;
    cancel_->cancel();
    waitForAllWorkers();
}

void DownloadJob::waitForAllWorkers()
{
    while (activeWorkerCount.load() > 0) {
        processEvents();
        if (activeWorkerCount.load() > 0) signal_->waitForWorkers(kAllWorkersWait);
    }
}

void DownloadJob::stop()
{
    window_.setButtonCaption(kDownloadCaption);
    stopFlag = true;
    window_.setStatusPanelText(1, "Total thread: 0");
    // Transfers in flight and back-off waits are cancelled rather than waited
    // for, which could take up to the whole-request deadline. Workers started
    // from now on get a fresh token.
    cancel_->cancel();
    cancel_ = newCancelToken();
    waitForAllWorkers();
    window_.showMessage("Downloading has been stopped", "Info");
}

std::shared_ptr<CancelToken> DownloadJob::newCancelToken() const
{
    auto token = std::make_shared<CancelToken>();
    // The pacer's waits sleep on a condition of its own.
    const std::weak_ptr<RequestPacer> pacer = pacer_;
    token->wakeWith([pacer] {
        if (const auto held = pacer.lock()) held->wakeAll();
    });
    return token;
}

void DownloadJob::stopOnFullDisk()
{
    if (diskFull_) return;
    diskFull_ = true;
    // What a Stop does, without its box: no new tile, and the transfers in
    // flight end now. The token stays cancelled for the rest of the job, so
    // the worker of a tile being prepared ends at once, listed as stopped.
    stopFlag = true;
    cancel_->cancel();
}

void DownloadJob::endOnFullDisk()
{
    waitForAllWorkers();
    takeReports(true);
    endAccount();
    window_.showMessage("The disk of " + pictureFolder_ + " is full: " + IntToStr(account_.failed) +
                            " tiles could not be saved.",
                        "Error");
    window_.setButtonCaption(kDownloadCaption);
    stopFlag = true;
    window_.setStatusPanelText(1, "Total thread: 0");
}

void DownloadJob::processEvents()
{
    window_.processEvents();
    lastEvents_ = std::chrono::steady_clock::now();
    takeReports(false);
}

void DownloadJob::processEventsOnBudget()
{
    if (std::chrono::steady_clock::now() - lastEvents_ >= kEventBudget) processEvents();
}

void DownloadJob::logLine(const std::string& line)
{
    window_.addLogLine(line);
    if (logFile_) logFile_->writeLine(line);
}

void DownloadJob::takeReports(bool now)
{
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastReports_ < kReportBatch) return;
    lastReports_ = time;
    const std::vector<TileReport> batch = reports_->takeAll();
    if (batch.empty()) return;

    for (const TileReport& report : batch) {
        if (refreshDays_ > 0 && IsStorableEtag(report.etag)) {
            std::string& kept = etags_[report.file.substr(report.file.rfind('/') + 1)];
            etagsChanged_ = etagsChanged_ || kept != report.etag;
            kept = report.etag;
        }
        switch (report.outcome) {
        case TileOutcome::Saved:
            ++account_.saved;
            break;
        case TileOutcome::Present:
            ++account_.present;
            break;
        case TileOutcome::Refreshed:
            ++account_.refreshed;
            break;
        case TileOutcome::Unchanged:
            ++account_.unchanged;
            break;
        case TileOutcome::Failed:
            ++account_.failed;
            if (!failedFile_) failedFile_ = std::make_unique<StreamedTextFile>(failedPath_);
            failedFile_->writeLine(report.file + "\t" + report.url + "\t" + report.reason);
            if (report.diskFull) stopOnFullDisk();
            break;
        }
    }
    showReports(batch);
    showProgress(true);
}

void DownloadJob::showReports(const std::vector<TileReport>& batch)
{
    std::vector<std::string> lines;
    bool anySaved = false;
    for (const TileReport& report : batch) {
        if (!report.line.empty()) {
            lines.push_back(report.line);
            if (logFile_) logFile_->writeLine(report.line);
        }
        anySaved = anySaved || report.outcome == TileOutcome::Saved || report.outcome == TileOutcome::Refreshed;
    }
    if (!lines.empty()) window_.addLogLines(lines);
    // The field shows the count as it stands when the batch is applied.
    if (anySaved) window_.setDownloadedCountText(IntToStr(downloadedCount.load()));
}

void DownloadJob::showProgress(bool running)
{
    progress_.running = running;
    if (running) {
        progress_.done = account_.tiles();
        progress_.estimated = std::max(progress_.estimated, progress_.done);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        progress_.tilesPerSecond = seconds > 0 && progress_.done > 0 ? progress_.done / seconds : 0;
        progress_.secondsLeft =
            progress_.tilesPerSecond > 0
                ? static_cast<double>(progress_.estimated - progress_.done) / progress_.tilesPerSecond
                : -1;
    }
    window_.showProgress(progress_);
}

void DownloadJob::endAccount()
{
    account_.valid = true;
    for (const std::string& line : account_.lines())
        window_.addLogLine(line);
    if (etagsChanged_) {
        try {
            WriteTileEtags(etagsPath_, etags_);
        } catch (const std::exception& failure) {
            window_.addLogLine(failure.what());
        }
        etagsChanged_ = false;
    }
    // The list of what is missing, or none when nothing is.
    if (account_.failed > 0 && failedFile_) {
        try {
            failedFile_->commit();
        } catch (const std::exception& failure) {
            window_.addLogLine(failure.what());
        }
        failedFile_.reset();
    } else {
        ::unlink(failedPath_.c_str());
    }
}

} // namespace tessaro
