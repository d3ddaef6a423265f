#include "ProcessThreads.h"

#include <filesystem>

namespace tessaro::test {

int ProcessThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& thread : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace tessaro::test
