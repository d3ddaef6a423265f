#include "Settings.h"

#include "DeliveredFiles.h"
#include "FileIo.h"
#include "IniFile.h"

// POSIX
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tessaro {

namespace {

std::string withoutTrailingSlash(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string OptionsFilePath(const std::string& programFolder)
{
    return withoutTrailingSlash(programFolder) + "/" + optionsfile::kFileName;
}

std::string OptionsFileLocation(const std::string& programFolder, const char* xdgConfigHome, const char* home)
{
    const std::string beside = OptionsFilePath(programFolder);
    // Even one that may not be written, or not even read: it is said so
    // when it is used, rather than passed over for another file without a
    // word, which would leave the user's own options unused.
    struct stat info {};
    if (::stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return beside;

    std::string configHome = xdgConfigHome ? withoutTrailingSlash(xdgConfigHome) : std::string();
    if (configHome.empty() || configHome.front() != '/')
        configHome = withoutTrailingSlash(home ? home : "") + "/.config";
    return configHome + "/tessaro/" + optionsfile::kFileName;
}

std::string OptionsFileLocation(const std::string& programFolder)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // A session without HOME (a service, a bare `env -i`) still has one.
        if (const passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
    }
    return OptionsFileLocation(programFolder, std::getenv("XDG_CONFIG_HOME"), home);
}

std::string OptionsFileProblem(const std::string& optionsFile)
{
    struct stat info {};
    std::string reason;
    if (::stat(optionsFile.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::string();
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = "it is not a file";
    } else {
        const FileDescriptor file(::open(optionsFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (file.valid()) return std::string();
        reason = std::strerror(errno);
    }
    return "The options file " + optionsFile + " cannot be read: " + reason;
}

void EnsureOptionsFolder(const std::string& optionsFile)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(optionsFile).parent_path(), ignored);
}

std::string ReadTileHost(const std::string& optionsFile)
{
    std::string host =
        withoutTrailingSlash(IniFile(optionsFile).readString(optionsfile::kMain, optionsfile::kTileHost, ""));
    return host.empty() ? std::string(kDefaultTileHost) : host;
}

std::string ReadSiteAddress(const std::string& optionsFile, const std::string& programFolder)
{
    std::string site =
        withoutTrailingSlash(IniFile(optionsFile).readString(optionsfile::kMain, optionsfile::kSite, ""));
    if (!site.empty()) return site;
    // programFolder is absolute, so this gives file:///path/to/bin/site
    return "file://" + DeliveredFilePath(programFolder, "site");
}

} // namespace tessaro
