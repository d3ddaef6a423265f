/*
 * Turns a pyramid of map tiles into one tiled GeoTIFF, with a mask directory after each level when
 * a shape is given. encode() compresses each PyramidTile, and take() appends the result to a spool
 * file, recording its offset and size by level, row and column. Full-level tiles that are JPEG
 * files are copied unchanged while they all share one colour sampling. finish() must come after
 * every tile has been taken. It DEFLATEs the full level where copying cannot work, writes every
 * directory and its tile array first, then copies the spooled tiles in, smallest level first, each
 * level's mask after it.
 */
#include "CogWriter.h"

#include "CombineInterruption.h"
#include "JpegEncoder.h"
#include "TaskPool.h"
#include "TileDecoder.h"
#include "TileSize.h"

// libtiff, libgeotiff, zlib
#include <geotiff.h>
#include <geovalues.h>
#include <tiffio.h>
#include <xtiffio.h>
#include <zlib.h>

// POSIX
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tessaro {

namespace {

// Classic TIFF offsets are 32 bits; past this the file is a BigTIFF.
constexpr long long kClassicTiffLimit = 4000000000LL;
constexpr int kOverviewQuality = 90;
// The full level's compression is most of the file's time: level 1 takes
// about a third of level 3's for files under a tenth larger, once the
// predictor has taken the differences.
constexpr int kDeflateLevel = 1;
constexpr std::uint16_t kPseudoMercator = 3857;
// The blank tile's JPEG is exact only without quantisation's rounding.
constexpr int kBlankQuality = 100;
// sampling_ once the full level cannot be the tiles' JPEG streams.
constexpr int kMixed = -1;
// The full level's tiles turned into DEFLATE ones at a time.
constexpr int kDeflateBatch = 64;

// libtiff's messages for one file, kept instead of printed.
struct TiffMessages {
    // Only the latest error is kept; each new message overwrites the one before.
    std::string last;
};

int KeepMessage(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    // Messages longer than the buffer are cut short by vsnprintf.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    static_cast<TiffMessages*>(user)->last = std::string(module ? module : "libtiff") + ": " + text;
    return 1;
}

// Warnings are dropped entirely.
int IgnoreMessage(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { XTIFFClose(tiff); }
};

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct GeoKeysDeleter {
    void operator()(GTIF* keys) const { GTIFFree(keys); }
};

std::string Deflate(const std::uint8_t* bytes, std::size_t size)
{
    // compressBound is the worst case, so compress2 has room; the string is then shrunk to the
    // real size, and an empty result stands for failure.
    uLongf compressedSize = compressBound(static_cast<uLong>(size));
    std::string compressed(compressedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, bytes, static_cast<uLong>(size),
                  kDeflateLevel) != Z_OK)
        return std::string();
    compressed.resize(compressedSize);
    return compressed;
}

// TIFF's pixels are red, green, blue; the predictor stores each sample as
// the difference to the same sample of the pixel on its left.
std::string DeflateTile(const BgrImage& image)
{
    std::vector<std::uint8_t> samples(image.pixels.size());
    const std::size_t stride = image.rowBytes();
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* in = image.row(y);
        std::uint8_t* out = samples.data() + stride * y;
        // Reset on each row, so a row's first pixel is stored as it is; reds 10, 12, 11 become 10,
        // 2, 255 (wrapping modulo 256).
        std::uint8_t previous[3] = {0, 0, 0};
        for (int x = 0; x < image.width; ++x, in += 3, out += 3) {
            // BgrImage holds blue first; this swaps to red, green, blue.
            const std::uint8_t rgb[3] = {in[2], in[1], in[0]};
            for (int s = 0; s < 3; ++s) {
                out[s] = static_cast<std::uint8_t>(rgb[s] - previous[s]);
                previous[s] = rgb[s];
            }
        }
    }
    return Deflate(samples.data(), samples.size());
}

// A JPEG stream's sampling as the TIFF tag says it, luma's horizontal
// factor in the high half: 0 when a full-level TIFF tile cannot hold it.
std::uint8_t CopyableSampling(const std::string& bytes)
{
    const std::optional<JpegYCbCrLayout> layout =
        ReadJpegYCbCrLayout(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Only a stream exactly one tile in size can be copied; for 2 by 2 sampling the result is
    // 0x22, and 0 means it cannot be copied.
    if (!layout || layout->width != kTileSize || layout->height != kTileSize) return 0;
    return static_cast<std::uint8_t>(layout->horizontal << 4 | layout->vertical);
}

// A full-level tile for take(): its sampling (0: DEFLATE) before its bytes.
std::string Tagged(std::uint8_t sampling, const std::string& bytes)
{
    // An empty result stays empty so that take() reports the failure.
    if (bytes.empty()) return std::string();
    std::string tagged(1, static_cast<char>(sampling));
    return tagged.append(bytes);
}

} // namespace

