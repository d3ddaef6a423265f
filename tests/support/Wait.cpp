/*
 * Checks the condition first and the deadline only after a failed check, so the condition is
 * tested at least once even with a zero limit.
 */
#include "Wait.h"

#include <thread>

namespace tessaro::test {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
               const std::function<void()>& pause)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (pause)
            pause();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tessaro::test
