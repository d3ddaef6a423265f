#pragma once

#include <string>

namespace tessaro {

// Reads a whole regular file. False (and `bytes` unchanged) when the path
// does not name a readable regular file; never throws for a folder, a device,
// a pipe (opened without waiting for a writer) or a file that vanishes
// while it is read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

// True when the path names an existing file or folder.
bool PathExists(const std::string& path);

}  // namespace tessaro
