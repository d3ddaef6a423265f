/*
 * Starts a program with posix_spawn and gathers its standard output and standard error in the
 * parent. The constructor builds the argument and environment arrays, then wires a pipe for output
 * and a pipe or pseudo-terminal for errors. wait and waitForError loop over collect, which polls
 * both streams briefly through readSome and reaps the child with a non-blocking waitpid. out_ and
 * err_ only grow, and ended_ and status_ are set once, when the child is reaped.
 */
#include "ProgramProcess.h"

#include "Sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace tessaro::test {

namespace {

using Clock = std::chrono::steady_clock;

// Copies the test's environment, dropping each variable named in start.unset or start.set, then
// appends start.set, so a set variable appears once with its new value. For example, HOME=/h with
// set {HOME, /x} yields HOME=/x at the end.
std::vector<std::string> Environment(const ProgramStart& start)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        const bool replaced =
            std::find(start.unset.begin(), start.unset.end(), name) != start.unset.end() ||
            std::any_of(start.set.begin(), start.set.end(), [&](const auto& set) { return set.first == name; });
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [name, value] : start.set)
        variables.push_back(name + "=" + value);
    return variables;
}

// The pointers aim into `texts`, which must stay alive and unchanged until the spawn; the trailing
// null ends the array as posix_spawn needs.
std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ProgramProcess::ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const ProgramStart& start)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp = Environment(start);
    std::vector<char*> argvPointers = Pointers(argv);
    std::vector<char*> envpPointers = Pointers(envp);

    int outPipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto standard output in the
    // child clears the flag on the copy it makes.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    int errRead = -1;
    int errWrite = -1;
    std::string terminal;
    if (start.errorOnTerminal) {
        // For a terminal the parent keeps the master side and reads it; the child opens the slave
        // by its ptsname path as standard error.
        errRead = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errRead < 0 || ::grantpt(errRead) != 0 || ::unlockpt(errRead) != 0)
            throw std::runtime_error("cannot make a terminal");
        terminal = ::ptsname(errRead);
    } else {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!start.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.workingFolder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    if (start.errorOnTerminal)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
    // posix_spawn does not search PATH, so `program` must be a path; on failure it returns the
    // error number rather than setting errno.
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argvPointers.data(), envpPointers.data());
    // The parent closes its copies of the write ends, so reads reach end of file once the child,
    // and anything it handed them to, has closed them.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    if (errWrite >= 0) ::close(errWrite);
    outFd_ = outPipe[0];
    errFd_ = errRead;
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
}

ProgramProcess::~ProgramProcess()
{
    // Kills and reaps a child still running, so none outlives the object or lingers unreaped.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

void ProgramProcess::interrupt()
{
    sendSignal(SIGINT);
}

void ProgramProcess::sendSignal(int number)
{
    if (pid_ > 0 && !ended_) ::kill(pid_, number);
}

bool ProgramProcess::readSome(int waitMs)
{
    // A stream at its end (or a terminal whose other side has closed) is
    // left out of the polls from then on.
    pollfd fds[2] = {{outOpen_ ? outFd_ : -1, POLLIN, 0}, {errOpen_ ? errFd_ : -1, POLLIN, 0}};
    // poll ignores a negative descriptor, so with both streams closed this just waits `waitMs`; it
    // returns false on a timeout or a poll error.
    if (::poll(fds, 2, waitMs) <= 0) return false;
    bool read = false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[4096];
        // At most 4096 bytes per stream per call. End of file, or an error other than EINTR, marks
        // that stream closed; a pseudo-terminal master reports EIO once the slave side is closed.
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
            read = true;
        } else if (n == 0 || errno != EINTR) {
            (i == 0 ? outOpen_ : errOpen_) = false;
        }
    }
    return read;
}

void ProgramProcess::collect(std::chrono::milliseconds limit)
{
    // Short polls, so that the end of the program is noticed even while a
    // child it left holds a pipe open.
    readSome(static_cast<int>(std::min<long long>(limit.count(), 20)));
    if (!ended_) {
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
            ended_ = true;
            // A normal exit gives its code; a signal gives 128 plus its number, for example 130
            // after SIGINT (2).
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
    }
}

bool ProgramProcess::wait(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // Each turn waits at most 20 ms, so the end is noticed within about that even when nothing is
    // written.
    while (!ended_ && Clock::now() < deadline)
        collect(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!ended_) return false;
    // What it wrote last is still in the pipes.
    while (readSome(0)) {
    }
    return true;
}

bool ProgramProcess::waitForError(const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // Stops as soon as the text appears anywhere in what was collected, even before this call, or
    // when the program ends; the final find decides the result.
    while (err_.find(text) == std::string::npos && !ended_ && Clock::now() < deadline)
        collect(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    return err_.find(text) != std::string::npos;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramStart& start)
{
    ProgramProcess process(program, arguments, start);
    if (!process.wait(std::chrono::minutes(1))) throw std::runtime_error(program + " did not end within a minute");
    return {process.status(), process.out(), process.err()};
}

std::string PlaceProgram(const std::string& name, const std::string& folder)
{
    const std::string built = BinDir() + "/" + name;
    const std::string placed = folder + "/" + name;
    std::filesystem::create_directories(folder);
    std::error_code error;
    // A hard link fails across file systems or when `placed` already exists; the copy then
    // overwrites.
    std::filesystem::create_hard_link(built, placed, error);
    if (error) std::filesystem::copy_file(built, placed, std::filesystem::copy_options::overwrite_existing);
    return placed;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // A final line end adds no empty line, but an empty line in between is kept: "a\r\n\nb"
        // gives "a", "", "b". Empty text gives no lines.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace tessaro::test
