#pragma once

#include "TileCache.h"

#include <QImage>

#include <string>

namespace tessaro {

// The picture drawn in every cell whose tile file is missing.
inline constexpr char kBlankTileName[] = "blank.jpeg";

// Paints cells of the tile grid into the view bitmap, taking the decoded
// tiles from its cache.
class TileGridPainter {
public:
    // programFolder: the folder of the viewer's program file, ending in "/",
    // where the blank tile picture is looked for first (beside it, then in
    // ../share/tessaro/: DeliveredFilePath).
    explicit TileGridPainter(std::string programFolder, std::size_t cacheCapacity = TileCache::kDefaultCapacity);

    // Draws (rows + 1) x (cols + 1) cells into `view` (a Format_BGR888 image):
    // rows firstRow..firstRow + rows, columns firstCol..firstCol + cols, the
    // cell of (r, c) with its top-left corner at
    // ((c - firstCol) * tileSize + offsetX, (r - firstRow) * tileSize + offsetY),
    // clipped to the view. A cell shows picFolder + "<row number>-<c>.jpeg";
    // when that file is missing or cannot be decoded, "blank.jpeg" from the
    // program folder, else from picFolder. The mosaic's size is not consulted: cells past its last
    // column or row get the blank picture.
    //
    // A blank picture found in neither folder (or one that cannot be decoded)
    // stops the painting at that cell with an exception whose text names the
    // file; the cells drawn before it stay.
    void PaintTileGrid(QImage& view, int cols, int rows, int tileSize, int offsetX, int offsetY, int firstCol,
                       int firstRow, const std::string& picFolder);

    const TileCache& cache() const { return cache_; }

    // The last tile file of the latest painting that could not be decoded
    // (its cell got the blank picture), or "" when there was none.
    const std::string& undecodableTile() const { return undecodableTile_; }

private:
    const BgrImage& pictureForCell(const std::string& picFolder, int row, int col, int tileSize);

    std::string programFolder_;
    TileCache cache_;
    std::string undecodableTile_;
};

// Copies a picture into the view with its top-left corner at x, y, unscaled
// and opaque, clipped to the view. `view` must be Format_BGR888.
void DrawTile(QImage& view, const BgrImage& picture, long long x, long long y);

} // namespace tessaro
