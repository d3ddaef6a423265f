#include "Settings.h"

#include "DeliveredFiles.h"
#include "IniFile.h"

// POSIX
#include <pwd.h>
#include <unistd.h>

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
    std::error_code error;
    // The file is replaced through a temporary file in its folder, so the
    // folder must take new files as well.
    if (std::filesystem::is_regular_file(beside, error) && ::access(beside.c_str(), W_OK) == 0 &&
        ::access(std::filesystem::path(beside).parent_path().c_str(), W_OK | X_OK) == 0)
        return beside;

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