// Tries each chroma layout on the blank tile and keeps only the JPEGs that decode back to
// identical pixels, keyed by sampling. It then checks the spool file and makes one slot per tile
// for each level, from 0 up to overviews_.
CogWriter::CogWriter(const std::string& path, const std::string& finalPath, const MapArea& area, const BgrImage& blank,
                     const AreaShape* shape, unsigned threads)
    : path_(path), area_(area), overviews_(Overviews(area)), spool_(finalPath), blank_(blank), threads_(threads)
{
    // Without a shape there is no mask, and no mask directories are written.
    if (shape) mask_.emplace(*shape, area);
    // A flat blank survives JPEG at full quality exactly; anything else is
    // found out here, and missing tiles then make the level DEFLATE.
    for (const JpegChroma chroma : {JpegChroma::Halved, JpegChroma::HalvedAcross, JpegChroma::Full}) {
        try {
            std::string jpeg =
                EncodeJpeg(blank.width, blank.height, blank.pixels, JpegColour::Bgr, kBlankQuality, chroma);
            const std::uint8_t sampling = CopyableSampling(jpeg);
            const BgrImage back =
                DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), "blank tile");
            // Keyed by sampling so finish() can fill a missing full-level tile with a blank of the
            // level's own sampling.
            if (sampling != 0 && back.pixels == blank.pixels) blankJpegs_[sampling] = std::move(jpeg);
        } catch (...) {
            // No exact JPEG of the blank: DEFLATE where tiles are missing.
        }
    }
    if (!spool_.valid()) throw CogError("Cannot create a spool file beside " + finalPath + ": " + std::strerror(errno));
    // A slot counts as missing while its offset is negative.
    for (int level = 0; level <= overviews_; ++level)
        stored_.emplace_back(static_cast<std::size_t>(tilesAcross(level) * tilesDown(level)));
}

// The first level at which both dimensions are down to one tile: for 5 by 3 tiles, (5-1)>>3 and
// (3-1)>>3 are both 0 while (5-1)>>2 is 1, so the result is 3. A single tile gives 0.
int CogWriter::Overviews(const MapArea& area)
{
    int level = 0;
    while ((static_cast<long long>(area.tilesPerRow) - 1) >> level > 0 ||
           (static_cast<long long>(area.tileRows) - 1) >> level > 0)
        ++level;
    return level;
}

long long CogWriter::tilesAcross(int level) const
{
    // Halving rounded up: 5 tiles across give 3 at level 1, 2 at level 2 and 1 at level 3.
    return ((static_cast<long long>(area_.tilesPerRow) - 1) >> level) + 1;
}

long long CogWriter::tilesDown(int level) const
{
    return ((static_cast<long long>(area_.tileRows) - 1) >> level) + 1;
}

int CogWriter::imageDirectory(int level) const
{
    // With a mask, each level's image is followed by its mask, so level 2 is directory 4 and its
    // mask directory 5.
    return mask_ ? 2 * level : level;
}

// Overview tiles are JPEG-encoded from pixels. A full-level file is copied unchanged when its
// sampling fits and the level is not yet mixed; otherwise it is DEFLATEd. An empty string always
// means failure.
std::string CogWriter::encode(const PyramidTile& tile)
{
    if (tile.level > 0) {
        if (!tile.pixels) return std::string();
        try {
            return EncodeJpeg(tile.pixels->width, tile.pixels->height, tile.pixels->pixels, JpegColour::Bgr,
                              kOverviewQuality, JpegChroma::Halved);
        } catch (...) {
            return std::string();
        }
    }
    if (tile.pixels) return Tagged(0, DeflateTile(*tile.pixels));
    if (!tile.file) return std::string();
    // Once the level is mixed, finish() will DEFLATE it anyway, so the sampling is not read. A
    // tile copied just before that is converted there as well.
    if (sampling_.load(std::memory_order_relaxed) != kMixed) {
        const std::uint8_t sampling = CopyableSampling(*tile.file);
        if (sampling != 0) return Tagged(sampling, *tile.file);
    }
    return Tagged(0, DeflateTile(decodeWhole(*tile.file)));
}

