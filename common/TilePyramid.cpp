#include "TilePyramid.h"

#include "FileIo.h"
#include "ProjectPaths.h"
#include "TaskPool.h"
#include "TileDecoder.h"
#include "TileSize.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace tessaro {

namespace {

// Tiles are read in blocks of 2^3 x 2^3: enough work for every core between
// two visits of the caller's thread, little enough memory (a few MB, two
// blocks at a time).
constexpr int kBlockLevel = 3;
// libjpeg scales by 1/8 at most.
constexpr int kDeepestDecodeScale = 3;

struct Cell {
    long long column; // on the grid that the levels halve
    long long row;
};

// What a level-0 tile gave: its piece of the first level assembled from
// tiles, and what the sink made of level 0.
struct Leaf {
    Cell cell;
    std::string path;
    bool unusable = false;
    BgrImage piece;
    bool handed = false; // level 0 goes to the sink
    BgrImage pixels;     // level 0's pixels, when wanted
    std::string file;    // level 0's file, when wanted
    // A file handed on as it is must be a JPEG like every other tile of the
    // map file: a PNG or WebP tile goes as its whole pixels instead.
    bool reencoded = false;
    std::string encoded;
};

// One level's tile being put together from the tiles below it.
struct Pending {
    bool open = false;
    long long column = 0;
    long long row = 0;
    BgrImage pixels;
};

// A finished coarser tile on its way to the sink.
struct Finished {
    int level;
    long long column;
    long long row;
    BgrImage pixels;
    std::string encoded;
};

void Place(BgrImage& target, const BgrImage& piece, int left, int top)
{
    for (int y = 0; y < piece.height; ++y)
        std::memcpy(target.pixels.data() + target.rowBytes() * (top + y) + static_cast<std::size_t>(left) * 3,
                    piece.row(y), piece.rowBytes());
}

bool IsRegularFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

class Builder {
public:
    Builder(const PyramidSource& source, const PyramidRegion& region, const PyramidRequest& request, PyramidSink& sink)
        : source_(source), request_(request), sink_(sink), pool_(request.threads), readers_(request.threads)
    {
        left_ = std::max(0, region.left);
        top_ = std::max(0, region.top);
        right_ = region.width > 0 ? std::min(source.tilesPerRow, left_ + region.width) : source.tilesPerRow;
        bottom_ = region.height > 0 ? std::min(source.tileRows, top_ + region.height) : source.tileRows;
        pixelLevels_ = request.coarsestLevel >= std::max(request.finestLevel, 0);
        finest_ = std::max(0, request.finestLevel);
        coarsest_ = request.coarsestLevel;
        // Level 0's pixels and exact averages need whole pictures; scaled
        // decoding goes straight to the finest level wanted (or as far as it
        // can when only the files are, which still proves that they decode).
        if (!pixelLevels_)
            scale_ = kDeepestDecodeScale;
        else if (finest_ == 0 || !request.scaledDecoding)
            scale_ = 0;
        else
            scale_ = std::min(finest_, kDeepestDecodeScale);
        if (!pixelLevels_) coarsest_ = -1;
        // The first level assembled from pieces of level-0 tiles.
        pieceLevel_ = std::max(scale_, 1);
        pending_.resize(static_cast<std::size_t>(std::max(coarsest_, pieceLevel_) + 1));
        for (int s = 0; s <= kDeepestDecodeScale; ++s)
            blankPieces_.push_back(s == 0 ? source.blank : ShrinkBlank(s));
    }

    void run()
    {
        if (right_ <= left_ || bottom_ <= top_) return;
        const Cell first{source_.originColumn + left_, source_.originRow + top_};
        const int root = LevelOfOneTile(source_, {left_, top_, right_ - left_, bottom_ - top_});
        visitBlocks(std::max(root, kBlockLevel), first.column >> std::max(root, kBlockLevel),
                    first.row >> std::max(root, kBlockLevel));
        std::vector<Leaf> last = finishReading();
        hand(last);
        // What is still being put together is complete now, finest first.
        std::vector<Finished> finished;
        for (int level = pieceLevel_; level <= coarsest_; ++level)
            close(level, finished);
        settle(finished);
    }

private:
    BgrImage ShrinkBlank(int scale) const
    {
        BgrImage image = source_.blank;
        for (int s = 0; s < scale; ++s)
            image = HalveImage(image);
        return image;
    }

    bool inRegion(long long column, long long row) const
    {
        const long long c = column - source_.originColumn;
        const long long r = row - source_.originRow;
        return c >= left_ && c < right_ && r >= top_ && r < bottom_;
    }

    bool holds(const Cell& cell) const
    {
        return !source_.holds || source_.holds(cell.column - source_.originColumn, cell.row - source_.originRow);
    }

