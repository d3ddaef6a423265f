/*
 * Builds and checks mosaic test data: tiles of four solid quadrant colours computed from their
 * grid position, and a 256 × 256 blank bitmap whose rows all differ. A pixel check recomputes
 * every expected colour from QuadrantColour and BlankColour, so a misplaced, flipped or shifted
 * tile shows up. Field16 and Field32 read little-endian header fields. CombineRecorder captures a
 * combine's feedback events and log lines; its accessors flush the feedback first, so reads must
 * go through them to see everything reported.
 */
#include "MosaicFixtures.h"

#include "JpegTestFiles.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaro::test {

Rgb QuadrantColour(int row, int column, int quadrant)
{
    // The modulo keeps each channel in 0..255. Example: row 1, column 2, quadrant 3 gives (90,
    // 157, 232).
    return {(37 * row + 11 * quadrant + 20) % 256, (53 * column + 7 * quadrant + 30) % 256,
            (60 * quadrant + 13 * row + 17 * column + 5) % 256};
}

void WriteTiles(const std::string& folder, const TileGrid& grid)
{
    for (int row = 0; row < grid.rows; ++row)
        for (int column = 0; column < grid.columns; ++column) {
            if (grid.missing.count({row, column})) continue;
            // Quadrant edges fall on 8-pixel block edges, so each block is
            // solid and decodes within 1 of its colour.
            std::vector<std::uint8_t> rgb;
            rgb.reserve(256 * 256 * 3);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) {
                    const Rgb colour = QuadrantColour(row, column, (y >= 128 ? 2 : 0) + (x >= 128 ? 1 : 0));
                    for (int channel : colour)
                        rgb.push_back(static_cast<std::uint8_t>(channel));
                }
            // Row 2, column 0 becomes "1200-1.jpeg".
            WriteFileBytes(folder + "/" + std::to_string(1000 + 100 * row) + "-" + std::to_string(column + 1) + ".jpeg",
                           EncodeJpeg(256, 256, rgb));
        }
}

Rgb BlankColour(int storedRow)
{
    // storedRow runs from 1 to 256: 1 gives (77, 255, 0) and 256 gives (77, 0, 255).
    return {77, 256 - storedRow, storedRow - 1};
}

std::string MakeBlankBitmap()
{
    // A 14-byte file header plus a 40-byte info header, zero-filled so that compression and the
    // remaining fields read as 0.
    std::string bytes(54, '\0');
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b)
            bytes[at + b] = static_cast<char>(value >> (8 * b));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // The file size is the header plus 256 × 256 × 3 pixel bytes. Each 768-byte row is already a
    // multiple of 4, so no padding is needed.
    put32(2, 54 + 196608);
    put32(10, 54);
    put32(14, 40);
    put32(18, 256);
    // A positive height makes the bitmap bottom-up, so the loop index i below is the stored row
    // number that BlankColour takes.
    put32(22, 256);
    bytes[26] = 1;
    bytes[28] = 24;
    for (int i = 1; i <= 256; ++i) {
        const Rgb colour = BlankColour(i);
        for (int x = 0; x < 256; ++x) {
            bytes.push_back(static_cast<char>(colour[2])); // blue
            bytes.push_back(static_cast<char>(colour[1])); // green
            bytes.push_back(static_cast<char>(colour[0])); // red
        }
    }
    return bytes;
}

std::uint32_t Field32(const std::string& bytes, std::size_t offset)
{
    // Built from two Field16 reads; bytes.at throws std::out_of_range past the end instead of
    // reading beyond it.
    return Field16(bytes, offset) | static_cast<std::uint32_t>(Field16(bytes, offset + 2)) << 16;
}

std::uint16_t Field16(const std::string& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                      static_cast<unsigned char>(bytes.at(offset + 1)) << 8);
}

void ExpectMosaicPixels(const std::string& bytes, const TileGrid& grid, int firstRow, int rowCount)
{
    const std::size_t width = 256 * static_cast<std::size_t>(grid.columns);
    const std::size_t height = 256 * static_cast<std::size_t>(rowCount);
    // On a size mismatch, ASSERT returns from this void function, so the loop never indexes past
    // the data. Rows need no padding because 768 × columns is a multiple of 4.
    ASSERT_EQ(bytes.size(), 54 + width * height * 3);
    for (std::size_t stored = 0; stored < height; ++stored) {
        const std::size_t top = height - 1 - stored; // bitmaps store the bottom row first
        // Example with rowCount 2: stored row 0 has top 511, which is grid row firstRow + 1 with
        // inTileY 255.
        const int row = firstRow + static_cast<int>(top / 256);
        const int inTileY = static_cast<int>(top % 256);
        for (std::size_t x = 0; x < width; ++x) {
            const int column = static_cast<int>(x / 256);
            const int inTileX = static_cast<int>(x % 256);
            const unsigned char* pixel =
                reinterpret_cast<const unsigned char*>(bytes.data()) + 54 + (stored * width + x) * 3;
            const Rgb actual = {pixel[2], pixel[1], pixel[0]};
            const bool missing = grid.missing.count({row, column}) > 0;
            // A blank tile's row inTileY is expected to be the blank's stored row 256 - inTileY,
            // so the top row (0) is stored row 256.
            const Rgb expected = missing ? BlankColour(256 - inTileY)
                                         : QuadrantColour(row, column, (inTileY >= 128 ? 2 : 0) + (inTileX >= 128));
            // Blank pixels must match exactly, while JPEG tiles may be off by 1.
            const int tolerance = missing ? 0 : 1;
            for (int channel = 0; channel < 3; ++channel)
                if (std::abs(actual[channel] - expected[channel]) > tolerance) {
                    ADD_FAILURE() << "pixel x=" << x << " y=" << top << " (grid row " << row << ", column " << column
                                  << (missing ? ", blank" : "") << "): got " << actual[0] << "," << actual[1] << ","
                                  << actual[2] << " expected " << expected[0] << "," << expected[1] << ","
                                  << expected[2];
                    // Stops at the first wrong pixel, so one fault adds a single failure rather
                    // than one per pixel.
                    return;
                }
        }
    }
}

CombineRecorder::CombineRecorder()
    : feedback([this](CombineEvent event) {
          if (onEvent) onEvent(event);
          // Lines are copied out of the event before it is moved, because batch points into it.
          if (const auto* batch = std::get_if<CombineLogLines>(&event)) {
              batches_.push_back(batch->lines);
              lines_.insert(lines_.end(), batch->lines.begin(), batch->lines.end());
          }
          events_.push_back(std::move(event));
      })
{
}

std::vector<std::string>& CombineRecorder::lines()
{
    // Events still held by the feedback reach the vectors only through flush. The reference
    // returned is the live record.
    feedback.flush();
    return lines_;
}

std::vector<std::vector<std::string>>& CombineRecorder::batches()
{
    feedback.flush();
    return batches_;
}

std::vector<CombineEvent>& CombineRecorder::events()
{
    feedback.flush();
    return events_;
}

void ExpectStartLines(const std::vector<std::string>& lines)
{
    ASSERT_GE(lines.size(), 3u);
    // rfind at position 0 tests for the prefix, and the next check requires text after it.
    EXPECT_EQ(lines[0].rfind("Begin Image combine as ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("Begin Image combine as ").size());
    EXPECT_EQ(lines[1], std::string(61, '-'));
    EXPECT_EQ(lines[2], "");
}

} // namespace tessaro::test
