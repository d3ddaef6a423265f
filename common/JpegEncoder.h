#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaro {

// How the samples handed to EncodeJpeg are laid out.
enum class JpegColour {
    Rgb,       // 3 bytes a pixel: red, green, blue
    Bgr,       // 3 bytes a pixel: blue, green, red, as the decoder gives them
    Grey,      // 1 byte a pixel
    AdobeCmyk, // 4 bytes a pixel, inverted CMYK as Adobe writes it
};

// Whether the colour channels keep the full resolution or are halved, as
// imagery services send them (smaller and faster to decode); some halve it
// across only.
enum class JpegChroma { Full, Halved, HalvedAcross };

// Encodes a baseline JPEG in memory. `samples` holds width * height pixels,
// rows from the top. Throws std::runtime_error (or std::invalid_argument for
// a wrong number of samples); libjpeg never ends the process.
std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& samples, JpegColour colour, int quality,
                       JpegChroma chroma);

} // namespace tessaro
