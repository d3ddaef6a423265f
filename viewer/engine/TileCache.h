#pragma once

#include "JpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace tessaro {

// A picture file that a cell needs but that is not there (or cannot be
// read). The text names the file.
class TileFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decoded tiles, cut or extended to the tile size, kept for the next
// redraws. Every lookup looks at the file on disk: an entry is used only while
// the file keeps the size, modification time and inode it had when it was
// decoded, so a tile that a running download writes or replaces shows at the
// next redraw, and panning back over tiles already seen costs no decoding.
// The least recently used entry goes first when the cache is full.
//
// Used on one thread at a time.
class TileCache {
public:
    // About 30 MB of 256 x 256 tiles: a full-screen view and its
    // neighbourhood.
    static constexpr std::size_t kDefaultCapacity = 160;

    // denominator: the tiles are decoded at 1/denominator of their size (1,
    // 2, 4 or 8: JpegScale), for a zoomed-out view.
    explicit TileCache(std::size_t capacity = kDefaultCapacity, int denominator = 1);

    // The picture of `path` at size x size pixels (a larger picture cut at
    // its right and bottom edges, a smaller one extended with white), or
    // nullptr when no file of that name exists (a folder is not a file).
    // Throws JpegError or TileFileError naming the file when it exists but
    // cannot be read or decoded. The picture stays valid until the next call.
    const BgrImage* find(const std::string& path, int size);

    // Counters for tests and benchmarks.
    std::size_t lookups() const { return lookups_; }
    std::size_t decodes() const { return decodes_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct FileStamp {
        long long size = 0;
        long long modifiedNs = 0;
        unsigned long long inode = 0;
        bool operator==(const FileStamp& other) const
        {
            return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
        }
    };
    struct Entry {
        std::string path;
        int tileSize = 0;
        FileStamp stamp;
        BgrImage picture;
    };

    std::size_t capacity_;
    int denominator_;
    std::list<Entry> entries_; // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byPath_;
    std::size_t lookups_ = 0;
    std::size_t decodes_ = 0;
};

// Cuts or extends a decoded picture to size x size pixels, keeping its
// top-left corner; what is added is white.
BgrImage FitToTile(BgrImage picture, int size);

} // namespace tessaro