BgrImage CogWriter::decodeWhole(const std::string& file) const
{
    // The builder has decoded the file already, scaled: a failure now is
    // all but impossible, and the tile stands as blank as it would then.
    try {
        // Any size other than a whole tile, or any decoding error, falls back to the blank tile.
        BgrImage pixels = DecodeTileBuffer(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), "tile");
        if (pixels.width == kTileSize && pixels.height == kTileSize) return pixels;
    } catch (...) {
    }
    return blank_;
}

void CogWriter::spool(const char* bytes, std::size_t size, Stored& stored)
{
    // The spool only grows: a slot's offset is the spool size before this write, so re-spooling a
    // tile points its slot at the new copy.
    if (!WriteAll(spool_.fd(), bytes, size))
        throw CogError("Cannot write the spool file " + spool_.path() + ": " + std::strerror(errno));
    stored.offset = spoolSize_;
    stored.size = static_cast<std::uint32_t>(size);
    spoolSize_ += static_cast<long long>(size);
}

void CogWriter::take(const PyramidTile& tile, std::string encoded)
{
    // Tiles outside the pyramid are dropped without error.
    if (tile.level > overviews_ || tile.column >= tilesAcross(tile.level) || tile.row >= tilesDown(tile.level)) return;
    if (encoded.empty()) throw CogError("Cannot compress a tile of level " + std::to_string(tile.level));
    // Slots are row-major: row 2, column 1 of a level 5 tiles across is slot 11.
    Stored& stored = stored_[tile.level][tile.row * tilesAcross(tile.level) + tile.column];
    if (tile.level > 0) {
        spool(encoded.data(), encoded.size(), stored);
        return;
    }
    stored.sampling = static_cast<std::uint8_t>(encoded[0]);
    const int before = sampling_.load(std::memory_order_relaxed);
    // sampling_ is 0 before any full-level tile, holds the one shared sampling after that, and
    // becomes kMixed on a DEFLATE tile or a second sampling: 0x22, 0x22, then 0x11 leaves it at
    // kMixed.
    if (stored.sampling == 0 || (before != 0 && before != stored.sampling))
        sampling_.store(kMixed, std::memory_order_relaxed);
    else if (before == 0)
        sampling_.store(stored.sampling, std::memory_order_relaxed);
    // The tag byte from Tagged() is not spooled.
    spool(encoded.data() + 1, encoded.size() - 1, stored);
}

// The full level stays JPEG only when every tile shares one sampling and either no tile is missing
// or an exact blank JPEG of that sampling exists.
bool CogWriter::fullLevelIsJpeg() const
{
    const int sampling = sampling_.load(std::memory_order_relaxed);
    if (sampling <= 0) return false;
    const std::vector<Stored>& tiles = stored_[0];
    const bool missing =
        std::any_of(tiles.begin(), tiles.end(), [](const Stored& stored) { return stored.offset < 0; });
    return !missing || blankJpegs_.count(static_cast<std::uint8_t>(sampling)) > 0;
}

void CogWriter::deflateFullLevel()
{
    std::vector<Stored>& tiles = stored_[0];
    std::vector<std::size_t> todo;
    for (std::size_t index = 0; index < tiles.size(); ++index)
        if (tiles[index].offset < 0 || tiles[index].sampling != 0) todo.push_back(index);
    if (todo.empty()) return;
    // Compressed once and used for every missing tile.
    const std::string blank = DeflateTile(blank_);
    TaskPool pool(threads_);
    std::vector<std::string> compressed(kDeflateBatch);
    for (std::size_t first = 0; first < todo.size(); first += kDeflateBatch) {
        ThrowIfInterrupted();
        const int count = static_cast<int>(std::min<std::size_t>(kDeflateBatch, todo.size() - first));
        std::vector<char> unreadable(static_cast<std::size_t>(count), 0);
        // Each task writes only its own entry of compressed and unreadable; spool() moves the
        // spool size, so it runs afterwards on this thread, in order.
        pool.run(count, [&](int i) {
            const Stored& stored = tiles[todo[first + static_cast<std::size_t>(i)]];
            compressed[i].clear();
            // Missing tiles get the shared blank below.
            if (stored.offset < 0) return;
            std::string file(stored.size, '\0');
            if (::pread(spool_.fd(), file.data(), stored.size, static_cast<off_t>(stored.offset)) !=
                static_cast<ssize_t>(stored.size)) {
                unreadable[i] = 1;
                return;
            }
            compressed[i] = DeflateTile(decodeWhole(file));
        });
        for (int i = 0; i < count; ++i) {
            Stored& stored = tiles[todo[first + static_cast<std::size_t>(i)]];
            if (unreadable[i])
                throw CogError("Cannot read the spool file " + spool_.path() + ": " + std::strerror(errno));
            const std::string& bytes = stored.offset < 0 ? blank : compressed[i];
            if (bytes.empty()) throw CogError("Cannot compress a tile of level 0");
            spool(bytes.data(), bytes.size(), stored);
            // Sampling 0 marks the tile as DEFLATE from now on.
            stored.sampling = 0;
        }
    }
}

