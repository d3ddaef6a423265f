#include "TileCache.h"

#include "TileDecoder.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace tessaro {

BgrImage FitToTile(BgrImage picture, int size)
{
    if (picture.width == size && picture.height == size) return picture;
    BgrImage tile;
    tile.width = size;
    tile.height = size;
    tile.pixels.assign(tile.rowBytes() * size, 0xFF);
    const int width = std::min(picture.width, size);
    const int height = std::min(picture.height, size);
    for (int y = 0; y < height; ++y)
        std::memcpy(tile.pixels.data() + tile.rowBytes() * y, picture.row(y), static_cast<std::size_t>(width) * 3);
    return tile;
}

TileCache::TileCache(std::size_t capacity, int denominator)
    : capacity_(std::max<std::size_t>(capacity, 1)), denominator_(denominator)
{
}

const BgrImage* TileCache::find(const std::string& path, int size)
{
    ++lookups_;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return nullptr;
    // Reading a pipe or a device could block the window for ever.
    if (!S_ISREG(info.st_mode)) throw TileFileError("Cannot read " + path + ": not a regular file");

    const FileStamp stamp{static_cast<long long>(info.st_size),
                          static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
                          static_cast<unsigned long long>(info.st_ino)};

    const auto found = byPath_.find(path);
    if (found != byPath_.end()) {
        auto entry = found->second;
        if (entry->tileSize == size && entry->stamp == stamp) {
            entries_.splice(entries_.begin(), entries_, entry);
            return &entry->picture;
        }
        byPath_.erase(found);
        entries_.erase(entry);
    }

    // The stamp was taken before the read: if the file changes meanwhile,
    // the next lookup sees a newer stamp and decodes it again.
    ++decodes_;
    BgrImage picture = FitToTile(DecodeTileFile(path, kTileLimits, static_cast<JpegScale>(denominator_)), size);

    if (entries_.size() >= capacity_) {
        byPath_.erase(entries_.back().path);
        entries_.pop_back();
    }
    entries_.push_front(Entry{path, size, stamp, std::move(picture)});
    byPath_.emplace(path, entries_.begin());
    return &entries_.front().picture;
}

} // namespace tessaro
