#include "TileGridPainter.h"

#include "DeliveredFiles.h"
#include "ProjectPaths.h"
#include "TilePyramid.h"
#include "Zoom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

namespace tessaro {

namespace {

// The zoom level whose cells are tileSize wide, when scaled decoding gives
// it; else 0, full-size pictures.
int DecodedLevel(int tileSize)
{
    // E.g. a tileSize of 64 equals kTileSize >> 2 and gives level 2; a size such as 100 matches no
    // level and falls back to 0.
    for (int level = 1; level <= kCoarsestDecodedLevel; ++level)
        if (tileSize == kTileSize >> level) return level;
    return 0;
}

// The first and last index of the tiles of pitch 256 that lie in
// [0, extent) of the view when tile 0 starts at `pan`.
std::pair<long long, long long> TilesInView(int pan, int extent)
{
    // Rounds towards minus infinity, since C++ division truncates towards zero: floorDiv(-1, 256)
    // is -1, not 0.
    const auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // E.g. pan 100 and extent 600: the first tile is floorDiv(-100, 256) = -1 and the last is
    // floorDiv(499, 256) = 1, so tiles -1..1 are in view.
    return {floorDiv(-static_cast<long long>(pan), kTileSize), floorDiv(extent - 1LL - pan, kTileSize)};
}

// The view's rectangle of a picture of size x size drawn at (x, y).
QRect PlaceInView(const QImage& view, long long x, long long y, int size)
{
    // Clamping to [-size, view size] makes the 64-bit position fit in an int without changing
    // which view pixels the rectangle covers.
    return QRect(static_cast<int>(std::clamp<long long>(x, -size, view.width())),
                 static_cast<int>(std::clamp<long long>(y, -size, view.height())), size, size);
}

// Hands the pictures to the decoder, those nearest to the view's middle
// (the smallest first number) first.
void RequestNearestFirst(CellDecoder& decoder, std::vector<std::pair<long long, CellRequest>> wanted)
{
    // stable_sort keeps the row-major order among cells at the same distance.
    std::stable_sort(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CellRequest> requests;
    requests.reserve(wanted.size());
    for (auto& picture : wanted)
        requests.push_back(std::move(picture.second));
    decoder.request(std::move(requests));
}

} // namespace

TileGridPainter::TileGridPainter(std::string programFolder, std::size_t cacheCapacity, std::function<void()> decoded)
    : programFolder_(std::move(programFolder))
{
    // A tile of a level has a quarter of the pixels of one of the level
    // above: four times as many fit into the same memory.
    for (int level = 0; level <= kCoarsestDecodedLevel; ++level)
        caches_.emplace_back(cacheCapacity << (2 * level), 1 << level);
    // Without a callback there is no decoder, and every zoomed-out cell is decoded on the painting
    // thread.
    if (decoded) decoder_ = std::make_unique<CellDecoder>(std::move(decoded));
}

QRegion TileGridPainter::takeDecoded(QImage& view)
{
    QRegion drawn;
    if (!decoder_) return drawn;
    // Every result is cached, even one the latest painting no longer wants, so a later painting
    // can find it.
    for (DecodedCell& cell : decoder_->take()) {
        // Cell requests carry a null jpeg (see paintInBackground), so a request with jpeg bytes is
        // an overview tile.
        if (cell.request.jpeg) {
            drawn += placeOverviewTile(view, cell);
            continue;
        }
        const CellRequest& request = cell.request;
        TileCache& cache = caches_.at(static_cast<std::size_t>(request.level));
        const int size = kTileSize >> request.level;
        if (cell.undecodable)
            cache.insertUndecodable(request.path, size, request.stamp);
        else
            cache.insert(request.path, size, request.stamp, std::move(cell.picture));
        // Only results for the level and stamp the latest painting asked for are drawn; a file
        // rewritten since, or a cell from an earlier zoom, stays cached but off the view.
        if (request.level != wantedLevel_) continue;
        const auto found = wanted_.find(request.path);
        if (found == wanted_.end() || !(found->second.stamp == request.stamp)) continue;
        const WantedCell place = found->second;
        // Erasing the cell lets cellsToCome() reach 0 once every wanted cell has been drawn.
        wanted_.erase(found);
        if (cell.undecodable) {
            undecodableTile_ = request.path;
            // The blank comes from wantedFolder_, the folder of the painting that asked for the
            // cell.
            DrawTile(view, blankForCell(cache, wantedFolder_, request.path, size), place.x, place.y);
        } else {
            // peek() finds a picture here, because insert() has just kept one for this path.
            DrawTile(view, *cache.peek(request.path), place.x, place.y);
        }
        drawn += PlaceInView(view, place.x, place.y, size);
    }
    return drawn;
}

QRect TileGridPainter::placeOverviewTile(QImage& view, DecodedCell& tile)
{
    const CellRequest& request = tile.request;
    if (tile.undecodable)
        overview_.insertUndecodable(request.level, request.column, request.row, request.jpeg);
    else
        overview_.insert(request.level, request.column, request.row, request.jpeg, std::move(tile.picture));
    const auto found = wantedTiles_.find({request.level, request.column, request.row});
    // A tile whose jpeg pointer differs was decoded from other bytes than those the latest
    // painting wanted, so it is cached but not drawn.
    if (found == wantedTiles_.end() || found->second.jpeg != request.jpeg) return QRect();
    const WantedTile place = found->second;
    wantedTiles_.erase(found);
    const BgrImage* pixels = overview_.peek(request.level, request.column, request.row);
    // An undecodable tile leaves peek() null, so the blank of the latest overview painting is
    // drawn.
    DrawTile(view, pixels ? *pixels : overviewBlank_, place.x, place.y);
    return PlaceInView(view, place.x, place.y, kTileSize);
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
        // find() returns null for a missing file and throws for one it cannot read or decode; both
        // cases fall through to the blank.
        if (const BgrImage* tile = cache.find(tilePath, tileSize)) return *tile;
    } catch (const std::exception&) {
        // A file that is no picture (cut short, a placeholder, a bomb) stands
        // as a missing tile; one bad tile must not close a whole project.
        undecodableTile_ = tilePath;
    }
    // A failure to find the blank is not caught here; it leaves PaintTileGrid.
    return blankForCell(cache, picFolder, tilePath, tileSize);
}

const BgrImage& TileGridPainter::blankForCell(TileCache& cache, const std::string& picFolder,
                                              const std::string& tilePath, int tileSize)
{
    // A blank picture delivered with the program (beside it, or installed
    // in share/tessaro/) wins over one in the project's folder.
    if (const BgrImage* blank = cache.find(DeliveredFilePath(programFolder_, kBlankTileName), tileSize)) return *blank;
    // Blanks are cached like tiles, under their own paths and at the cell's size, so a zoomed-out
    // level keeps a reduced blank.
    const std::string projectBlank = picFolder + kBlankTileName;
    if (const BgrImage* blank = cache.find(projectBlank, tileSize)) return *blank;
    // Exceptions from find() for a blank that cannot be decoded are not caught, so they leave with
    // their own text.
    throw TileFileError("Cannot open " + projectBlank + ": no such file (needed for the missing tile " + tilePath +
                        ")");
}

BgrImage TileGridPainter::blankPicture(const std::string& picFolder)
{
    // The row 1, column 1 tile path serves only the error text; level 0's cache gives the blank at
    // 256 x 256.
    return blankForCell(caches_.front(), picFolder, TileFilePath(picFolder, RowNumberOfRow(1), 1), kTileSize);
}

void TileGridPainter::PaintTileGrid(QImage& view, int cols, int rows, int tileSize, int offsetX, int offsetY,
                                    int firstCol, int firstRow, const std::string& picFolder)
{
    // Each painting starts with nothing wanted, so takeDecoded() no longer draws results that an
    // earlier painting asked for.
    undecodableTile_.clear();
    wanted_.clear();
    wantedTiles_.clear();
    const int level = DecodedLevel(tileSize);
    // Only zoomed-out sizes go to the workers; full scale and other sizes (level 0) are decoded
    // here.
    if (decoder_ && level > 0) {
        paintInBackground(view, level, cols, rows, offsetX, offsetY, firstCol, firstRow, picFolder);
        return;
    }
    // What a zoomed-out view asked for is of no use at full scale.
    if (decoder_) decoder_->request({});
    // An exception for a missing blank ends the loop below, and the cells before it stay drawn.
    TileCache& cache = caches_[static_cast<std::size_t>(level)];
    // Indexes in 64 bits: a grid position near the int limits must not wrap.
    for (long long r = firstRow; r <= static_cast<long long>(firstRow) + rows; ++r) {
        // Both bounds are inclusive, so rows + 1 by cols + 1 cells are drawn, covering a partly
        // visible cell at each edge.
        for (long long c = firstCol; c <= static_cast<long long>(firstCol) + cols; ++c) {
            const BgrImage& picture =
                pictureForCell(cache, picFolder, static_cast<int>(r), static_cast<int>(c), tileSize);
            // E.g. with tileSize 256 and offsetX -40, column firstCol + 2 lands at x = 472.
            DrawTile(view, picture, (c - firstCol) * tileSize + offsetX, (r - firstRow) * tileSize + offsetY);
        }
    }
}

void TileGridPainter::paintInBackground(QImage& view, int level, int cols, int rows, int offsetX, int offsetY,
                                        int firstCol, int firstRow, const std::string& picFolder)
{
    const int tileSize = kTileSize >> level;
    TileCache& cache = caches_[static_cast<std::size_t>(level)];
    // Room for twice this view's cells, so the results handed back for it are not pushed out
    // before takeDecoded() draws them: e.g. cols 10 and rows 6 give 11 x 7 cells and a capacity of
    // at least 154.
    cache.ensureCapacity(2 * (static_cast<std::size_t>(cols) + 1) * (static_cast<std::size_t>(rows) + 1));
    wantedLevel_ = level;
    wantedFolder_ = picFolder;
    // The middle of the view first, where the eye is.
    const long long middleX = (static_cast<long long>(cols) + 1) * tileSize / 2;
    // This is the middle of the grid of cells, not of the view's pixels, and each cell's centre is
    // measured against it.
    const long long middleY = (static_cast<long long>(rows) + 1) * tileSize / 2;
    std::vector<std::pair<long long, CellRequest>> wanted;
    // The blank picture, looked for once per painting: a view of thousands
    // of cells must not look for it in two folders for each.
    std::optional<BgrImage> blank;
    // The blank is found on the first cell that needs it; an exception from that search ends the
    // painting, except in the Needed case below.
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
                // A name that is no regular file counts as undecodable rather than stopping the
                // painting.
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
                // The stamp lets takeDecoded() ignore a result decoded from an older state of the
                // file.
                wanted_[tilePath] = WantedCell{x, y, lookup.stamp};
                // The distance is the Manhattan distance of the cell's centre from the middle:
                // e.g. with 64-pixel cells and middleX 352, a cell at x = 320 has its centre at
                // 352 and adds 0 across.
                wanted.emplace_back(std::abs(x + tileSize / 2 - middleX) + std::abs(y + tileSize / 2 - middleY),
                                    CellRequest{level, std::move(tilePath), lookup.stamp, nullptr, 0, 0});
                break;
            }
        }
    }
    // The request is made even when nothing is wanted, so the queue of an earlier painting gives
    // way to it.
    RequestNearestFirst(*decoder_, std::move(wanted));
}