void CogWriter::finish()
{
    const bool jpeg = fullLevelIsJpeg();
    if (!jpeg) deflateFullLevel();
    const auto sampling = static_cast<std::uint8_t>(std::max(0, sampling_.load(std::memory_order_relaxed)));

    TiffMessages messages;
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepMessage, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreMessage, nullptr);
    // The GeoTIFF tags are known to every file libtiff opens from now on.
    XTIFFInitialize();
    // The 1 MiB of headroom is for directories and tile arrays; beyond the classic limit the file
    // is opened as BigTIFF ("w8").
    const bool big = spoolSize_ + (1 << 20) > kClassicTiffLimit;
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path_.c_str(), big ? "w8" : "w", options.get()));
    auto fail = [&](const std::string& doing) -> CogError {
        return CogError("Cannot " + doing + " " + path_ + (messages.last.empty() ? "" : ": " + messages.last));
    };
    if (!tiff) throw fail("create");
    TIFF* t = tiff.get();

    const double scale[3] = {area_.pixelSize(), area_.pixelSize(), 0.0};
    // Ties raster point (0, 0) to the area's west and north edges, with square pixels of
    // pixelSize.
    const double tiepoint[6] = {0.0, 0.0, 0.0, area_.west(), area_.north(), 0.0};
    const long long width = static_cast<long long>(area_.tilesPerRow) * kTileSize;
    const long long height = static_cast<long long>(area_.tileRows) * kTileSize;

    // Every directory first, its tile arrays left for later.
    for (int level = 0; level <= overviews_; ++level) {
        // Rounded up like the tile counts: a width of 1280 at level 3 gives (1280 + 7) >> 3 = 160.
        const long long levelWidth = (width + (1ll << level) - 1) >> level;
        const long long levelHeight = (height + (1ll << level) - 1) >> level;
        // The picture of a level and its mask share their size and tiling.
        auto describeLevel = [&](std::uint32_t subfileType, int bitsPerSample, int samplesPerPixel) {
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, subfileType);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(levelWidth));
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(levelHeight));
            TIFFSetField(t, TIFFTAG_TILEWIDTH, kTileSize);
            TIFFSetField(t, TIFFTAG_TILELENGTH, kTileSize);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        };
        // Level 0 is the full image; every other level is marked as reduced.
        const std::uint32_t reduced = level == 0 ? 0 : FILETYPE_REDUCEDIMAGE;
        describeLevel(reduced, 8, 3);
        // Each JPEG tile is a whole stream of its own, its colour sampled as
        // the tag says.
        auto describeJpeg = [&](int horizontal, int vertical) {
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, horizontal, vertical);
            TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);
        };
        if (level == 0) {
            if (jpeg) {
                // High half horizontal, low half vertical: 0x21 gives 2 and 1.
                describeJpeg(sampling >> 4, sampling & 15);
            } else {
                TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
                TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
                TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            }
            TIFFSetField(t, TIFFTAG_GEOPIXELSCALE, 3, scale);
            TIFFSetField(t, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
            std::unique_ptr<GTIF, GeoKeysDeleter> keys(GTIFNew(t));
            if (!keys) throw fail("describe the map projection of");
            GTIFKeySet(keys.get(), GTModelTypeGeoKey, TYPE_SHORT, 1, ModelTypeProjected);
            GTIFKeySet(keys.get(), GTRasterTypeGeoKey, TYPE_SHORT, 1, RasterPixelIsArea);
            GTIFKeySet(keys.get(), ProjectedCSTypeGeoKey, TYPE_SHORT, 1, kPseudoMercator);
            GTIFWriteKeys(keys.get());
        } else {
            // Every overview tile comes from encode() with one fixed chroma, so one sampling
            // describes every overview level.
            describeJpeg(2, 2);
        }
        // Deferring the tile arrays lets every directory be written now, ahead of any tile data;
        // the 1 asks for a tiled image.
        if (!TIFFDeferStrileArrayWriting(t) || !TIFFWriteCheck(t, 1, "stitchr") || !TIFFWriteDirectory(t))
            throw fail("write the directories of");
        if (!mask_) continue;
        // The mask has the level's size and tiling but 1 bit and 1 sample per pixel, flagged as a
        // mask.
        describeLevel(reduced | FILETYPE_MASK, 1, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MASK);
        if (!TIFFDeferStrileArrayWriting(t) || !TIFFWriteCheck(t, 1, "stitchr") || !TIFFWriteDirectory(t))
            throw fail("write the directories of");
    }
    const int directories = mask_ ? 2 * (overviews_ + 1) : overviews_ + 1;
    // Forcing the still-empty tile arrays out now keeps them ahead of the tiles; each
    // TIFFWriteRawTile fills in its entry later.
    for (int directory = 0; directory < directories; ++directory)
        if (!TIFFSetDirectory(t, static_cast<tdir_t>(directory)) || !TIFFForceStrileArrayWriting(t))
            throw fail("write the tile arrays of");

    // Then the tiles, smallest level first, each level row by row.
    std::string buffer;
    for (int level = overviews_; level >= 0; --level) {
        if (!TIFFSetDirectory(t, static_cast<tdir_t>(imageDirectory(level)))) throw fail("reopen a level of");
        const std::vector<Stored>& tiles = stored_[level];
        for (std::size_t index = 0; index < tiles.size(); ++index) {
            // Copying a large level takes a while; Ctrl+C is not kept waiting.
            if (index % 1024 == 0) ThrowIfInterrupted();
            const Stored& stored = tiles[index];
            if (stored.offset >= 0) {
                buffer.resize(stored.size);
                if (::pread(spool_.fd(), buffer.data(), stored.size, static_cast<off_t>(stored.offset)) !=
                    static_cast<ssize_t>(stored.size))
                    throw CogError("Cannot read the spool file " + spool_.path() + ": " + std::strerror(errno));
            } else if (level == 0 && jpeg) {
                // fullLevelIsJpeg() made sure this entry exists whenever a tile is missing.
                buffer = blankJpegs_.at(sampling);
            } else {
                // After deflateFullLevel the full level has no missing tiles, so this is reached
                // only by an overview tile that never arrived.
                throw CogError("A tile of level " + std::to_string(level) + " is missing");
            }
            if (TIFFWriteRawTile(t, static_cast<std::uint32_t>(index), buffer.data(),
                                 static_cast<tmsize_t>(buffer.size())) < 0)
                throw fail("write the tiles of");
        }
        // Writes the filled-in tile array of this directory before switching to the next.
        if (!TIFFFlush(t)) throw fail("write the tile arrays of");
        if (!mask_) continue;

        // The level's mask after it, worked out a row of tiles at a time.
        if (!TIFFSetDirectory(t, static_cast<tdir_t>(imageDirectory(level) + 1))) throw fail("reopen a mask of");
        const long long levelWidth = (width + (1ll << level) - 1) >> level;
        const long long levelHeight = (height + (1ll << level) - 1) >> level;
        for (long long row = 0; row < tilesDown(level); ++row) {
            ThrowIfInterrupted();
            const std::vector<std::string> bits =
                mask_->tileRow(level, row, levelWidth, levelHeight, tilesAcross(level));
            for (std::size_t column = 0; column < bits.size(); ++column) {
                std::string compressed =
                    Deflate(reinterpret_cast<const std::uint8_t*>(bits[column].data()), bits[column].size());
                if (compressed.empty()) throw CogError("Cannot compress a mask tile of level " + std::to_string(level));
                const auto index =
                    static_cast<std::uint32_t>(row * tilesAcross(level) + static_cast<long long>(column));
                if (TIFFWriteRawTile(t, index, compressed.data(), static_cast<tmsize_t>(compressed.size())) < 0)
                    throw fail("write the mask of");
            }
        }
        if (!TIFFFlush(t)) throw fail("write the mask of");
    }
    // Released first so the pointer does not close the file a second time.
    TIFF* closing = tiff.release();
    XTIFFClose(closing);
    // An error libtiff reported during a call that still returned success, including the close,
    // fails the file here.
    if (!messages.last.empty()) throw CogError("Cannot write " + path_ + ": " + messages.last);
}

} // namespace tessaro
