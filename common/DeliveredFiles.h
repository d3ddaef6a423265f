#pragma once

#include <string>

namespace tessaro {

// Where the files delivered with the programs (blank pictures, the help page,
// the bundled site) live relative to the program's folder once installed:
// bin/ and share/tessaro/ side by side under one prefix.
inline constexpr char kInstalledDataFolder[] = "../share/tessaro";

// The path of the delivered file or folder `name`: beside the program first
// (the build tree, a portable copy), then in ../share/tessaro/ (an installed
// program), the ".." resolved. When neither exists, the path beside the
// program, so that what reports a missing file names the place looked first.
std::string DeliveredFilePath(const std::string& programFolder, const std::string& name);

} // namespace tessaro
