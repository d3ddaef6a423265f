#pragma once

#include "TileSize.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro {

// A decoded picture: rows from top to bottom, 3 bytes a pixel in bitmap
// order (blue, green, red), no padding between rows.
struct BgrImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * 3; }
    const std::uint8_t* row(int y) const { return pixels.data() + rowBytes() * y; }
};

// A file that cannot be read or decoded. what() names the file.
class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest picture a decode accepts. The header is checked before a byte
// of pixel memory is taken, so a hostile file of a few bytes cannot make the
// decoder take gigabytes or minutes; a file is read only up to its limit, so
// a huge file (or a link to one) cannot either.
struct JpegLimits {
    unsigned maxWidth;
    unsigned maxHeight;
    std::size_t maxFileBytes = std::numeric_limits<std::size_t>::max();
};

// Tiles are 256 x 256; four times that on each side leaves room for services
// that send larger tiles, and nothing for decompression bombs (at most 3 MB of
// pixels). No tile file is larger than the downloader ever stores.
inline constexpr JpegLimits kTileLimits{1024, 1024, kMaxTileFileBytes};

// libjpeg-turbo decodes straight to 1/2, 1/4 or 1/8 of the size, several
// times faster than decoding whole and shrinking: the picture is
// ceil(width / denominator) x ceil(height / denominator). The limits apply to
// the file's own size.
enum class JpegScale { Whole = 1, Half = 2, Quarter = 4, Eighth = 8 };

// Reads a picture file whole, up to `limits.maxFileBytes`; an unreadable or
// larger file throws JpegError naming it, as the decoders' own errors do.
std::string ReadPictureFile(const std::string& path, const JpegLimits& limits);

// Decodes a JPEG file. Greyscale, CMYK and YCCK pictures are turned into
// colour. An empty, truncated or non-JPEG file, one larger than `limits`
// allows, or one whose header claims more than `limits`, throws JpegError
// naming the file; the decoder never ends
// the process. Safe to call from several threads at once.
BgrImage DecodeJpegFile(const std::string& path, const JpegLimits& limits = kTileLimits,
                        JpegScale scale = JpegScale::Whole);

// Same for bytes in memory; `nameForErrors` is the name put into messages.
BgrImage DecodeJpegBuffer(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                          const JpegLimits& limits = kTileLimits, JpegScale scale = JpegScale::Whole);

// How a colour JPEG is coded, when it is coded the one way a TIFF's JPEG
// tiles may hold it: sequential, 8 bits, Huffman, three components in YCbCr,
// both colour components at one sample per block. `horizontal` and
// `vertical` are the luma's sampling factors (2, 2 for colour halved both
// ways), what a TIFF's YCbCrSubsampling tag says.
struct JpegYCbCrLayout {
    int width = 0;
    int height = 0;
    int horizontal = 0;
    int vertical = 0;
};

// Reads the headers only (no pixel is decoded): the layout, or nothing for
// a stream coded any other way or whose headers cannot be read. Safe to call
// from several threads at once.
std::optional<JpegYCbCrLayout> ReadJpegYCbCrLayout(const std::uint8_t* data, std::size_t size);

} // namespace tessaro
