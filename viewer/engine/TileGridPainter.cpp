#include "TileGridPainter.h"

#include "DeliveredFiles.h"
#include "ProjectPaths.h"
#include "TilePyramid.h"
#include "Zoom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace tessaro {

namespace {

// The zoom level whose cells are tileSize wide, when scaled decoding gives
// it; else 0, full-size pictures.
int DecodedLevel(int tileSize)
{
    for (int level = 1; level <= kCoarsestDecodedLevel; ++level)
        if (tileSize == kTileSize >> level) return level;
    return 0;
}

} // namespace

TileGridPainter::TileGridPainter(std::string programFolder, std::size_t cacheCapacity, std::function<void()> decoded)
    : programFolder_(std::move(programFolder))
{
    // A tile of a level has a quarter of the pixels of one of the level
    // above: four times as many fit into the same memory.
    for (int level = 0; level <= kCoarsestDecodedLevel; ++level)
        caches_.emplace_back(cacheCapacity << (2 * level), 1 << level);
    if (decoded) decoder_ = std::make_unique<CellDecoder>(std::move(decoded));
}

QRegion TileGridPainter::takeDecoded(QImage& view)
{
    QRegion drawn;
    if (!decoder_) return drawn;
    for (DecodedCell& cell : decoder_->take()) {
        const CellRequest& request = cell.request;
        TileCache& cache = caches_.at(static_cast<std::size_t>(request.level));
        const int size = kTileSize >> request.level;
        if (cell.undecodable)
            cache.insertUndecodable(request.path, size, request.stamp);
        else
            cache.insert(request.path, size, request.stamp, std::move(cell.picture));
        if (request.level != wantedLevel_) continue;
        const auto found = wanted_.find(request.path);
        if (found == wanted_.end() || !(found->second.stamp == request.stamp)) continue;
        const WantedCell place = found->second;
        wanted_.erase(found);
        if (cell.undecodable) {
            undecodableTile_ = request.path;
            DrawTile(view, blankForCell(cache, wantedFolder_, request.path, size), place.x, place.y);
        } else {
            DrawTile(view, *cache.peek(request.path), place.x, place.y);
        }
        drawn += QRect(static_cast<int>(std::clamp<long long>(place.x, -size, view.width())),
                       static_cast<int>(std::clamp<long long>(place.y, -size, view.height())), size, size);
    }
    return drawn;
}

void TileGridPainter::forgetCells()
{
    wanted_.clear();
    if (decoder_) decoder_->request({});
}

void TileGridPainter::holdDecoding(bool held)
{
    if (decoder_) decoder_->hold(held);
}

const BgrImage& TileGridPainter::pictureForCell(TileCache& cache, const std::string& picFolder, int row, int col,
                                                int tileSize)
{
    const std::string tilePath = TileFilePath(picFolder, RowNumberOfRow(row), col);
    try {
        if (const BgrImage* tile = cache.find(tilePath, tileSize)) return *tile;
    } catch (const std::exception&) {
        // A file that is no picture (cut short, a placeholder, a bomb) stands
        // as a missing tile; one bad tile must not close a whole project.
        undecodableTile_ = tilePath;
    }
    return blankForCell(cache, picFolder, tilePath, tileSize);
}

const BgrImage& TileGridPainter::blankForCell(TileCache& cache, const std::string& picFolder,
                                              const std::string& tilePath, int tileSize)
{
    // A blank picture delivered with the program (beside it, or installed
    // in share/tessaro/) wins over one in the project's folder.
    if (const BgrImage* blank = cache.find(DeliveredFilePath(programFolder_, kBlankTileName), tileSize)) return *blank;
    const std::string projectBlank = picFolder + kBlankTileName;
    if (const BgrImage* blank = cache.find(projectBlank, tileSize)) return *blank;
    throw TileFileError("Cannot open " + projectBlank + ": no such file (needed for the missing tile " + tilePath +
                        ")");
}

BgrImage TileGridPainter::blankPicture(const std::string& picFolder)
{
    return blankForCell(caches_.front(), picFolder, TileFilePath(picFolder, RowNumberOfRow(1), 1), kTileSize);
}

void TileGridPainter::PaintTileGrid(QImage& view, int cols, int rows, int tileSize, int offsetX, int offsetY,
                                    int firstCol, int firstRow, const std::string& picFolder)
{
    undecodableTile_.clear();
    wanted_.clear();
    const int level = DecodedLevel(tileSize);
    if (decoder_ && level > 0) {
        paintInBackground(view, level, cols, rows, offsetX, offsetY, firstCol, firstRow, picFolder);
        return;
    }
    // What a zoomed-out view asked for is of no use at full scale.
    if (decoder_) decoder_->request({});
    TileCache& cache = caches_[static_cast<std::size_t>(level)];
    // Indexes in 64 bits: a grid position near the int limits must not wrap.
    for (long long r = firstRow; r <= static_cast<long long>(firstRow) + rows; ++r) {
        for (long long c = firstCol; c <= static_cast<long long>(firstCol) + cols; ++c) {
            const BgrImage& picture =
                pictureForCell(cache, picFolder, static_cast<int>(r), static_cast<int>(c), tileSize);
            DrawTile(view, picture, (c - firstCol) * tileSize + offsetX, (r - firstRow) * tileSize + offsetY);
        }
    }
}

