#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tessaro::test {

// How a program is started.
struct ProgramStart {
    // Variables taken out of the test's environment; by default every way to
    // a display, so the program runs as on a machine without one.
    std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    // Variables set (or replaced) for the program.
    std::vector<std::pair<std::string, std::string>> set;
    // The working folder; "" keeps the test's.
    std::string workingFolder;
    // Standard error is a terminal (a pseudo-terminal the test reads) rather
    // than a pipe.
    bool errorOnTerminal = false;
};

// A program started on its own, its standard output and standard error
// collected as it writes them. Killed when the object goes, if still running.
class ProgramProcess {
public:
    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const ProgramStart& start = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Sends SIGINT, as Ctrl+C in a terminal does.
    void interrupt();
    // Sends any signal (SIGTERM: as a logout or `kill` does).
    void sendSignal(int number);

    // Collects output until the program has ended, or `limit` has passed;
    // true when it ended.
    bool wait(std::chrono::milliseconds limit);
    // Collects output until standard error holds `text`, or the program ends,
    // or `limit` passes; true when the text came.
    bool waitForError(const std::string& text, std::chrono::milliseconds limit);

    // The exit status once ended: its code, or 128 + the signal that ended it.
    int status() const { return status_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    // Reads what is there, waiting at most `limit`; notices the end.
    void collect(std::chrono::milliseconds limit);
    // True when something was read within `waitMs`.
    bool readSome(int waitMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool outOpen_ = true;
    bool errOpen_ = true;
    int status_ = -1;
    bool ended_ = false;
    std::string out_;
    std::string err_;
};

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (at most a minute; a test failure after that).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramStart& start = {});

// Puts the built program `name` (from BinDir()) into `folder` and returns its
// path there, so that it finds what lies beside it in that folder (its
// options file): a hard link where the file system allows, else a copy.
std::string PlaceProgram(const std::string& name, const std::string& folder);

// The lines of a text, without their line ends ("\n" or "\r\n").
std::vector<std::string> Lines(const std::string& text);

} // namespace tessaro::test
