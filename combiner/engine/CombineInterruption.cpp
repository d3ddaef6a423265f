#include "CombineInterruption.h"

// POSIX
#include <signal.h>

#include <csignal>
#include <string>

namespace tessaro {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGPIPE};
struct sigaction previousActions[3]{};

extern "C" void OnSignal(int number)
{
    if (caughtSignal == 0) caughtSignal = number;
}

} // namespace

CombineInterruption::CombineInterruption()
{
    caughtSignal = 0;
    for (int i = 0; i < 3; ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // Reads and writes carry on; the writer looks at the flag itself.
        action.sa_flags = SA_RESTART;
        // A broken pipe signals every later write to it, and the band must
        // still be taken away; the others end the program the second time.
        if (kCaught[i] != SIGPIPE) action.sa_flags |= SA_RESETHAND;
        ::sigaction(kCaught[i], &action, &previousActions[i]);
    }
}

CombineInterruption::~CombineInterruption()
{
    for (int i = 0; i < 3; ++i)
        ::sigaction(kCaught[i], &previousActions[i], nullptr);
    caughtSignal = 0;
}

int CombineInterruption::signal()
{
    return caughtSignal;
}

CombineInterrupted::CombineInterrupted(int signal)
    : std::runtime_error(signal == 0 ? std::string("stopped") : "interrupted by signal " + std::to_string(signal)),
      signal_(signal)
{
}

void ThrowIfInterrupted()
{
    if (const int signal = CombineInterruption::signal()) throw CombineInterrupted(signal);
}

} // namespace tessaro
