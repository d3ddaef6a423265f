#pragma once

#include <string>
#include <vector>

namespace tessaro {

// What a download did with the tiles of its grid: saved now, found present,
// failed (not stored for a reason of the service, the network or the disk),
// stopped (its transfer cancelled by a Stop), or never asked for because the
// job ended first.
struct DownloadAccount {
    bool valid = false;
    long long saved = 0;
    long long present = 0;
    long long failed = 0;
    long long stopped = 0;
    long long notFetched = 0;
    // Only a job that refreshes old tiles counts these and names them.
    bool refreshing = false;
    long long refreshed = 0;
    long long unchanged = 0;

    // The tiles whose workers have ended.
    long long tiles() const { return saved + present + failed + stopped + refreshed + unchanged; }
    // The tiles of the grid that are not on disk.
    long long missing() const { return failed + stopped + notFetched; }

    // "Saved N new tiles, M were already present, K failed." (refreshing:
    // "..., K failed, R refreshed, U unchanged."; a job that ended before all
    // its tiles: "..., K failed, S stopped, U not fetched."), and when some
    // are missing "Press Download again to fetch only the missing tiles."
    std::vector<std::string> lines() const;
};

} // namespace tessaro
