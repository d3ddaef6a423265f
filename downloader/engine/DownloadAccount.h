#pragma once

#include <string>
#include <vector>

namespace tessaro {

// What a download did with the tiles it met: saved now, found present, or
// failed (not stored, for whatever reason, a Stop included).
struct DownloadAccount {
    bool valid = false;
    long long saved = 0;
    long long present = 0;
    long long failed = 0;
    // Only a job that refreshes old tiles counts these and names them.
    bool refreshing = false;
    long long refreshed = 0;
    long long unchanged = 0;

    long long tiles() const { return saved + present + failed + refreshed + unchanged; }

    // "Saved N new tiles, M were already present, K failed." (refreshing:
    // "..., K failed, R refreshed, U unchanged."), and when K > 0 "Press
    // Download again to fetch only the missing tiles."
    std::vector<std::string> lines() const;
};

} // namespace tessaro