    // Whether the level-`level` tile (column, row) covers any of the region.
    bool covers(int level, long long column, long long row) const
    {
        const long long c0 = (column << level) - source_.originColumn;
        const long long r0 = (row << level) - source_.originRow;
        const long long size = 1ll << level;
        return c0 < right_ && c0 + size > left_ && r0 < bottom_ && r0 + size > top_;
    }

    // Visits the blocks under a tile in quadtree order: top left, top right,
    // bottom left, bottom right.
    void visitBlocks(int level, long long column, long long row)
    {
        if (!covers(level, column, row)) return;
        if (level == kBlockLevel) {
            block(column, row);
            return;
        }
        for (int quarter = 0; quarter < 4; ++quarter)
            visitBlocks(level - 1, column * 2 + (quarter & 1), row * 2 + (quarter >> 1));
    }

    void cellsOf(int level, long long column, long long row, std::vector<Cell>& cells) const
    {
        if (!covers(level, column, row)) return;
        if (level == 0) {
            cells.push_back({column, row});
            return;
        }
        for (int quarter = 0; quarter < 4; ++quarter)
            cellsOf(level - 1, column * 2 + (quarter & 1), row * 2 + (quarter >> 1), cells);
    }

    // Starts reading the block's tiles, then hands on the block read before
    // it: the tiles are decoded one block ahead of the sink.
    void block(long long column, long long row)
    {
        std::vector<Cell> cells;
        cellsOf(kBlockLevel, column, row, cells);
        std::vector<Leaf> previous = finishReading();
        reading_.assign(cells.size(), Leaf());
        readingCells_ = std::move(cells);
        readers_.start(static_cast<int>(readingCells_.size()), [this](int i) {
            read(readingCells_[static_cast<std::size_t>(i)], reading_[static_cast<std::size_t>(i)]);
        });
        hand(previous);
    }

    std::vector<Leaf> finishReading()
    {
        readers_.wait();
        readingCells_.clear();
        return std::exchange(reading_, {});
    }

    void hand(std::vector<Leaf>& leaves)
    {
        if (leaves.empty()) return;
        std::vector<Finished> finished;
        for (Leaf& leaf : leaves) {
            if (leaf.unusable) sink_.unusable(leaf.path);
            if (leaf.handed) {
                PyramidTile tile;
                tile.column = leaf.cell.column;
                tile.row = leaf.cell.row;
                if (request_.nativeFiles && !leaf.reencoded) {
                    tile.file = &leaf.file;
                } else {
                    tile.pixels = &leaf.pixels;
                }
                sink_.take(tile, std::move(leaf.encoded));
            }
            if (coarsest_ >= pieceLevel_) add(pieceLevel_, leaf.cell.column, leaf.cell.row, leaf.piece, finished);
            leaf = Leaf();
        }
        settle(finished);
        sink_.between();
    }

    // On a pool thread: everything about one tile file that needs no order.
    void read(const Cell& cell, Leaf& leaf) const
    {
        leaf.cell = cell;
        const int rowNumber = source_.firstRowNumber + static_cast<int>(cell.row - source_.originRow) * kRowNumberStep;
        const int columnIndex = static_cast<int>(cell.column - source_.originColumn) + 1;
        leaf.path = TileFilePath(source_.pictureFolder, rowNumber, columnIndex);
        const int edge = kTileSize >> scale_;
        bool decoded = false;
        BgrImage image;
        try {
            // A folder of a tile's name is no tile: it is missing.
            if (holds(cell) && IsRegularFile(leaf.path) && ReadWholeFile(leaf.path, leaf.file)) {
                try {
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(leaf.file.data());
                    image = DecodeTileBuffer(bytes, leaf.file.size(), leaf.path, kTileLimits,
                                             static_cast<JpegScale>(1 << scale_));
                    decoded = image.width == edge && image.height == edge;
                    if (decoded && request_.nativeFiles && TileFormatOf(leaf.file) != TileFormat::Jpeg) {
                        leaf.pixels = scale_ == 0 ? image : DecodeTileBuffer(bytes, leaf.file.size(), leaf.path);
                        leaf.reencoded = true;
                        decoded = leaf.pixels.width == kTileSize && leaf.pixels.height == kTileSize;
                    }
                } catch (const JpegError&) {
                    decoded = false;
                }
                leaf.unusable = !decoded;
            }
        } catch (...) {
            // Out of memory or the like: the tile stands as missing.
            leaf.unusable = true;
        }
        if (!decoded) {
            leaf.file.clear();
            image = blankPieces_[scale_];
        }

        if (request_.nativeFiles) {
            leaf.handed = decoded;
        } else {
            leaf.handed = pixelLevels_ && finest_ == 0;
        }
        if (!request_.nativeFiles) leaf.file.clear();
        if (leaf.handed) {
            PyramidTile tile;
            tile.column = cell.column;
            tile.row = cell.row;
            if (request_.nativeFiles && !leaf.reencoded) {
                tile.file = &leaf.file;
            } else {
                if (!leaf.reencoded) leaf.pixels = image;
                tile.pixels = &leaf.pixels;
            }
            leaf.encoded = sink_.encode(tile);
        }
        if (coarsest_ >= pieceLevel_) leaf.piece = scale_ == 0 ? HalveImage(image) : std::move(image);
    }

