#pragma once

#include "TileCache.h"

#include <QImage>

#include <string>
#include <vector>

namespace tessaro {

// The picture drawn in every cell whose tile file is missing.
inline constexpr char kBlankTileName[] = "blank.jpeg";

// Paints cells of the tile grid into the view bitmap, taking the decoded
// tiles from its cache.
class TileGridPainter {
public:
    // programFolder: the folder of the viewer's program file, ending in "/",
    // where the blank tile picture is looked for first (beside it, then in
    // ../share/tessaro/: DeliveredFilePath). cacheCapacity: the tiles kept at
    // full scale; each zoomed-out scale keeps as many bytes' worth.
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
    // A tileSize of 128, 64 or 32 is a zoomed-out view: every picture,
    // the blank one included, is decoded at 1/2, 1/4 or 1/8 of its size
    // before it is cut or extended to the cell, so the cell shows the whole
    // tile, reduced. Any other size cuts the full-size picture.
    //
    // A blank picture found in neither folder (or one that cannot be decoded)
    // stops the painting at that cell with an exception whose text names the
    // file; the cells drawn before it stay.
    void PaintTileGrid(QImage& view, int cols, int rows, int tileSize, int offsetX, int offsetY, int firstCol,
                       int firstRow, const std::string& picFolder);

    // The blank picture at full size (256 x 256, cut or extended), as the
    // cells of a project in picFolder show it. Throws as PaintTileGrid does
    // when there is none.
    BgrImage blankPicture(const std::string& picFolder);

    // The tiles of the full-scale view, and those of a zoom level up to
    // kCoarsestDecodedLevel.
    const TileCache& cache() const { return caches_.front(); }
    const TileCache& cache(int level) const { return caches_.at(static_cast<std::size_t>(level)); }

    // The last tile file of the latest painting that could not be decoded
    // (its cell got the blank picture), or "" when there was none.
    const std::string& undecodableTile() const { return undecodableTile_; }

private:
    const BgrImage& pictureForCell(TileCache& cache, const std::string& picFolder, int row, int col, int tileSize);
    // The blank picture for the cell of `tilePath`.
    const BgrImage& blankForCell(TileCache& cache, const std::string& picFolder, const std::string& tilePath,
                                 int tileSize);

    std::string programFolder_;
    std::vector<TileCache> caches_; // one per zoom level
    std::string undecodableTile_;
};

// Copies a picture into the view with its top-left corner at x, y, unscaled
// and opaque, clipped to the view. `view` must be Format_BGR888.
void DrawTile(QImage& view, const BgrImage& picture, long long x, long long y);

} // namespace tessaro
