#include "OverviewTiles.h"

#include "TileGridPainter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessaro {

namespace {

std::uint64_t KeyOf(int level, int column, int row)
{
    return (static_cast<std::uint64_t>(level) << 56) | (static_cast<std::uint64_t>(column & 0xFFFFFFF) << 28) |
           static_cast<std::uint64_t>(row & 0xFFFFFFF);
}

// The first and last index of the tiles of pitch 256 that lie in
// [0, extent) of the view when tile 0 starts at `pan`.
std::pair<long long, long long> TilesInView(int pan, int extent)
{
    const auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return {floorDiv(-static_cast<long long>(pan), kTileSize), floorDiv(extent - 1LL - pan, kTileSize)};
}

} // namespace

OverviewTiles::OverviewTiles(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void OverviewTiles::add(BuiltOverviewTile tile)
{
    const std::uint64_t key = KeyOf(tile.tile.level, tile.tile.column, tile.tile.row);
    jpegs_[key] = std::move(tile.tile.jpeg);
    const auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        decoded_.erase(found->second);
        byKey_.erase(found);
    }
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
    if (decoded_.size() >= capacity_) {
        byKey_.erase(decoded_.back().key);
        decoded_.pop_back();
    }
    decoded_.push_front(Entry{key, std::move(pixels)});
    byKey_[key] = decoded_.begin();
}

const BgrImage* OverviewTiles::find(int level, int column, int row)
{
    const std::uint64_t key = KeyOf(level, column, row);
    const auto found = byKey_.find(key);
    if (found != byKey_.end()) {
        decoded_.splice(decoded_.begin(), decoded_, found->second);
        return &decoded_.front().pixels;
    }
    const auto jpeg = jpegs_.find(key);
    if (jpeg == jpegs_.end() || jpeg->second.empty()) return nullptr;
    try {
        BgrImage pixels = DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(jpeg->second.data()),
                                           jpeg->second.size(), "overview tile");
        if (pixels.width != kTileSize || pixels.height != kTileSize) return nullptr;
        keep(key, std::move(pixels));
        return &decoded_.front().pixels;
    } catch (const JpegError&) {
        return nullptr;
    }
}

bool ShowsInView(const OverviewTile& tile, int level, int panX, int panY, int width, int height)
{
    if (tile.level != level && tile.level != level - 1) return false;
    const long long size = kTileSize >> (level - tile.level);
    const long long x = panX + tile.column * size;
    const long long y = panY + tile.row * size;
    return x < width && x + size > 0 && y < height && y + size > 0;
}

bool PaintOverview(QImage& view, OverviewTiles& tiles, int level, int panX, int panY, int tilesPerRow, int tileRows,
                   const BgrImage& blank)
{
    if (view.isNull()) return true;
    // The level's tiles that hold any of the project.
    const long long columns = (static_cast<long long>(tilesPerRow) + (1ll << level) - 1) >> level;
    const long long rows = (static_cast<long long>(tileRows) + (1ll << level) - 1) >> level;
    const auto [left, right] = TilesInView(panX, view.width());
    const auto [top, bottom] = TilesInView(panY, view.height());
    bool complete = true;
    for (long long row = top; row <= bottom; ++row)
        for (long long column = left; column <= right; ++column) {
            const long long x = panX + column * kTileSize;
            const long long y = panY + row * kTileSize;
            if (column < 0 || row < 0 || column >= columns || row >= rows) {
                DrawTile(view, blank, x, y);
                continue;
            }
            if (const BgrImage* tile = tiles.find(level, static_cast<int>(column), static_cast<int>(row))) {
                DrawTile(view, *tile, x, y);
                continue;
            }
            complete = false;
            DrawTile(view, blank, x, y);
            for (int quarter = 0; quarter < 4; ++quarter) {
                const int dx = quarter & 1;
                const int dy = quarter >> 1;
                if (const BgrImage* finer =
                        tiles.find(level - 1, static_cast<int>(column * 2 + dx), static_cast<int>(row * 2 + dy)))
                    DrawTile(view, HalveImage(*finer), x + dx * kTileSize / 2, y + dy * kTileSize / 2);
            }
        }
    return complete;
}

} // namespace tessaro