bool TileGridPainter::paintOverview(QImage& view, int level, int panX, int panY, int tilesPerRow, int tileRows,
                                    const std::string& picFolder, const BgrImage& blank)
{
    // As in PaintTileGrid, the results of earlier paintings are no longer drawn.
    wanted_.clear();
    wantedTiles_.clear();
    // The blank is kept for placeOverviewTile(), which draws undecodable tiles after this call
    // returns.
    overviewBlank_ = blank;
    overviewFolder_ = picFolder;
    overviewTilesPerRow_ = tilesPerRow;
    overviewTileRows_ = tileRows;
    bool came = true;
    std::vector<std::pair<long long, CellRequest>> wanted;
    if (!view.isNull()) {
        // The level's tiles that hold any of the project.
        const long long columns = (static_cast<long long>(tilesPerRow) + (1ll << level) - 1) >> level;
        const long long rows = (static_cast<long long>(tileRows) + (1ll << level) - 1) >> level;
        const auto [left, right] = TilesInView(panX, view.width());
        const auto [top, bottom] = TilesInView(panY, view.height());
        // Twice the tiles in view, so the results for them stay cached until they are drawn.
        overview_.ensureCapacity(2 * static_cast<std::size_t>((right - left + 1) * (bottom - top + 1)));
        for (long long row = top; row <= bottom; ++row)
            for (long long column = left; column <= right; ++column) {
                const long long x = panX + column * kTileSize;
                const long long y = panY + row * kTileSize;
                // Tiles beyond the project's edges, on any side, get the blank and are never
                // requested.
                if (column < 0 || row < 0 || column >= columns || row >= rows) {
                    DrawTile(view, blank, x, y);
                    continue;
                }
                const int c = static_cast<int>(column);
                const int r = static_cast<int>(row);
                OverviewTiles::Lookup lookup = overview_.look(level, c, r);
                // Without workers, the tile is decoded here, a failure is recorded as undecodable,
                // and the tile is looked up again to take the new state.
                if (lookup.state == OverviewTiles::Lookup::State::Needed && !decoder_) {
                    try {
                        overview_.insert(level, c, r, lookup.jpeg, DecodeOverviewTile(*lookup.jpeg));
                    } catch (const std::exception&) {
                        overview_.insertUndecodable(level, c, r, lookup.jpeg);
                    }
                    lookup = overview_.look(level, c, r);
                }
                switch (lookup.state) {
                case OverviewTiles::Lookup::State::Ready:
                    DrawTile(view, *lookup.pixels, x, y);
                    break;
                case OverviewTiles::Lookup::State::Undecodable:
                    DrawTile(view, blank, x, y);
                    break;
                case OverviewTiles::Lookup::State::Absent:
                    // The overview's build has not made this tile yet, so the painting reports
                    // that not everything came.
                    came = false;
                    paintOverviewStandIn(view, level, c, r, x, y, blank);
                    break;
                case OverviewTiles::Lookup::State::Needed:
                    paintOverviewStandIn(view, level, c, r, x, y, blank);
                    // The jpeg pointer recorded here is the one placeOverviewTile() compares the
                    // result's pointer with.
                    wantedTiles_[{level, c, r}] = WantedTile{x, y, lookup.jpeg};
                    // The middle of the view first, where the eye is.
                    wanted.emplace_back(
                        std::abs(x + kTileSize / 2 - view.width() / 2) +
                            std::abs(y + kTileSize / 2 - view.height() / 2),
                        CellRequest{level, std::string(), TileCache::FileStamp(), std::move(lookup.jpeg), c, r});
                    break;
                }
            }
    }
    // Without workers, every tile was decoded above and nothing is requested.
    if (decoder_) RequestNearestFirst(*decoder_, std::move(wanted));
    return came;
}

