#pragma once

// Name, section and keys of the downloader's options file. Readers match
// section and key names without regard to letter case.
namespace tessaro::optionsfile {

inline constexpr char kFileName[] = "Tessaro.ini";
inline constexpr char kMain[] = "Main";

// Written by the options dialog.
inline constexpr char kScale[] = "scale";
inline constexpr char kSavePath[] = "psav";
inline constexpr char kProjectName[] = "prjname";

// Never written by the programs: set by hand or by the demo.
inline constexpr char kTileHost[] = "tilehost";
inline constexpr char kSite[] = "site";

} // namespace tessaro::optionsfile
