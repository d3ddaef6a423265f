#include "CombineInterruption.h"

// POSIX
#include <signal.h>

#include <atomic>
#include <csignal>
#include <string>

namespace tessaro {

namespace {

// Read by the combine job's thread and its decoding threads while a handler
// may write it on any thread: a lock-free atomic, which a handler may touch.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGPIPE};
struct sigaction previousActions[3]{};

extern "C" void OnSignal(int number)
{
    int none = 0;
    caughtSignal.compare_exchange_strong(none, number);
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
