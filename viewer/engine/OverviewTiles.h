#pragma once

#include "OverviewBuild.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace tessaro {

// The overview tiles a window has got so far: every tile as its JPEG (a few
// MB for a large project), and the most recently used ones as pixels. The
// JPEGs are decoded elsewhere (on worker threads): look() says what a tile
// needs, insert() takes the pixels decoded from the JPEG that look() gave.
//
// Used on one thread (the window's).
class OverviewTiles {
public:
    // About 30 MB of pixels: a full-screen view of a level and around it.
    static constexpr std::size_t kDefaultCapacity = 160;

    // What is in hand for a tile.
    struct Lookup {
        enum class State {
            Absent,      // not built (or read) yet
            Ready,       // `pixels` are its pixels, valid until the next call
            Undecodable, // its JPEG proved no picture of a tile
            Needed,      // decode `jpeg` and insert() the pixels
        };
        State state = State::Absent;
        const BgrImage* pixels = nullptr;
        std::shared_ptr<const std::string> jpeg;
    };

    explicit OverviewTiles(std::size_t capacity = kDefaultCapacity);

    // A tile of a build (replacing the one of that place that came before).
    void add(BuiltOverviewTile tile);
    void clear();
    std::size_t size() const { return jpegs_.size(); }

    Lookup look(int level, int column, int row);
    // Keeps the pixels decoded from `jpeg`, unless the tile has been
    // replaced since look() gave it; counted as a decoding.
    void insert(int level, int column, int row, const std::shared_ptr<const std::string>& jpeg, BgrImage pixels);
    // Remembers that `jpeg` is no picture of a tile, so that it is not tried
    // again.
    void insertUndecodable(int level, int column, int row, const std::shared_ptr<const std::string>& jpeg);
    // The tile's pixels when they are in hand, else nullptr; not counted as
    // a use. Valid until the next call.
    const BgrImage* peek(int level, int column, int row) const;

    // Keeps at least `count` tiles' pixels: every tile of a large view must
    // fit, or its painting would push out what it has just been handed.
    void ensureCapacity(std::size_t count) { capacity_ = std::max(capacity_, count); }
    // Tiles decoded from their JPEG and inserted, for tests and benchmarks.
    std::size_t decodes() const { return decodes_; }

private:
    struct Entry {
        std::uint64_t key;
        BgrImage pixels;
    };
    struct Stored {
        std::shared_ptr<const std::string> jpeg;
        bool undecodable = false;
    };
    void keep(std::uint64_t key, BgrImage pixels);

    std::size_t capacity_;
    std::unordered_map<std::uint64_t, Stored> jpegs_;
    std::list<Entry> decoded_; // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> byKey_;
    std::size_t decodes_ = 0;
};

// The pixels of an overview tile's JPEG. Throws JpegError when it is no
// picture of a tile's size.
BgrImage DecodeOverviewTile(const std::string& jpeg);

// Whether `tile` shows in a view of width x height that paints `level` with
// the project's top-left corner at (panX, panY): a tile of that level, or of
// the next coarser or finer one (which stand in for a missing one), lying in
// the view.
bool ShowsInView(const OverviewTile& tile, int level, int panX, int panY, int width, int height);

} // namespace tessaro
