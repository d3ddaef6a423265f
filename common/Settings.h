#pragma once

#include "OptionsFile.h"

#include <string>

namespace tessaro {

inline constexpr char kDefaultTileHost[] = "http://khm.google.com";

// programFolder + "/Tessaro.ini" (programFolder without a trailing "/").
std::string OptionsFilePath(const std::string& programFolder);

// Main/tilehost: scheme, host and optional port; a trailing "/" is dropped.
// Default "http://khm.google.com".
std::string ReadTileHost(const std::string& optionsFile);

// Main/site: the vendor site address, without a trailing "/". Default: the
// file:// URL of the "site" folder beside the program.
std::string ReadSiteAddress(const std::string& optionsFile, const std::string& programFolder);

} // namespace tessaro
