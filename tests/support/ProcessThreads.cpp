/*
 * Counts the entries under /proc/self/task whose name, the first line of each one's comm file,
 * equals that of /proc/self, so it relies on Linux's /proc layout.
 */
#include "ProcessThreads.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tessaro::test {

namespace {

std::string ThreadName(const std::filesystem::path& taskFolder)
{
    std::ifstream comm(taskFolder / "comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

int ProcessThreadCount()
{
    const std::string processName = ThreadName("/proc/self");
    int count = 0;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task"))
        if (ThreadName(thread.path()) == processName) ++count;
    return count;
}

} // namespace tessaro::test