void TileGridPainter::paintOverviewStandIn(QImage& view, int level, int column, int row, long long x, long long y,
                                           const BgrImage& blank)
{
    constexpr int kHalf = kTileSize / 2;
    // The coarser tile over this one is (column / 2, row / 2), and its 128 x 128 quarter at
    // (column % 2, row % 2) is doubled to 256: e.g. tile (5, 2) takes the top-right quarter of
    // coarser tile (2, 1).
    if (const BgrImage* coarser = overview_.peek(level + 1, column / 2, row / 2)) {
        DrawTile(view, DoubleImage(*coarser, column % 2 * kHalf, row % 2 * kHalf, kHalf, kHalf), x, y);
        return;
    }
    // The blank goes down first, so finer tiles drawn halved over it may cover only some of the
    // quarters.
    DrawTile(view, blank, x, y);
    // Below this level the overview has no finer level, so the decoded grid cells of the coarsest
    // cell level stand in.
    if (level == kCoarsestDecodedLevel + 1) {
        paintCellsUnderOverviewTile(view, column, row, x, y);
        return;
    }
    // Quarters 0..3 give (dx, dy) = (0,0), (1,0), (0,1), (1,1); each finer tile, halved, fills 128
    // x 128 of this tile.
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int dx = quarter & 1;
        const int dy = quarter >> 1;
        if (const BgrImage* finer = overview_.peek(level - 1, column * 2 + dx, row * 2 + dy))
            DrawTile(view, HalveImage(*finer), x + dx * kHalf, y + dy * kHalf);
    }
}

