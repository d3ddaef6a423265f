#include "TileGridPainter.h"

#include "DeliveredFiles.h"
#include "ProjectPaths.h"
#include "Zoom.h"

#include <algorithm>
#include <cstring>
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

TileGridPainter::TileGridPainter(std::string programFolder, std::size_t cacheCapacity)
    : programFolder_(std::move(programFolder))
{
    // A tile of a level has a quarter of the pixels of one of the level
    // above: four times as many fit into the same memory.
    for (int level = 0; level <= kCoarsestDecodedLevel; ++level)
        caches_.emplace_back(cacheCapacity << (2 * level), 1 << level);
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
    TileCache& cache = caches_[static_cast<std::size_t>(DecodedLevel(tileSize))];
    // Indexes in 64 bits: a grid position near the int limits must not wrap.
    for (long long r = firstRow; r <= static_cast<long long>(firstRow) + rows; ++r) {
        for (long long c = firstCol; c <= static_cast<long long>(firstCol) + cols; ++c) {
            const BgrImage& picture =
                pictureForCell(cache, picFolder, static_cast<int>(r), static_cast<int>(c), tileSize);
            DrawTile(view, picture, (c - firstCol) * tileSize + offsetX, (r - firstRow) * tileSize + offsetY);
        }
    }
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
