#pragma once

#include "AreaShape.h"
#include "GridEstimate.h"
#include "ProjectPaths.h"
#include "TileSource.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// One download, checked and typed: what the job needs and nothing it must
// look up or parse again. Built by the main window from its fields and by
// the command line from a project file (DownloadChecks.h).
struct DownloadRequest {
    // The area's corners; the texts are written into the project file's
    // Area section byte for byte as the user gave them.
    double top = 0, left = 0, bottom = 0, right = 0;
    std::string topText, leftText, bottomText, rightText;
    int zoom = 0;
    // An area of another shape than its rectangle: only the tiles of the
    // grid that it touches are fetched.
    std::optional<AreaShape> shape;
    // The tiles of the grid that the shape touches, worked out once.
    std::shared_ptr<const ShapeTiles> shapeTiles;
    GridEstimate estimate;
    ProjectPaths paths;

    TileSource source;
    TileUrlTemplate urlTemplate{"", "", ""};
    // Tile files older than this many days are asked for again; 0: none.
    int refreshDays = 0;
    // Above this many tiles the user is asked first (`confirmtiles`).
    long long confirmTiles = 0;

    // Lines the job writes first, after its opening lines, into the log
    // memo and the log file (the command line's notes about the project).
    std::vector<std::string> notes;

    // The whole-request deadline of one attempt, and the first wait before a
    // retry; from `timeout`, and 1 s. Tests shorten them.
    std::chrono::milliseconds attemptDeadline{TileSource::kDefaultTimeout * 1000};
    std::chrono::milliseconds firstRetryWait{1000};

    // "This area holds about N tiles ... Download them?" when the estimate
    // passes `confirmTiles`; empty otherwise.
    std::string confirmationQuestion() const;
};

} // namespace tessaro
