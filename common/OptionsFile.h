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

// The tile source, written by the options dialog's "Tile source" tab.
inline constexpr char kTileUrl[] = "tileurl";
inline constexpr char kSubdomains[] = "subdomains";
inline constexpr char kUserAgent[] = "useragent";
inline constexpr char kReferer[] = "referer";
inline constexpr char kThreads[] = "threads";
inline constexpr char kMaxRate[] = "maxrate";
inline constexpr char kRetries[] = "retries";
inline constexpr char kProxy[] = "proxy";
inline constexpr char kRefreshDays[] = "refreshdays";

// Set by hand: above this many tiles a download asks before it starts.
inline constexpr char kConfirmTiles[] = "confirmtiles";
// Set by hand: the seconds one attempt at a tile may take in all.
inline constexpr char kTimeout[] = "timeout";

} // namespace tessaro::optionsfile
