#pragma once

#include <stdexcept>

namespace tessaro {

// Ctrl+C (SIGINT), SIGTERM and SIGPIPE while the combine command writes its
// bands or its map file. For the life of the object such a signal only
// raises a flag; the writers look at it when they ask their CombineFeedback
// to go on, between tile rows or batches of tiles, and, when it is raised,
// stop the file with CombineInterrupted, so that its temporary file is
// removed on the way out, and the command ends without its closing box. A
// second Ctrl+C or SIGTERM ends the program at once, as these signals
// normally do (the band left then goes with the next combine into its
// folder). The previous actions come back when the object goes.
//
// One at a time, on the thread that runs the command (the combine job's).
// The flag is the one process-wide value of stitchr: all a signal handler
// may safely touch.
class CombineInterruption {
public:
    CombineInterruption();
    ~CombineInterruption();
    CombineInterruption(const CombineInterruption&) = delete;
    CombineInterruption& operator=(const CombineInterruption&) = delete;

    // The number of the first signal caught while an object lives, or 0.
    static int signal();
};

// A band or map file given up because of a signal, or because its owner
// cancelled the combine (signal 0); not a failure of the file.
class CombineInterrupted : public std::runtime_error {
public:
    explicit CombineInterrupted(int signal);
    int signal() const { return signal_; }

private:
    int signal_;
};

// Throws CombineInterrupted once a signal has been caught.
void ThrowIfInterrupted();

// The exit status of a program ended by `signal`, as a shell reports it.
constexpr int ExitStatusOfSignal(int signal)
{
    return 128 + signal;
}

} // namespace tessaro
