#include "DownloadJob.h"

#include "Conversions.h"
#include "DownloadState.h"
#include "FileIo.h"
#include "IniFile.h"
#include "LogDate.h"
#include "ProjectFile.h"
#include "ProjectPaths.h"
#include "Settings.h"
#include "TGetMM.h"
#include "TileUrl.h"
#include "WorkerSignal.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tessaro {

namespace {

constexpr char kDownloadCaption[] = "&Download";
constexpr char kStopCaption[] = "&Stop";

// The scan's step in degrees, both across a row and down to the next row.
constexpr double kScanStep = 0.0001;

// At most this many workers run at once: a new one waits while more than
// kMaxWorkersBeforeWait are running.
constexpr int kMaxWorkersBeforeWait = 25;

// The wait for a free worker sleeps at most this long between looks at the
// window; a worker that needs the window's thread or ends wakes it earlier,
// so the waits never hold a hand-over back. Short, so that the window keeps
// answering everything that asks it meanwhile: a screen reader walks the
// window's controls with many requests in a row.
constexpr std::chrono::milliseconds kFreeWorkerWait{10};
// The thread count in the status bar is redrawn at most this often.
constexpr std::chrono::milliseconds kStatusRepaint{100};
// The waits for every worker to end keep the window this responsive.
constexpr std::chrono::milliseconds kAllWorkersWait{10};
// Processing the window's events costs more than computing a tile URL, so
// the scan does it when a worker waits for the window, and otherwise once per
// this budget: a click on Stop is still seen at once.
constexpr std::chrono::milliseconds kEventBudget{5};

const std::string kRule(103, '-');

// A temporary file this old cannot belong to a worker still writing.
constexpr std::chrono::seconds kStaleTemporaryAge{60};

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

struct DownloadJob::Area {
    std::string tileHost;
    int zoom = 0;
    double top = 0, left = 0, bottom = 0, right = 0;
    ProjectPaths paths;
};

struct DownloadJob::ScanState {
    int rowNumber = kFirstRowNumber;
    int columnIndex = 0;
    std::string previousUrl;
    std::string rowFirstTile;
    bool firstTileFlag = true;
};

DownloadJob::DownloadJob(DownloadWindow& window, std::string optionsFile)
    : window_(window), optionsFile_(std::move(optionsFile)), connections_(std::make_shared<ConnectionPool>()),
      signal_(std::make_shared<WorkerSignal>()), cancelled_(std::make_shared<std::atomic<bool>>(false))
{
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
        bool& running;
        ~Ended() { running = false; }
    } ended{running_};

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
    cancelled_ = std::make_shared<std::atomic<bool>>(false);

    Area area;
    area.tileHost = ReadTileHost(optionsFile_);

