#pragma once

#include "FileIo.h"
#include "TilePyramid.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// One tile of an overview level: 256 x 256 pixels as a JPEG, at the level's
// column and row (the project's top-left tile starts column and row 0 of
// every level).
struct OverviewTile {
    int level = 0;
    int column = 0;
    int row = 0;
    std::string jpeg;
};

// Where a project's overview is kept between runs:
// "<cache>/glimpr/<16 hex digits>.overview", <cache> being $XDG_CACHE_HOME or
// else $HOME/.cache, the digits a hash of the project file's path. nullptr
// stands for an unset variable; a relative $XDG_CACHE_HOME is ignored, as the
// XDG base directory rules ask. "" when neither gives a folder.
std::string OverviewCachePath(const std::string& projectFile, const char* xdgCacheHome, const char* home);
// The same from the process's environment.
std::string OverviewCachePath(const std::string& projectFile);

// What an overview is made from: the levels, the grid, the blank picture and
// every tile file's size and modification time (a missing file counts too).
// Another fingerprint means the project changed since the overview was made.
// Stats every tile file: call it off the window's thread. `cancelled` is
// polled now and then; when it turns true the result is meaningless.
std::uint64_t OverviewFingerprint(const PyramidSource& source, int finestLevel, int coarsestLevel,
                                  const std::atomic<bool>* cancelled = nullptr);

// Writes an overview file under a temporary name beside `path`; only
// commit() puts it in place, so a build that is stopped or killed leaves the
// earlier file (or none), never part of one. Its folder is created.
//
// The form: "glimpr overview 1\n", the fingerprint, then per tile its level,
// column, row and byte count (32 bits each) and its JPEG, then an end record
// (level -1) carrying the tile count; numbers in the machine's own byte
// order (the cache belongs to this machine). JPEG keeps a 300 x 300 tile
// project's levels at a few MB, and one file appears or goes in one rename.
class OverviewFileWriter {
public:
    OverviewFileWriter(const std::string& path, std::uint64_t fingerprint);
    // False when the file cannot be written (no cache folder, a full disk):
    // the overview is then shown without being kept.
    bool ok() const { return ok_; }
    void add(const OverviewTile& tile);
    // Ends the file and renames it into place.
    bool commit();

private:
    void write(const void* data, std::size_t size);

    TemporaryFile file_;
    bool ok_ = false;
    std::uint32_t count_ = 0;
};

// The tiles of the overview file at `path` and the fingerprint it was made
// for, when the file is complete; false (and `tiles` empty) otherwise, a
// missing file included.
bool ReadOverviewFile(const std::string& path, std::uint64_t& fingerprint, std::vector<OverviewTile>& tiles);

} // namespace tessaro