void TileGridPainter::paintCellsUnderOverviewTile(QImage& view, int column, int row, long long x, long long y)
{
    // Only what the cache already holds: nothing is decoded here, on the
    // window's thread.
    const TileCache& cells = caches_[static_cast<std::size_t>(kCoarsestDecodedLevel)];
    // An empty cache draws nothing, which spares building a path for every cell.
    if (cells.size() == 0) return;
    // Each cell here is drawn kHalved pixels wide (a coarsest cell halved once more), so kSpan of
    // them fill exactly 256.
    constexpr int kSpan = 1 << (kCoarsestDecodedLevel + 1); // tiles across an overview tile
    constexpr int kHalved = kTileSize >> (kCoarsestDecodedLevel + 1);
    const long long firstCol = static_cast<long long>(column) * kSpan;
    const long long firstRow = static_cast<long long>(row) * kSpan;
    for (long long r = firstRow; r < std::min<long long>(firstRow + kSpan, overviewTileRows_); ++r)
        for (long long c = firstCol; c < std::min<long long>(firstCol + kSpan, overviewTilesPerRow_); ++c) {
            // Rows and columns here count from 0, while tile file names count from 1, hence the +
            // 1.
            const std::string tilePath =
                TileFilePath(overviewFolder_, RowNumberOfRow(static_cast<int>(r + 1)), static_cast<int>(c + 1));
            // peek() ignores the file's stamp, so a cell kept from an older state of the file may
            // show.
            if (const BgrImage* cell = cells.peek(tilePath))
                DrawTile(view, HalveImage(*cell), x + (c - firstCol) * kHalved, y + (r - firstRow) * kHalved);
        }
}

