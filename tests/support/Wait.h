#pragma once

#include <chrono>
#include <functional>

namespace tessaro::test {

// Polls `condition` until it holds or `limit` has passed, running `pause`
// between polls: by default a 5 ms sleep; tests with windows pass LetQtWork
// (GuiWait.h) so that events go on being delivered. True when the condition
// held. Never a fixed sleep in place of a condition.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20),
               const std::function<void()>& pause = {});

} // namespace tessaro::test
