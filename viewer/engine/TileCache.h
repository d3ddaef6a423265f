#pragma once

#include "JpegDecoder.h"

#include <algorithm>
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
// The pictures can also be decoded elsewhere (on worker threads) and handed
// in: look() says what a cell needs without decoding, insert() takes the
// picture decoded for the stamp that look() gave.
//
// Used on one thread at a time.
class TileCache {
public:
    // What identifies one state of a file: a file replaced or rewritten gets
    // another stamp.
    struct FileStamp {
        long long size = 0;
        long long modifiedNs = 0;
        unsigned long long inode = 0;
        bool operator==(const FileStamp& other) const
        {
            return size == other.size && modifiedNs == other.modifiedNs && inode == other.inode;
        }
    };

    // What the cache holds for a file as it is on disk now.
    struct Lookup {
        enum class State {
            Missing,     // no file of that name (or a folder)
            Ready,       // `picture` is its picture, valid until the next call
            Undecodable, // this state of the file was found to be no picture
            Needed,      // not decoded yet: decode it and insert() it with `stamp`
        };
        State state = State::Missing;
        const BgrImage* picture = nullptr;
        FileStamp stamp;
    };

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

    // What find() would give, without decoding. Throws TileFileError when
    // the name is no regular file.
    Lookup look(const std::string& path, int size);
    // Keeps the picture of `path` (size x size) decoded from the state of
    // the file that `stamp` names; counted as a decoding.
    void insert(const std::string& path, int size, FileStamp stamp, BgrImage picture);
    // Remembers that that state of the file could not be decoded, so that it
    // is not tried again until the file changes.
    void insertUndecodable(const std::string& path, int size, FileStamp stamp);
    // The picture last kept for `path`, whatever the file is now; nullptr
    // when there is none. Does not count as a use.
    const BgrImage* peek(const std::string& path) const;

    // Keeps at least `count` pictures: every cell of a large view must fit,
    // or its painting would push out what it has just been handed.
    void ensureCapacity(std::size_t count) { capacity_ = std::max(capacity_, count); }
    int denominator() const { return denominator_; }

    // Counters for tests and benchmarks.
    std::size_t lookups() const { return lookups_; }
    std::size_t decodes() const { return decodes_; }
    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string path;
        int tileSize = 0;
        FileStamp stamp;
        BgrImage picture;
        bool undecodable = false;
    };
    void keep(Entry entry);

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

// The picture of a tile file as a cell of `size` pixels shows it, decoded at
// 1/denominator of its size. Throws as TileCache::find does.
BgrImage DecodeCellPicture(const std::string& path, int size, int denominator);

} // namespace tessaro