bool TileGridPainter::paintStandIn(QImage& view, int level, const std::string& tilePath, long long x, long long y)
{
    // The coarsest level has no coarser cache to enlarge from.
    if (level < kCoarsestDecodedLevel) {
        if (const BgrImage* coarser = caches_[static_cast<std::size_t>(level + 1)].peek(tilePath)) {
            // The whole coarser picture is half this cell's size, so doubling it fills the cell.
            DrawTile(view, DoubleImage(*coarser, 0, 0, coarser->width, coarser->height), x, y);
            return true;
        }
    }
    // paintInBackground() is only called with a level above 0, so level - 1 names an existing
    // cache.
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
    // 0xFF in every byte is white in BGR.
    white.pixels.assign(white.rowBytes() * static_cast<std::size_t>(size), 0xFF);
    return white;
}

BgrImage DoubleImage(const BgrImage& picture, int left, int top, int width, int height)
{
    BgrImage doubled;
    doubled.width = width * 2;
    doubled.height = height * 2;
    // Output row y reads source row top + y / 2 and output column x reads source column left + x /
    // 2, so each source pixel fills a 2 x 2 block.
    doubled.pixels.resize(doubled.rowBytes() * static_cast<std::size_t>(doubled.height));
    for (int y = 0; y < doubled.height; ++y) {
        const std::uint8_t* from = picture.row(top + y / 2) + 3 * left;
        std::uint8_t* to = doubled.pixels.data() + doubled.rowBytes() * static_cast<std::size_t>(y);
        for (int x = 0; x < doubled.width; ++x)
            std::memcpy(to + 3 * x, from + 3 * (x / 2), 3);
    }
    return doubled;
}

void DrawTile(QImage& view, const BgrImage& picture, long long x, long long y)
{
    // A null view or one of another format is left untouched, since rows are copied as 3 bytes per
    // pixel.
    if (view.isNull() || view.format() != QImage::Format_BGR888) return;
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(x + picture.width, view.width());
    const long long bottom = std::min<long long>(y + picture.height, view.height());
    // A picture lying wholly outside the view draws nothing.
    if (left >= right || top >= bottom) return;

    uchar* bits = view.bits();
    const qsizetype stride = view.bytesPerLine();
    const std::size_t bytes = static_cast<std::size_t>(right - left) * 3;
    for (long long row = top; row < bottom; ++row) {
        // Only the clipped span of each row is copied: e.g. x = -40 starts the copy at the
        // picture's column 40 and the view's column 0.
        std::memcpy(bits + stride * row + left * 3, picture.row(static_cast<int>(row - y)) + (left - x) * 3, bytes);
    }
}

} // namespace tessaro
