#pragma once

#include "TileSource.h"

#include <atomic>
#include <string>

namespace tessaro {

// One tile fetched with a tile source's settings, to show the user whether
// the source works: the options dialog's Test button.
struct TileProbe {
    std::string url;     // the address asked
    std::string jpeg;    // the tile's bytes when it is a storable tile
    std::string failure; // empty on success; otherwise the reason in words:
                         // the HTTP status line, "time-out", "connection
                         // error: ...", "too large", "corrupted"
};

// Fetches the tile under (latitude, longitude) at the zoom level once, without
// retries, giving up after about 15 seconds, or within about a second once
// `cancelled` is set (failure "stopped"). Blocks the caller; safe on any
// thread.
TileProbe ProbeTileSource(const TileSource& source, const std::string& tileHost, int zoom, double latitude,
                          double longitude, const std::atomic<bool>& cancelled);

} // namespace tessaro
