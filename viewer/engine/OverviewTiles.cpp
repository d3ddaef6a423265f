/*
 * Holds each overview tile's JPEG by place, beside a bounded most-recently-used list of decoded
 * pixels. Both maps share one 64-bit key per level, column and row. add() replaces a place's JPEG
 * and drops its old pixels. look() moves found pixels to the front or hands out the JPEG to
 * decode. insert() keeps pixels only while that same JPEG pointer is still stored, so a decoding
 * that finishes after a replacement is dropped.
 */
#include "OverviewTiles.h"

#include "TileSize.h"

#include <algorithm>
#include <utility>

namespace tessaro {

namespace {

std::uint64_t KeyOf(int level, int column, int row)
{
    // The level takes the top 8 bits, column and row 28 bits each. Example: level 2, column 5, row
    // 7 gives 2<<56 | 5<<28 | 7.
    return (static_cast<std::uint64_t>(level) << 56) | (static_cast<std::uint64_t>(column & 0xFFFFFFF) << 28) |
           static_cast<std::uint64_t>(row & 0xFFFFFFF);
}

} // namespace

// A capacity of at least 1 leaves room for the new entry after an eviction in keep().
OverviewTiles::OverviewTiles(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void OverviewTiles::add(BuiltOverviewTile tile)
{
    const std::uint64_t key = KeyOf(tile.tile.level, tile.tile.column, tile.tile.row);
    // A fresh shared_ptr per add makes the identity test in insert() reject pixels decoded from
    // the replaced JPEG; it also clears undecodable.
    jpegs_[key] = Stored{std::make_shared<const std::string>(std::move(tile.tile.jpeg)), false};
    const auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        decoded_.erase(found->second);
        byKey_.erase(found);
    }
    // Freshly built tiles arrive with pixels and are kept at once; tiles read back from the cache
    // arrive empty and wait for look().
    if (!tile.pixels.pixels.empty()) keep(key, std::move(tile.pixels));
}

void OverviewTiles::clear()
{
    jpegs_.clear();
    decoded_.clear();
    byKey_.clear();
}

void OverviewTiles::keep(std::uint64_t key, BgrImage pixels)
{
    const auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        decoded_.erase(found->second);
        byKey_.erase(found);
    }
    // The back is the least recently used; evicting before pushing keeps the list at capacity at
    // most.
    if (decoded_.size() >= capacity_) {
        byKey_.erase(decoded_.back().key);
        decoded_.pop_back();
    }
    decoded_.push_front(Entry{key, std::move(pixels)});
    byKey_[key] = decoded_.begin();
}

OverviewTiles::Lookup OverviewTiles::look(int level, int column, int row)
{
    Lookup lookup;
    const std::uint64_t key = KeyOf(level, column, row);
    const auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        // splice moves the node without invalidating the iterators byKey_ holds.
        decoded_.splice(decoded_.begin(), decoded_, found->second);
        lookup.state = Lookup::State::Ready;
        lookup.pixels = &decoded_.front().pixels;
        return lookup;
    }
    const auto stored = jpegs_.find(key);
    if (stored == jpegs_.end()) return lookup;
    // A tile kept as its pixels alone (its encoding ran out of memory) and
    // pushed out since cannot come back.
    if (stored->second.undecodable || stored->second.jpeg->empty()) {
        lookup.state = Lookup::State::Undecodable;
        return lookup;
    }
    lookup.state = Lookup::State::Needed;
    lookup.jpeg = stored->second.jpeg;
    return lookup;
}

void OverviewTiles::insert(int level, int column, int row, const std::shared_ptr<const std::string>& jpeg,
                           BgrImage pixels)
{
    const std::uint64_t key = KeyOf(level, column, row);
    const auto stored = jpegs_.find(key);
    // The test compares pointers, not contents.
    if (stored == jpegs_.end() || stored->second.jpeg != jpeg) return;
    ++decodes_;
    keep(key, std::move(pixels));
}

void OverviewTiles::insertUndecodable(int level, int column, int row, const std::shared_ptr<const std::string>& jpeg)
{
    const auto stored = jpegs_.find(KeyOf(level, column, row));
    if (stored != jpegs_.end() && stored->second.jpeg == jpeg) stored->second.undecodable = true;
}

const BgrImage* OverviewTiles::peek(int level, int column, int row) const
{
    const auto found = byKey_.find(KeyOf(level, column, row));
    return found == byKey_.end() ? nullptr : &found->second->pixels;
}

BgrImage DecodeOverviewTile(const std::string& jpeg)
{
    BgrImage pixels =
        DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), "overview tile");
    if (pixels.width != kTileSize || pixels.height != kTileSize)
        throw JpegError("overview tile: not a picture of a tile's size");
    return pixels;
}

bool ShowsInView(const OverviewTile& tile, int level, int panX, int panY, int width, int height)
{
    if (tile.level < level - 1 || tile.level > level + 1) return false;
    // With 256-pixel tiles, a tile one level finer paints at 128 pixels and one coarser at 512.
    const long long size = tile.level <= level ? kTileSize >> (level - tile.level) : kTileSize << 1;
    const long long x = panX + tile.column * size;
    const long long y = panY + tile.row * size;
    return x < width && x + size > 0 && y < height && y + size > 0;
}

} // namespace tessaro