    // Puts a piece (a tile of level - 1 halved, or a tile file scaled down)
    // into its place in the level's tile, finishing the tile before it.
    void add(int level, long long column, long long row, const BgrImage& piece, std::vector<Finished>& finished)
    {
        const int shift = level == pieceLevel_ ? level : 1;
        const long long parentColumn = column >> shift;
        const long long parentRow = row >> shift;
        Pending& pending = pending_[level];
        if (pending.open && (pending.column != parentColumn || pending.row != parentRow)) close(level, finished);
        if (!pending.open) {
            pending.open = true;
            pending.column = parentColumn;
            pending.row = parentRow;
            pending.pixels = source_.blank;
        }
        const long long mask = (1ll << shift) - 1;
        Place(pending.pixels, piece, static_cast<int>((column & mask) * piece.width),
              static_cast<int>((row & mask) * piece.height));
    }

    void close(int level, std::vector<Finished>& finished)
    {
        Pending& pending = pending_[level];
        if (!pending.open) return;
        pending.open = false;
        if (level < coarsest_) add(level + 1, pending.column, pending.row, HalveImage(pending.pixels), finished);
        if (level >= finest_) finished.push_back({level, pending.column, pending.row, std::move(pending.pixels), {}});
        pending.pixels = BgrImage();
    }

    void settle(std::vector<Finished>& finished)
    {
        pool_.run(static_cast<int>(finished.size()), [&](int i) {
            PyramidTile tile;
            tile.level = finished[i].level;
            tile.column = finished[i].column;
            tile.row = finished[i].row;
            tile.pixels = &finished[i].pixels;
            finished[i].encoded = sink_.encode(tile);
        });
        for (Finished& done : finished) {
            PyramidTile tile;
            tile.level = done.level;
            tile.column = done.column;
            tile.row = done.row;
            tile.pixels = &done.pixels;
            sink_.take(tile, std::move(done.encoded));
        }
        finished.clear();
    }

    const PyramidSource& source_;
    const PyramidRequest& request_;
    PyramidSink& sink_;
    int left_ = 0;
    int top_ = 0;
    int right_ = 0;
    int bottom_ = 0;
    bool pixelLevels_ = false;
    int finest_ = 0;
    int coarsest_ = 0;
    int scale_ = 0;
    int pieceLevel_ = 1;
    std::vector<BgrImage> blankPieces_;
    std::vector<Pending> pending_;
    TaskPool pool_;
    // The block being read while the one before goes to the sink.
    std::vector<Cell> readingCells_;
    std::vector<Leaf> reading_;
    // Last, so that it ends (its helpers dropping what is left of a block)
    // before the block it reads goes.
    TaskPool readers_;
};

} // namespace

BgrImage HalveImage(const BgrImage& image)
{
    BgrImage half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.pixels.resize(half.rowBytes() * half.height);
    for (int y = 0; y < half.height; ++y) {
        const std::uint8_t* upper = image.row(2 * y);
        const std::uint8_t* lower = image.row(2 * y + 1);
        std::uint8_t* out = half.pixels.data() + half.rowBytes() * y;
        for (int x = 0; x < half.width; ++x, upper += 6, lower += 6, out += 3)
            for (int b = 0; b < 3; ++b)
                out[b] = static_cast<std::uint8_t>((upper[b] + upper[b + 3] + lower[b] + lower[b + 3] + 2) / 4);
    }
    return half;
}

int LevelOfOneTile(const PyramidSource& source, const PyramidRegion& region)
{
    const int left = std::max(0, region.left);
    const int top = std::max(0, region.top);
    const int right = region.width > 0 ? std::min(source.tilesPerRow, left + region.width) : source.tilesPerRow;
    const int bottom = region.height > 0 ? std::min(source.tileRows, top + region.height) : source.tileRows;
    if (right <= left || bottom <= top) return 0;
    const long long c0 = source.originColumn + left, c1 = source.originColumn + right - 1;
    const long long r0 = source.originRow + top, r1 = source.originRow + bottom - 1;
    int level = 0;
    while ((c0 >> level) != (c1 >> level) || (r0 >> level) != (r1 >> level))
        ++level;
    return level;
}

void BuildTilePyramid(const PyramidSource& source, const PyramidRegion& region, const PyramidRequest& request,
                      PyramidSink& sink)
{
    if (source.blank.width != kTileSize || source.blank.height != kTileSize)
        throw std::invalid_argument("BuildTilePyramid: the blank tile is not 256 x 256");
    Builder(source, region, request, sink).run();
}

} // namespace tessaro
