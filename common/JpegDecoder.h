#pragma once

#include <cstddef>
#include <cstdint>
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

// Decodes a JPEG file. Greyscale, CMYK and YCCK pictures are turned into
// colour. An empty, truncated or non-JPEG file throws JpegError naming the
// file; the decoder never ends the process. Safe to call from several threads
// at once.
BgrImage DecodeJpegFile(const std::string& path);

// Same for bytes in memory; `nameForErrors` is the name put into messages.
BgrImage DecodeJpegBuffer(const std::uint8_t* data, std::size_t size, const std::string& nameForErrors);

} // namespace tessaro
