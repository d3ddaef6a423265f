/*
 * Keeps decoded tile pictures in a least-recently-used list indexed by path, each tagged with the
 * stamp (size, modification time in nanoseconds, inode) that stat gave when it was looked up.
 * look() stats the file and reports Missing, Needed, Ready or Undecodable, moving a matching entry
 * to the front. find() builds on look() and decodes in place when the state is Needed or
 * Undecodable. insert() and insertUndecodable() both go through keep(), which replaces any entry
 * for the same path and drops the back entry when full, so entries_ and byPath_ always name the
 * same entries. peek() reads without a stat or reordering.
 */
#include "TileCache.h"

#include "TileDecoder.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace tessaro {

BgrImage FitToTile(BgrImage picture, int size)
{
    // A picture that already has the tile size is handed back as it is, without copying its rows.
    if (picture.width == size && picture.height == size) return picture;
    BgrImage tile;
    tile.width = size;
    tile.height = size;
    // The tile starts all white (0xFF bytes), so a smaller picture leaves white to its right and
    // below.
    tile.pixels.assign(tile.rowBytes() * size, 0xFF);
    // Only the overlapping top-left part is copied: e.g. a 300 x 200 picture fitted to 256 keeps
    // columns 0..255 and rows 0..199, and rows 200..255 stay white.
    const int width = std::min(picture.width, size);
    const int height = std::min(picture.height, size);
    for (int y = 0; y < height; ++y)
        std::memcpy(tile.pixels.data() + tile.rowBytes() * y, picture.row(y), static_cast<std::size_t>(width) * 3);
    return tile;
}

// A capacity of 0 is raised to 1, so keep() always has room for the entry it adds.
TileCache::TileCache(std::size_t capacity, int denominator)
    : capacity_(std::max<std::size_t>(capacity, 1)), denominator_(denominator)
{
}

BgrImage DecodeCellPicture(const std::string& path, int size, int denominator)
{
    // The denominator is cast straight to JpegScale, so it must be one of that enum's values.
    return FitToTile(DecodeTileFile(path, kTileLimits, static_cast<JpegScale>(denominator)), size);
}

TileCache::Lookup TileCache::look(const std::string& path, int size)
{
    ++lookups_;
    Lookup lookup;
    struct stat info {};
    // A missing name or a folder leaves the lookup at Missing with an empty stamp, yet it still
    // counts as a lookup.
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return lookup;
    // Reading a pipe or a device could block the window for ever.
    if (!S_ISREG(info.st_mode)) throw TileFileError("Cannot read " + path + ": not a regular file");

    // The modification time is folded into nanoseconds: e.g. 1 s and 500 ns become 1000000500.
    lookup.stamp = FileStamp{static_cast<long long>(info.st_size),
                             static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                             static_cast<unsigned long long>(info.st_ino)};
    lookup.state = Lookup::State::Needed;
    const auto found = byPath_.find(path);
    if (found == byPath_.end()) return lookup;
    const auto entry = found->second;
    // An entry of another tile size or an older stamp stays in place and is reported as Needed;
    // the next insert for the path replaces it.
    if (entry->tileSize != size || !(entry->stamp == lookup.stamp)) return lookup;
    // splice moves the node to the front without invalidating the iterator that byPath_ holds for
    // it.
    entries_.splice(entries_.begin(), entries_, entry);
    if (entry->undecodable) {
        lookup.state = Lookup::State::Undecodable;
    } else {
        lookup.state = Lookup::State::Ready;
        lookup.picture = &entry->picture;
    }
    return lookup;
}

const BgrImage* TileCache::find(const std::string& path, int size)
{
    const Lookup lookup = look(path, size);
    switch (lookup.state) {
    case Lookup::State::Missing:
        return nullptr;
    case Lookup::State::Ready:
        return lookup.picture;
    case Lookup::State::Undecodable:
    case Lookup::State::Needed:
        break;
    }
    // The stamp was taken before the read: if the file changes meanwhile,
    // the next lookup sees a newer stamp and decodes it again.
    insert(path, size, lookup.stamp, DecodeCellPicture(path, size, denominator_));
    // keep() has just put the new entry at the front.
    return &entries_.front().picture;
}

void TileCache::insert(const std::string& path, int size, FileStamp stamp, BgrImage picture)
{
    ++decodes_;
    keep(Entry{path, size, stamp, std::move(picture), false});
}

void TileCache::insertUndecodable(const std::string& path, int size, FileStamp stamp)
{
    keep(Entry{path, size, stamp, BgrImage(), true});
}

void TileCache::keep(Entry entry)
{
    // An older entry for the path (another size or stamp) is removed first, so each path appears
    // at most once.
    const auto found = byPath_.find(entry.path);
    if (found != byPath_.end()) {
        entries_.erase(found->second);
        byPath_.erase(found);
    }
    // The back of the list is the least recently used entry; it is dropped before the push, so the
    // size never exceeds capacity_.
    if (entries_.size() >= capacity_) {
        byPath_.erase(entries_.back().path);
        entries_.pop_back();
    }
    entries_.push_front(std::move(entry));
    // List iterators stay valid across later splices and other erasures, so the map can hold this
    // one.
    byPath_.emplace(entries_.front().path, entries_.begin());
}

const BgrImage* TileCache::peek(const std::string& path) const
{
    const auto found = byPath_.find(path);
    // An undecodable entry has an empty picture, so it reads as none.
    if (found == byPath_.end() || found->second->undecodable) return nullptr;
    return &found->second->picture;
}

} // namespace tessaro