void TileGridPainter::paintInBackground(QImage& view, int level, int cols, int rows, int offsetX, int offsetY,
                                        int firstCol, int firstRow, const std::string& picFolder)
{
    const int tileSize = kTileSize >> level;
    TileCache& cache = caches_[static_cast<std::size_t>(level)];
    cache.ensureCapacity(2 * (static_cast<std::size_t>(cols) + 1) * (static_cast<std::size_t>(rows) + 1));
    wantedLevel_ = level;
    wantedFolder_ = picFolder;
    // The middle of the view first, where the eye is.
    const long long middleX = (static_cast<long long>(cols) + 1) * tileSize / 2;
    const long long middleY = (static_cast<long long>(rows) + 1) * tileSize / 2;
    std::vector<std::pair<long long, CellRequest>> wanted;
    // The blank picture, looked for once per painting: a view of thousands
    // of cells must not look for it in two folders for each.
    std::optional<BgrImage> blank;
    const auto blankFor = [&](const std::string& tilePath) -> const BgrImage& {
        if (!blank) blank = blankForCell(cache, picFolder, tilePath, tileSize);
        return *blank;
    };
    for (long long r = firstRow; r <= static_cast<long long>(firstRow) + rows; ++r) {
        for (long long c = firstCol; c <= static_cast<long long>(firstCol) + cols; ++c) {
            const long long x = (c - firstCol) * tileSize + offsetX;
            const long long y = (r - firstRow) * tileSize + offsetY;
            std::string tilePath = TileFilePath(picFolder, RowNumberOfRow(static_cast<int>(r)), static_cast<int>(c));
            TileCache::Lookup lookup;
            try {
                lookup = cache.look(tilePath, tileSize);
            } catch (const TileFileError&) {
                lookup.state = TileCache::Lookup::State::Undecodable;
            }
            switch (lookup.state) {
            case TileCache::Lookup::State::Ready:
                DrawTile(view, *lookup.picture, x, y);
                break;
            case TileCache::Lookup::State::Undecodable:
                undecodableTile_ = tilePath;
                DrawTile(view, blankFor(tilePath), x, y);
                break;
            case TileCache::Lookup::State::Missing:
                DrawTile(view, blankFor(tilePath), x, y);
                break;
            case TileCache::Lookup::State::Needed:
                if (!paintStandIn(view, level, tilePath, x, y)) {
                    try {
                        DrawTile(view, blankFor(tilePath), x, y);
                    } catch (const TileFileError&) {
                        // No blank picture anywhere: the tile itself may well
                        // be there, so the cell waits for it in white rather
                        // than stopping the painting.
                        DrawTile(view, WhitePicture(tileSize), x, y);
                    }
                }
                wanted_[tilePath] = WantedCell{x, y, lookup.stamp};
                wanted.emplace_back(std::abs(x + tileSize / 2 - middleX) + std::abs(y + tileSize / 2 - middleY),
                                    CellRequest{level, std::move(tilePath), lookup.stamp});
                break;
            }
        }
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CellRequest> requests;
    requests.reserve(wanted.size());
    for (auto& cell : wanted)
        requests.push_back(std::move(cell.second));
    decoder_->request(std::move(requests));
}

bool TileGridPainter::paintStandIn(QImage& view, int level, const std::string& tilePath, long long x, long long y)
{
    if (level < kCoarsestDecodedLevel) {
        if (const BgrImage* coarser = caches_[static_cast<std::size_t>(level + 1)].peek(tilePath)) {
            DrawTile(view, DoubleImage(*coarser), x, y);
            return true;
        }
    }
    if (const BgrImage* finer = caches_[static_cast<std::size_t>(level - 1)].peek(tilePath)) {
        DrawTile(view, HalveImage(*finer), x, y);
        return true;
    }
    return false;
}

BgrImage WhitePicture(int size)
{
    BgrImage white;
    white.width = size;
    white.height = size;
    white.pixels.assign(white.rowBytes() * static_cast<std::size_t>(size), 0xFF);
    return white;
}

BgrImage DoubleImage(const BgrImage& picture)
{
    BgrImage doubled;
    doubled.width = picture.width * 2;
    doubled.height = picture.height * 2;
    doubled.pixels.resize(doubled.rowBytes() * static_cast<std::size_t>(doubled.height));
    for (int y = 0; y < doubled.height; ++y) {
        const std::uint8_t* from = picture.row(y / 2);
        std::uint8_t* to = doubled.pixels.data() + doubled.rowBytes() * static_cast<std::size_t>(y);
        for (int x = 0; x < doubled.width; ++x)
            std::memcpy(to + 3 * x, from + 3 * (x / 2), 3);
    }
    return doubled;
}

void DrawTile(QImage& view, const BgrImage& picture, long long x, long long y)
{
    if (view.isNull() || view.format() != QImage::Format_BGR888) return;
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(x + picture.width, view.width());
    const long long bottom = std::min<long long>(y + picture.height, view.height());
    if (left >= right || top >= bottom) return;

    uchar* bits = view.bits();
    const qsizetype stride = view.bytesPerLine();
    const std::size_t bytes = static_cast<std::size_t>(right - left) * 3;
    for (long long row = top; row < bottom; ++row) {
        std::memcpy(bits + stride * row + left * 3, picture.row(static_cast<int>(row - y)) + (left - x) * 3, bytes);
    }
}

} // namespace tessaro
