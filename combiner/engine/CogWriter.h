#pragma once

#include "FileIo.h"
#include "MapArea.h"
#include "ShapeMask.h"
#include "TilePyramid.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

// A GeoTIFF that could not be written; what() says why.
class CogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a project's pyramid as one Cloud Optimized GeoTIFF in EPSG:3857:
// 256 x 256 tiles, the full level without generation loss, then JPEG
// overviews (quality 90) down to the one that fits in one tile, all
// internal. The full level holds the tile files' own JPEG streams, byte for
// byte, when every tile file is a 256 x 256 JPEG that a TIFF tile may hold
// (JpegYCbCrLayout) and all share one colour sampling, and the blank tile
// has an exact JPEG of that sampling where a tile is missing: a reader
// decodes them to the very pixels the tiles give. Otherwise (a greyscale,
// PNG or differently sampled tile, say) the whole level is the decoded
// pixels compressed with DEFLATE and the horizontal predictor. The layout
// is the cloud-optimised one: the directories of every level first, then
// the smallest overview's tiles, up to the full level's last. As the
// builder hands the full level first, the levels are gathered in a spool
// file beside the output and copied into place by finish().
//
// With the area's shape, each level is followed by its mask (a 1-bit image
// that map programs read as the level's valid pixels): outside the shape is
// no data.
//
// Hand it level 0 as the tile files (PyramidRequest::nativeFiles; a missing
// or unusable tile is the blank) and the levels 1 ... Overviews(area) of the
// project's own picture (PyramidSource origin 0, 0). Threads: encode() on
// any, the rest on one.
class CogWriter : public PyramidSink {
public:
    // `path` is where the file goes (a temporary name); the spool is made
    // beside `finalPath` and removed whatever happens.
    // `blank` (256 x 256) stands for missing tiles; `shape` may be nullptr:
    // no masks. `threads` (0: one per core) turn JPEG tiles into DEFLATE
    // ones when the level cannot hold them.
    CogWriter(const std::string& path, const std::string& finalPath, const MapArea& area, const BgrImage& blank,
              const AreaShape* shape = nullptr, unsigned threads = 0);

    // The number of overviews: halvings until the picture fits in one tile.
    static int Overviews(const MapArea& area);

    std::string encode(const PyramidTile& tile) override;
    void take(const PyramidTile& tile, std::string encoded) override;
    void unusable(const std::string&) override {}

    // Writes the TIFF from the spool; throws CogError, or CombineInterrupted
    // once a CombineInterruption has caught a signal.
    void finish();

private:
    struct Stored {
        long long offset = -1;
        std::uint32_t size = 0;
        // The tile file's JPEG stream, or 0 for DEFLATE.
        std::uint8_t sampling = 0;
    };

    // How the full level is compressed, once all its tiles are in.
    bool fullLevelIsJpeg() const;
    // Turns the full level's JPEG tiles and missing tiles into DEFLATE ones.
    void deflateFullLevel();
    void spool(const char* bytes, std::size_t size, Stored& stored);
    // A tile file's pixels, or the blank's if it will not decode.
    BgrImage decodeWhole(const std::string& file) const;

    long long tilesAcross(int level) const;
    long long tilesDown(int level) const;
    // The directories' order: each level, then its mask when there is one.
    int imageDirectory(int level) const;

    std::string path_;
    MapArea area_;
    int overviews_;
    TemporaryFile spool_;
    long long spoolSize_ = 0;
    std::vector<std::vector<Stored>> stored_;
    std::optional<ShapeMask> mask_;
    BgrImage blank_;
    unsigned threads_;
    // The blank tile as exact JPEG streams, by their sampling.
    std::map<std::uint8_t, std::string> blankJpegs_;
    // The sampling every full-level tile so far has: 0 before the first,
    // kMixed once two differ or a tile cannot be copied. Read by encode()
    // on other threads, which then compress at once what would be undone.
    std::atomic<int> sampling_{0};
};

} // namespace tessaro
