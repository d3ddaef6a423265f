/*
 * Finds a file shipped with the program. It looks in the program folder first, then in the
 * installed data folder relative to it. If neither holds the file, it returns the first path, so
 * messages still name one.
 */
#include "DeliveredFiles.h"

#include <filesystem>
#include <system_error>

namespace tessaro {

namespace {

std::string joined(std::string folder, const std::string& name)
{
    // Trailing slashes go, but a lone "/" stays: "/opt/x//" with "a" gives "/opt/x/a", and "/"
    // gives "/a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder != "/") folder += '/';
    return folder + name;
}

bool exists(const std::string& path)
{
    // An error while checking counts as absent.
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

} // namespace

std::string DeliveredFilePath(const std::string& programFolder, const std::string& name)
{
    const std::string beside = joined(programFolder, name);
    if (exists(beside)) return beside;
    // Resolved lexically, so that "/usr/bin/../share" reads "/usr/share" in
    // messages and addresses.
    const std::string installed =
        std::filesystem::path(joined(joined(programFolder, kInstalledDataFolder), name)).lexically_normal().string();
    if (exists(installed)) return installed;
    return beside;
}

} // namespace tessaro
