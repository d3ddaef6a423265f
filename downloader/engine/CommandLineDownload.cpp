#include "CommandLineDownload.h"

#include "ConsoleListener.h"
#include "DownloadChecks.h"
#include "DownloadJob.h"
#include "DownloadProgress.h"
#include "Project.h"

// POSIX
#include <signal.h>

#include <csignal>
#include <filesystem>
#include <system_error>

namespace tessaro {

namespace {

constexpr int kCompleted = 0;
constexpr int kTilesMissing = 1;
constexpr int kRefused = 2;
constexpr int kInterrupted = 130;

// How often the command line looks at Ctrl+C while the job runs.
constexpr std::chrono::milliseconds kInterruptLook{20};

// Set by the SIGINT handler, read by the command line's wait for its job:
// the one thing a signal handler may safely do.
volatile std::sig_atomic_t interruptRaised = 0;
struct sigaction previousAction {};

extern "C" void OnInterrupt(int)
{
    interruptRaised = 1;
}

void Say(std::ostream& out, const std::string& text)
{
    out << text << '\n' << std::flush;
}

} // namespace

DownloadOutcome DownloadFromCommandLine(const std::string& projectFile, const std::string& optionsFile,
                                        const ConsoleStreams& streams, const std::function<bool()>& interrupted,
                                        const CommandLineChoices& choices)
{
    DownloadOutcome outcome;
    std::error_code error;
    if (!std::filesystem::is_regular_file(projectFile, error)) {
        Say(streams.messages, "There is no project file " + projectFile);
        return outcome;
    }
    const Project project = ReadProject(projectFile);
    // A bad project is refused before its shape is looked at.
    const std::string problem = DownloadProblem(project);
    if (!problem.empty()) {
        Say(streams.messages, problem);
        return outcome;
    }
    std::string shapeProblem;
    std::optional<AreaShape> shape = choices.area.file.empty()
                                         ? ReadProjectShape(projectFile, shapeProblem)
                                         : ReadAreaFile(choices.area.file, choices.area.corridorMetres, shapeProblem);
    if (!shapeProblem.empty()) {
        Say(streams.messages, shapeProblem);
        return outcome;
    }
    RequestOrRefusal checked =
        RequestFromProject(project, projectFile, std::move(shape), optionsFile, choices.refreshDays);
    if (const auto* refusal = std::get_if<DownloadRefusal>(&checked)) {
        Say(streams.messages, refusal->text);
        return outcome;
    }
    DownloadRequest& request = std::get<DownloadRequest>(checked);
    const std::string question = request.confirmationQuestion();
    if (!question.empty()) {
        Say(streams.messages, question);
        // Nobody is there to answer: only --yes says Yes.
        if (!choices.yes) {
            Say(streams.messages, "Not downloaded: above " + std::to_string(request.confirmTiles) +
                                      " tiles (confirmtiles) only with --yes");
            return outcome;
        }
    }

    DownloadProgress progress(streams.progress, streams.progressOnTerminal, request.estimate.tiles(),
                              DownloadProgress::Clock::now());
    ConsoleListener listener(streams.log, streams.messages, progress,
                             streams.progressOnTerminal && streams.logOnTheSameTerminal);
    {
        DownloadJob job(std::move(request), listener);
        job.start();
        // Looked at before the first wait too: a Ctrl+C that came while the
        // job was being set up stops it before a small job can complete.
        bool stopped = false;
        do {
            if (!stopped && interrupted && interrupted()) {
                job.cancel();
                stopped = true;
            }
        } while (!job.waitFor(kInterruptLook));
    }
    progress.clear();

    const DownloadResult& result = listener.result();
    outcome.status = kRefused;
    if (result.end == DownloadEnd::Completed) outcome.status = result.account.failed > 0 ? kTilesMissing : kCompleted;
    if (result.end == DownloadEnd::DiskFull) outcome.status = kTilesMissing;
    if (result.end == DownloadEnd::Stopped || (interrupted && interrupted())) outcome.status = kInterrupted;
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
