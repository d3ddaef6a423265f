#pragma once

#include "JpegDecoder.h"

#include <functional>
#include <string>

namespace tessaro {

// A project's tiles as the pyramid sees them.
struct PyramidSource {
    // Ends in "/"; its tiles are "<row number>-<column index>.jpeg".
    std::string pictureFolder;
    int tilesPerRow = 0;
    int tileRows = 0;
    // The row number of the top tile row; the next rows follow 100 apart.
    int firstRowNumber = 1000;
    // Where the project's top left tile sits in the grid that each level
    // halves. 0, 0 halves the project's own picture (a GeoTIFF's overviews);
    // the tile's column and row on the map make every level a zoom level of
    // the map's own tile grid (MBTiles, GeoPackage).
    long long originColumn = 0;
    long long originRow = 0;
    // What stands for a missing or unusable tile, and for the parts of a
    // coarser tile beyond the project: 256 x 256 pixels.
    BgrImage blank;
    // Which of the project's tiles (column and row from its top left tile,
    // from 0) the product holds; empty: all. Any other tile is taken as
    // missing without its file being opened, as the tiles outside an area's
    // shape, which its download never fetches. Called on the builder's
    // threads, several at once.
    std::function<bool(long long column, long long row)> holds;
};

// A rectangle of the project's tiles, counted from 0 at its top left tile.
// A width or height of 0 or less means "to the project's edge".
struct PyramidRegion {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Which levels the sink gets. Level k is the picture at 1/2^k of the tiles'
// own size: each of its tiles averages 2 x 2 pixels of the four tiles of
// level k - 1 below it.
struct PyramidRequest {
    int finestLevel = 0;
    int coarsestLevel = 0;
    // Also hand every level-0 tile file that decodes to 256 x 256, as its
    // bytes (the tiles' own JPEG, kept byte for byte).
    bool nativeFiles = false;
    // When level 0's pixels are not wanted, decode the tile files straight at
    // the finest level's scale (up to 1/8) with libjpeg's scaled decoding:
    // several times faster. Its shrinking is not exactly the 2 x 2 average,
    // but close (a tenth of a dB on photographs, far below JPEG's own error).
    bool scaledDecoding = false;
    // 0 means one per core.
    unsigned threads = 0;
};

// One tile of one level. Its column and row are those of the level's grid:
// the tile at level k holds the level-0 tiles whose (origin + index) >> k
// is its column and row.
struct PyramidTile {
    int level = 0;
    long long column = 0;
    long long row = 0;
    // 256 x 256 pixels, or nullptr for a tile file handed as it is.
    const BgrImage* pixels = nullptr;
    // The tile file's bytes (level 0, nativeFiles), or nullptr.
    const std::string* file = nullptr;
};

// Where the pyramid goes.
class PyramidSink {
public:
    virtual ~PyramidSink() = default;
    // Called on the builder's threads, several at once: turns a tile into
    // what take() stores (compressed bytes, say). Must be thread-safe and
    // must not throw; an empty result is stored as it is.
    virtual std::string encode(const PyramidTile& tile) = 0;
    // On the caller's thread, in the builder's order, with encode()'s result.
    virtual void take(const PyramidTile& tile, std::string encoded) = 0;
    // On the caller's thread: a tile file that is there but cannot be used
    // (undecodable, too large, not 256 x 256); it stands as the blank tile.
    virtual void unusable(const std::string& path) = 0;
    // On the caller's thread between batches of tiles: may ask whether to
    // go on, and throw to stop the build.
    virtual void between() {}
};

// The coarsest level at which the region's tiles lie in one tile of the
// level's grid (0 for a single tile).
int LevelOfOneTile(const PyramidSource& source, const PyramidRegion& region = PyramidRegion());

// Builds the requested levels of the region and hands each tile to `sink`:
// a level-0 tile for every tile place of the region (the blank tile where a
// file is missing, unusable or not held), a coarser tile wherever it covers any of the
// region. The tiles are read on every core, a few dozen at a time in the
// order of a quadtree, so memory stays flat however large the project is.
// A tile of level k comes after all of the level k - 1 tiles below it.
// Exceptions from the sink's take(), unusable() or between() end the build
// and pass through.
void BuildTilePyramid(const PyramidSource& source, const PyramidRegion& region, const PyramidRequest& request,
                      PyramidSink& sink);

// The 2 x 2 average of `image` (even width and height), rounded to nearest.
BgrImage HalveImage(const BgrImage& image);

} // namespace tessaro
