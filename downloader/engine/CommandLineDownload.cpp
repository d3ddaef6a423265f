#include "CommandLineDownload.h"

#include "ConsoleWindow.h"
#include "Conversions.h"
#include "DownloadJob.h"
#include "DownloadProgress.h"
#include "DownloadState.h"
#include "IniFile.h"
#include "ProjectFile.h"
#include "ProjectPaths.h"

// POSIX
#include <signal.h>

#include <algorithm>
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

// The zoom field's spinner keeps its position within these.
constexpr int kLowestZoom = 1;
constexpr int kDeepestZoom = 20;

// Set by the SIGINT handler, read by the job's event processing: the one
// thing a signal handler may safely do.
volatile std::sig_atomic_t interruptRaised = 0;
struct sigaction previousAction {};

extern "C" void OnInterrupt(int)
{
    interruptRaised = 1;
}

// The main window's fields after Open Project of the file: Throws
// ConversionError when its zoom level is not a whole number.
std::map<DownloadField, std::string> FieldsOfProject(const IniFile& project)
{
    namespace key = projectfile;
    std::map<DownloadField, std::string> fields;
    fields[DownloadField::ProjectName] = project.readString(key::kMain, key::kProject, "");
    fields[DownloadField::SavePath] = project.readString(key::kMain, key::kSaveDirectory, "");
    // Through the zoom field's spinner, which holds it within its range.
    const int zoom = StrToInt(project.readString(key::kMain, key::kScale, "13"));
    fields[DownloadField::Zoom] = IntToStr(std::clamp(zoom, kLowestZoom, kDeepestZoom));
    fields[DownloadField::TopLatitude] = project.readString(key::kArea, key::kTopLatitude, "");
    fields[DownloadField::BottomLatitude] = project.readString(key::kArea, key::kBottomLatitude, "");
    fields[DownloadField::LeftLongitude] = project.readString(key::kArea, key::kLeftLongitude, "");
    fields[DownloadField::RightLongitude] = project.readString(key::kArea, key::kRightLongitude, "");
    return fields;
}

} // namespace

DownloadOutcome DownloadFromCommandLine(const std::string& projectFile, const std::string& optionsFile,
                                        const ConsoleStreams& streams, const std::function<bool()>& interrupted)
{
    DownloadOutcome outcome;
    std::error_code error;
    if (!std::filesystem::is_regular_file(projectFile, error)) {
        streams.messages << "There is no project file " << projectFile << '\n' << std::flush;
        return outcome;
    }
    std::map<DownloadField, std::string> fields;
    try {
        fields = FieldsOfProject(IniFile(projectFile));
    } catch (const std::exception& failure) {
        streams.messages << failure.what() << '\n' << std::flush;
        return outcome;
    }

    DownloadProgress progress(streams.progress, streams.progressOnTerminal,
                              EstimateTiles(fields[DownloadField::Zoom], fields[DownloadField::TopLatitude],
                                            fields[DownloadField::LeftLongitude], fields[DownloadField::BottomLatitude],
                                            fields[DownloadField::RightLongitude]),
                              DownloadProgress::Clock::now());
    ConsoleWindow window(std::move(fields), streams.log, streams.messages, progress,
                         streams.progressOnTerminal && streams.logOnTheSameTerminal);
    DownloadJob job(window, optionsFile);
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
    if (interrupted && interrupted()) outcome.status = kInterrupted;
    outcome.workersLeft = activeWorkerCount.load() > 0;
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
