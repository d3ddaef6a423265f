#include "Settings.h"

#include "IniFile.h"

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
    return "file://" + withoutTrailingSlash(programFolder) + "/site";
}

} // namespace tessaro
