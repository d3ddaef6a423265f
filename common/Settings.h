#pragma once

#include "OptionsFile.h"

#include <string>

namespace tessaro {

inline constexpr char kDefaultTileHost[] = "http://khm.google.com";

// programFolder + "/Tessaro.ini" (programFolder without a trailing "/"): the
// options file beside the program.
std::string OptionsFilePath(const std::string& programFolder);

// The options file the downloader uses: the one beside the program when it
// exists there and may be replaced (the build tree, a portable copy);
// otherwise "tessaro/Tessaro.ini" in the user's configuration folder,
// $XDG_CONFIG_HOME or else $HOME/.config, since an installed program's folder
// is not the user's to write. That file is created by the first write, which
// must create its folder (EnsureOptionsFolder).
std::string OptionsFileLocation(const std::string& programFolder);

// The same with the two environment values given; nullptr stands for an
// unset variable. A relative $XDG_CONFIG_HOME is ignored, as the XDG base
// directory rules ask.
std::string OptionsFileLocation(const std::string& programFolder, const char* xdgConfigHome, const char* home);

// Creates the folder of an options file if it is missing. Failing is not an
// error here: the write that follows reports it.
void EnsureOptionsFolder(const std::string& optionsFile);

// Main/tilehost: scheme, host and optional port; a trailing "/" is dropped.
// Default "http://khm.google.com".
std::string ReadTileHost(const std::string& optionsFile);

// Main/site: the vendor site address, without a trailing "/". Default: the
// file:// URL of the delivered "site" folder (DeliveredFilePath).
std::string ReadSiteAddress(const std::string& optionsFile, const std::string& programFolder);

} // namespace tessaro
