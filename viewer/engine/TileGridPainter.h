#pragma once

#include "CellDecoder.h"
#include "OverviewTiles.h"
#include "TileCache.h"

#include <QImage>
#include <QRegion>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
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
    //
    // decoded: when given, the cells of a zoomed-out view are decoded on
    // worker threads (CellDecoder), and `decoded` runs on one of them when
    // decoded cells wait for takeDecoded(); it must be quick and thread-safe.
    // Without it every cell is decoded while it is painted.
    explicit TileGridPainter(std::string programFolder, std::size_t cacheCapacity = TileCache::kDefaultCapacity,
                             std::function<void()> decoded = {});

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
    // With worker threads, a zoomed-out cell not yet decoded shows what is
    // in hand: its tile at the next coarser scale enlarged, or at the next
    // finer one halved, or else the blank picture; it is handed to the
    // workers, and takeDecoded() draws it in its place as it comes. Any
    // painting drops the cells asked for before and not yet begun.
    //
    // A blank picture found in neither folder (or one that cannot be decoded)
    // stops the painting at that cell with an exception whose text names the
    // file; the cells drawn before it stay.
    void PaintTileGrid(QImage& view, int cols, int rows, int tileSize, int offsetX, int offsetY, int firstCol,
                       int firstRow, const std::string& picFolder);

    // Paints `level` of the overview (overview()) into `view` with the
    // project's top-left corner at (panX, panY): tile (column, row) at
    // (panX + column * 256, panY + row * 256); all beyond the project's
    // tiles, and a tile that proved no picture, shows `blank` (256 x 256).
    // With worker threads, a tile not yet decoded shows what is in hand, as
    // a cell does: the quarter of the next coarser level's tile under it
    // enlarged, or else the next finer level's tiles under it halved over
    // the blank picture (at the overview's finest level, the cells of
    // picFolder's tile files decoded for kCoarsestDecodedLevel); it is
    // handed to the workers, and takeDecoded() draws it in its place as it
    // comes. Without them it is decoded here. Drops the cells asked for
    // before and not yet begun. Returns whether every tile in view has come
    // from the overview's build (decoded or not).
    bool paintOverview(QImage& view, int level, int panX, int panY, int tilesPerRow, int tileRows,
                       const std::string& picFolder, const BgrImage& blank);
    // The overview's tiles, which the window hands in as its build makes
    // them.
    OverviewTiles& overview() { return overview_; }
    const OverviewTiles& overview() const { return overview_; }

    // The blank picture at full size (256 x 256, cut or extended), as the
    // cells of a project in picFolder show it. Throws as PaintTileGrid does
    // when there is none.
    BgrImage blankPicture(const std::string& picFolder);

    // Takes the cells (and overview tiles) the workers have decoded into the
    // caches, and draws those that the latest painting still lacks into
    // `view`, the bitmap it
    // painted, where it would have drawn them (a cell that proved no
    // picture gets the blank one, and undecodableTile() names it). Returns
    // the cells drawn, for a repaint of those alone. Throws as PaintTileGrid
    // does.
    QRegion takeDecoded(QImage& view);
    // Cells (or overview tiles) of the latest painting still being decoded:
    // 0 when every one shows its own picture.
    std::size_t cellsToCome() const { return wanted_.size() + wantedTiles_.size(); }
    // Cells asked for and not yet begun.
    std::size_t cellsQueued() const { return decoder_ ? decoder_->queued() : 0; }
    // For tests: while held, the workers begin no cell.
    void holdDecoding(bool held);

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
    // Paints the cells of a zoomed-out view that are decoded, the others as
    // what is in hand, and hands those to the workers.
    void paintInBackground(QImage& view, int level, int cols, int rows, int offsetX, int offsetY, int firstCol,
                           int firstRow, const std::string& picFolder);
    // Draws the cell's tile at the next coarser or finer scale, when either
    // is in hand; returns whether it did.
    bool paintStandIn(QImage& view, int level, const std::string& tilePath, long long x, long long y);
    // The same for an overview tile, the blank picture where neither is.
    void paintOverviewStandIn(QImage& view, int level, int column, int row, long long x, long long y,
                              const BgrImage& blank);
    // The decoded cells of kCoarsestDecodedLevel under an overview tile of
    // the next level, each halved, where they are in hand.
    void paintCellsUnderOverviewTile(QImage& view, int column, int row, long long x, long long y);
    // Draws a decoded overview tile where the latest painting lacks it;
    // returns the view's rectangle it went to, or an empty one.
    QRect placeOverviewTile(QImage& view, DecodedCell& tile);

    std::string programFolder_;
    std::vector<TileCache> caches_; // one per zoom level
    std::string undecodableTile_;
    // The cells that the latest painting lacks, by tile file: where they
    // go and the state of the file they are to show.
    struct WantedCell {
        long long x = 0;
        long long y = 0;
        TileCache::FileStamp stamp;
    };
    std::unordered_map<std::string, WantedCell> wanted_;
    int wantedLevel_ = 0;
    std::string wantedFolder_;
    // The same for the overview tiles, by level, column and row.
    struct WantedTile {
        long long x = 0;
        long long y = 0;
        std::shared_ptr<const std::string> jpeg;
    };
    std::map<std::tuple<int, int, int>, WantedTile> wantedTiles_;
    // The overview's blank picture of the latest painting, and the project
    // it painted (whose cells stand in for the overview's finest level).
    BgrImage overviewBlank_;
    std::string overviewFolder_;
    int overviewTilesPerRow_ = 0;
    int overviewTileRows_ = 0;
    OverviewTiles overview_;
    // Declared last: its threads end before the caches go.
    std::unique_ptr<CellDecoder> decoder_;
};

// A white picture of size x size pixels.
BgrImage WhitePicture(int size);

// The part of `picture` from (left, top), width x height, twice as wide and
// high, each pixel made four.
BgrImage DoubleImage(const BgrImage& picture, int left, int top, int width, int height);

// Copies a picture into the view with its top-left corner at x, y, unscaled
// and opaque, clipped to the view. `view` must be Format_BGR888.
void DrawTile(QImage& view, const BgrImage& picture, long long x, long long y);

} // namespace tessaro
