#include "CommandLineDownload.h"

#include "ConsoleWindow.h"
#include "Conversions.h"
#include "DownloadJob.h"
#include "DownloadProgress.h"
#include "DownloadState.h"
#include "Project.h"
#include "ShapeFields.h"

// POSIX
#include <signal.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <system_error>

namespace tessaro {

namespace {

constexpr int kCompleted = 0;
constexpr int kTilesMissing = 1;
constexpr int kRefused = 2;
constexpr int kInterrupted = 130;

// Set by the SIGINT handler, read by the job's event processing: the one
// thing a signal handler may safely do.
volatile std::sig_atomic_t interruptRaised = 0;
struct sigaction previousAction {};

extern "C" void OnInterrupt(int)
{
    interruptRaised = 1;
}

// The main window's fields after Open Project of the project.
std::map<DownloadField, std::string> FieldsOfProject(const Project& project)
{
    const auto text = [](const std::optional<ProjectCoordinate>& coordinate) {
        return coordinate ? coordinate->text : std::string();
    };
    std::map<DownloadField, std::string> fields;
    fields[DownloadField::ProjectName] = project.name.value_or("");
    fields[DownloadField::SavePath] = project.saveDirectory.value_or("");
    fields[DownloadField::Zoom] = project.scale.text.value_or(kDefaultProjectScale);
    fields[DownloadField::TopLatitude] = text(project.topLatitude);
    fields[DownloadField::BottomLatitude] = text(project.bottomLatitude);
    fields[DownloadField::LeftLongitude] = text(project.leftLongitude);
    fields[DownloadField::RightLongitude] = text(project.rightLongitude);
    return fields;
}

} // namespace

DownloadOutcome DownloadFromCommandLine(const std::string& projectFile, const std::string& optionsFile,
                                        const ConsoleStreams& streams, const std::function<bool()>& interrupted,
                                        int refreshDays, const AreaRequest& area)
{
    DownloadOutcome outcome;
    std::error_code error;
    if (!std::filesystem::is_regular_file(projectFile, error)) {
        streams.messages << "There is no project file " << projectFile << '\n' << std::flush;
        return outcome;
    }
    // Refused before anything is created: the window's checks follow in
    // the job, but a file without its place would put the job's files into
    // the root folder, and the window has no such thing as a zoom level
    // outside its spinner.
    const Project project = ReadProject(projectFile);
    const std::string problem = DownloadProblem(project);
    if (!problem.empty()) {
        streams.messages << problem << '\n' << std::flush;
        return outcome;
    }
    std::map<DownloadField, std::string> fields = FieldsOfProject(project);
    std::string shapeProblem;
    const std::optional<AreaShape> shape = area.file.empty()
                                               ? ReadProjectShape(projectFile, shapeProblem)
                                               : ReadAreaFile(area.file, area.corridorMetres, shapeProblem);
    if (!shapeProblem.empty()) {
        streams.messages << shapeProblem << '\n' << std::flush;
        return outcome;
    }
    if (shape) {
        const BoundsTexts bounds = BoundsFieldTexts(ShapeBounds(*shape));
        fields[DownloadField::TopLatitude] = bounds.top;
        fields[DownloadField::LeftLongitude] = bounds.left;
        fields[DownloadField::BottomLatitude] = bounds.bottom;
        fields[DownloadField::RightLongitude] = bounds.right;
    }

    DownloadProgress progress(streams.progress, streams.progressOnTerminal,
                              EstimateTiles(fields[DownloadField::Zoom], fields[DownloadField::TopLatitude],
                                            fields[DownloadField::LeftLongitude], fields[DownloadField::BottomLatitude],
                                            fields[DownloadField::RightLongitude], shape ? &*shape : nullptr),
                              DownloadProgress::Clock::now());
    ConsoleWindow window(std::move(fields), streams.log, streams.messages, progress,
                         streams.progressOnTerminal && streams.logOnTheSameTerminal);
    window.setAreaShape(shape);
    DownloadJob job(window, optionsFile);
    job.setRefreshDays(refreshDays);
    window.setStopCommand(interrupted, [&job] { job.stop(); });

    bool failed = false;
    try {
        job.run();
    } catch (const std::exception& failure) {
        // What the window's general error report would show.
        window.showMessage(failure.what(), "");
        failed = true;
    }
    progress.clear();

    outcome.status = kRefused;
    // The job's account already ends its log.
    if (job.completed() && !failed) outcome.status = job.account().failed > 0 ? kTilesMissing : kCompleted;
    if (job.diskFull() && !failed) outcome.status = kTilesMissing;
    if (interrupted && interrupted()) outcome.status = kInterrupted;
    return outcome;
}

InterruptSignal::InterruptSignal()
{
    interruptRaised = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Once: a second Ctrl+C, while the Stop still waits, ends the program.
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGINT, &action, &previousAction);
}

InterruptSignal::~InterruptSignal()
{
    ::sigaction(SIGINT, &previousAction, nullptr);
}

bool InterruptSignal::raised()
{
    return interruptRaised != 0;
}

} // namespace tessaro
