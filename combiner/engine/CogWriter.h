#pragma once

#include "FileIo.h"
#include "MapArea.h"
#include "ShapeMask.h"
#include "TilePyramid.h"

#include <cstdint>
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
// 256 x 256 tiles, the full level compressed without loss (DEFLATE with the
// horizontal predictor, so its pixels are the decoded tiles' exactly), then
// JPEG overviews (quality 90) down to the one that fits in one tile, all
// internal. The layout is the cloud-optimised one: the directories of every
// level first, then the smallest overview's tiles, up to the full level's
// last. As the builder hands the full level first, the levels are gathered in
// a spool file beside the output and copied into place by finish().
//
// With the area's shape, each level is followed by its mask (a 1-bit image
// that map programs read as the level's valid pixels): outside the shape is
// no data.
//
// Hand it the levels 0 ... Levels(area) of the project's own picture
// (PyramidSource origin 0, 0). Threads: encode() on any, the rest on one.
class CogWriter : public PyramidSink {
public:
    // `path` is where the file goes (a temporary name); the spool is made
    // beside `finalPath` and removed whatever happens.
    // `shape` may be nullptr: no masks.
    CogWriter(const std::string& path, const std::string& finalPath, const MapArea& area,
              const AreaShape* shape = nullptr);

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
    };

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
};

} // namespace tessaro
