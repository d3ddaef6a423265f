#pragma once

#include "OverviewBuild.h"

#include <QImage>

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

namespace tessaro {

// The overview tiles a window has got so far: every tile as its JPEG (a few
// MB for a large project), and the most recently drawn ones as pixels.
//
// Used on one thread (the window's).
class OverviewTiles {
public:
    // About 30 MB of pixels: a full-screen view of a level and around it.
    static constexpr std::size_t kDefaultCapacity = 160;

    explicit OverviewTiles(std::size_t capacity = kDefaultCapacity);

    void add(BuiltOverviewTile tile);
    void clear();
    std::size_t size() const { return jpegs_.size(); }

    // The pixels of the tile, or nullptr when it has not come yet (or cannot
    // be decoded). Valid until the next call.
    const BgrImage* find(int level, int column, int row);

private:
    struct Entry {
        std::uint64_t key;
        BgrImage pixels;
    };
    void keep(std::uint64_t key, BgrImage pixels);

    std::size_t capacity_;
    std::unordered_map<std::uint64_t, std::string> jpegs_;
    std::list<Entry> decoded_; // most recently used first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> byKey_;
};

// Whether `tile` shows in a view of width x height that paints `level` with
// the project's top-left corner at (panX, panY): a tile of that level, or of
// the next finer one (which stands in for a missing one), lying in the view.
bool ShowsInView(const OverviewTile& tile, int level, int panX, int panY, int width, int height);

// Paints `level` of the overview into `view` (Format_BGR888) with the
// project's top-left corner at (panX, panY): tile (column, row) at
// (panX + column * 256, panY + row * 256). A tile that has not come yet shows
// the tiles of the next finer level under it, halved, where those have come;
// what is left, and all beyond the project's tiles, shows `blank` (256 x 256).
// Returns whether every tile in view was there.
bool PaintOverview(QImage& view, OverviewTiles& tiles, int level, int panX, int panY, int tilesPerRow, int tileRows,
                   const BgrImage& blank);

} // namespace tessaro
