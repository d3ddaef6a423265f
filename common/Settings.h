#pragma once

#include "OptionsFile.h"

#include <string>

namespace tessaro {

inline constexpr char kDefaultTileHost[] = "http://khm.google.com";

// programFolder + "/Tessaro.ini" (programFolder without a trailing "/"): the
// options file beside the program.
std::string OptionsFilePath(const std::string& programFolder);

// The options file the downloader uses: the one beside the program whenever
// a file of that name is there (the build tree, a portable copy), even one
// that may not be written (it is read, and saving the options says why it
// cannot) or read (OptionsFileProblem says so);
// otherwise "tessaro/Tessaro.ini" in the user's configuration folder,
// $XDG_CONFIG_HOME or else $HOME/.config, since an installed program's folder
// is not the user's to write. That file is created by the first write, which
// must create its folder (EnsureOptionsFolder).
std::string OptionsFileLocation(const std::string& programFolder);

// The same with the two environment values given; nullptr stands for an
// unset variable. A relative $XDG_CONFIG_HOME is ignored, as the XDG base
// directory rules ask.
std::string OptionsFileLocation(const std::string& programFolder, const char* xdgConfigHome, const char* home);

// Why the options file cannot be read, in words for the user: it is there
// but is no readable file, or a folder on its way is none ($XDG_CONFIG_HOME
// naming a file). Empty when it can be read, and when there is none, which
// means the built-in defaults. A download must not quietly fetch from the
// default service with the default User-Agent because of such a file.
std::string OptionsFileProblem(const std::string& optionsFile);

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