    const std::string topText = window_.fieldText(DownloadField::TopLatitude);
    const std::string leftText = window_.fieldText(DownloadField::LeftLongitude);
    const std::string bottomText = window_.fieldText(DownloadField::BottomLatitude);
    const std::string rightText = window_.fieldText(DownloadField::RightLongitude);
    if (!TryStrToFloat(topText, area.top) || !TryStrToFloat(leftText, area.left) ||
        !TryStrToFloat(bottomText, area.bottom) || !TryStrToFloat(rightText, area.right)) {
        refuse("latitute and longitude can not empty", "Warnning");
        return;
    }
    if (area.top == 0.0 || area.bottom == 0.0 || area.right == 0.0 || area.left == 0.0) {
        refuse("Latitude and Longitude can not be leave empty", "Warnning");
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
    if (!IsValidProjectName(projectName)) {
        refuse("The project name is invalid,please use another project name", "Project Name Invalid");
        return;
    }

    area.paths = FormProjectPaths(window_.fieldText(DownloadField::SavePath), projectName);
    if (!ForceFolder(area.paths.pictureFolder)) {
        window_.showWarning("Cannot create directory");
        resetButton();
        return;
    }

    // A job killed earlier may have left half-written tiles or project files
    // under temporary names; only ours, and only old ones, go.
    RemoveStaleTemporaries(area.paths.pictureFolder, IsTileFileName, kStaleTemporaryAge);
    RemoveStaleTemporaries(
        area.paths.saveFolder, [&projectName](const std::string& target) { return target == projectName; },
        kStaleTemporaryAge, true);

    // unlink, not remove: a folder that happens to carry the log file's name
    // is not the old log.
    ::unlink(area.paths.logFile.c_str());

    area.zoom = StrToInt(window_.fieldText(DownloadField::Zoom));

    IniFile project(area.paths.projectFile);
    project.writeString(key::kMain, key::kProject, projectName);
    project.writeString(key::kMain, key::kSaveDirectory, area.paths.saveFolder);
    project.writeString(key::kMain, key::kPicDirectory, area.paths.pictureFolder);
    project.writeInteger(key::kMain, key::kScale, area.zoom);
    project.writeString(key::kMain, key::kLogfile, area.paths.logFile);
    project.writeString(key::kArea, key::kTopLatitude, topText);
    project.writeString(key::kArea, key::kBottomLatitude, bottomText);
    project.writeString(key::kArea, key::kLeftLongitude, leftText);
    project.writeString(key::kArea, key::kRightLongitude, rightText);

    window_.addLogLine("Begin downloading the satellite images at " + LogDateTime());
    window_.addLogLine(kRule);

    if (scanArea(area, state) == ScanEnd::Stopped) return;

    const int rows = (state.rowNumber - kFirstRowNumber) / kRowNumberStep;
    // One replacement of the file: a kill never leaves Min and Max without x and y.
    project.writeStrings(key::kPictures, {{key::kMin, IntToStr(kFirstRowNumber)},
                                          {key::kMax, IntToStr(state.rowNumber - kRowNumberStep)},
                                          {key::kX, IntToStr(state.columnIndex)},
                                          {key::kY, IntToStr(rows)}});

    waitForAllWorkers();
    window_.setStatusPanelText(1, "Total thread:" + IntToStr(activeWorkerCount.load()));
    window_.repaintStatusBar();

    window_.addLogLine("Total images: " + IntToStr(static_cast<long long>(state.columnIndex) * rows));
    window_.addLogLine("Finish downloading satellite images at " + LogDateTime());
    window_.addLogLine(kRule);
    window_.saveLogLines(area.paths.logFile);
    window_.addLogLine("log file has been successfully created,you can see it at the following address: " +
                       area.paths.logFile);

    window_.showMessage("All images has been downloaded!", "Infomation");

    window_.setButtonCaption(kDownloadCaption);
    stopFlag = true;
    window_.setStatusPanelText(1, "Total thread: 0");
}

DownloadJob::ScanEnd DownloadJob::scanArea(const Area& area, ScanState& state)
{
    double latitude = area.top;
    std::string tileUrl;
    while (latitude >= area.bottom) {
        state.previousUrl = state.rowFirstTile;
        double longitude = area.left;
        state.columnIndex = 0;
        processEvents();
        if (stopFlag) return ScanEnd::Stopped;

        while (longitude <= area.right) {
            processEventsOnBudget();
            tileUrl = MakeTileUrl(area.tileHost, area.zoom, latitude, longitude);
            if (stopFlag) return ScanEnd::Stopped;
            if (state.previousUrl.empty() || state.previousUrl != tileUrl)
                startTile(area, state, tileUrl, latitude, longitude);
            state.previousUrl = tileUrl;
            longitude += kScanStep;
        }

        state.previousUrl = state.rowFirstTile;
        state.firstTileFlag = true;
        state.rowNumber += kRowNumberStep;
        window_.setStatusPanelText(2, "y:" + IntToStr((state.rowNumber - kFirstRowNumber) / kRowNumberStep));

        // Down to the next row of tiles, without looking at the window.
        latitude -= kScanStep;
        while (latitude >= area.bottom &&
               MakeTileUrl(area.tileHost, area.zoom, latitude, area.left) == state.previousUrl)
            latitude -= kScanStep;
    }
    return ScanEnd::Finished;
}

void DownloadJob::startTile(const Area& area, ScanState& state, const std::string& tileUrl, double latitude,
                            double longitude)
{
    ++state.columnIndex;
    window_.setStatusPanelText(3, "x:" + IntToStr(state.columnIndex));
    std::string tilePath = TileFilePath(area.paths.pictureFolder, state.rowNumber, state.columnIndex);
    processEvents();
    if (!state.previousUrl.empty()) waitForFreeWorker();

    std::string latitudeText = CoordinateText(latitude);
    std::string longitudeText = CoordinateText(longitude);
    // Counted before it runs, so that the worker's own -1 can never come first.
    activeWorkerCount.fetch_add(1);
    try {
        TGetMM::Start(tileUrl, std::move(tilePath), std::move(latitudeText), std::move(longitudeText),
                      WorkerLink{window_, connections_, cancelled_, signal_});
    } catch (...) {
        activeWorkerCount.fetch_sub(1);
        throw;
    }
    if (state.firstTileFlag) {
        state.rowFirstTile = tileUrl;
        state.firstTileFlag = false;
    }
}

void DownloadJob::waitForFreeWorker()
{
    auto lastRepaint = std::chrono::steady_clock::now() - kStatusRepaint;
    while (activeWorkerCount.load() > kMaxWorkersBeforeWait) {
        signal_->waitForWorkers(kFreeWorkerWait);
        processEvents();
        const auto now = std::chrono::steady_clock::now();
        if (now - lastRepaint >= kStatusRepaint || activeWorkerCount.load() <= kMaxWorkersBeforeWait) {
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
    // running. Left alone, such a worker would add its line to this job's
    // fresh log and its tile to this job's count, so it is cancelled and
    // waited for here. The caption still reads "&Download" meanwhile, and a
    // click then starts no second job.
    if (activeWorkerCount.load() <= 0) return;
    cancelled_->store(true);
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
    // Transfers in flight are cancelled rather than waited for, which could
    // take up to the ten-minute stall limit. Workers started from now on get
    // a fresh token.
    cancelled_->store(true);
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    waitForAllWorkers();
    window_.showMessage("Downloading has been stopped", "Info");
}

void DownloadJob::processEvents()
{
    window_.processEvents();
    lastEvents_ = std::chrono::steady_clock::now();
}

void DownloadJob::processEventsOnBudget()
{
    const auto sinceLastLook = std::chrono::steady_clock::now() - lastEvents_;
    if (sinceLastLook >= kEventBudget || signal_->windowWanted(sinceLastLook)) processEvents();
}

} // namespace tessaro
