#pragma once

#include "JpegDecoder.h"
#include "TileFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaro {

// Decodes a tile by its content: JPEG, PNG or WebP, within the same `limits`
// for each (the picture's size is read from its header before a byte of
// pixel memory is taken, so no decompression bomb gets through). Anything
// else is handed to the JPEG decoder, whose message says what is wrong.
// Transparent pixels are laid over white. `scale` shrinks a PNG or WebP by
// averaging blocks of pixels, to the size a JPEG's scaled decoding gives:
// ceil(width / denominator) x ceil(height / denominator). Throws JpegError
// naming the file. Safe to call from several threads at once.
BgrImage DecodeTileBuffer(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors,
                          const JpegLimits& limits = kTileLimits, JpegScale scale = JpegScale::Whole);

// Same for a file, read up to its limit.
BgrImage DecodeTileFile(const std::string& path, const JpegLimits& limits = kTileLimits,
                        JpegScale scale = JpegScale::Whole);

} // namespace tessaro
