// Any bytes as a tile: decoding either gives a picture within the tile limits
// or throws JpegError; it never crashes, never takes more than the limits
// allow, and never ends the process.
#include "JpegDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const tessaro::BgrImage image = tessaro::DecodeJpegBuffer(data, size, "fuzz.jpeg");
        if (image.width <= 0 || image.height <= 0 || image.width > 1024 || image.height > 1024 ||
            image.pixels.size() != image.rowBytes() * static_cast<std::size_t>(image.height)) {
            std::fprintf(stderr, "fuzz_jpeg: %d x %d picture with %zu bytes\n", image.width, image.height,
                         image.pixels.size());
            std::abort();
        }
    } catch (const tessaro::JpegError&) {
    }
    return 0;
}
