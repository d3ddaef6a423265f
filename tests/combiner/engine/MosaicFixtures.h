#pragma once

#include "CombineFeedback.h"

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaro::test {

// A tile grid on disk whose every tile is split into four solid quadrants of
// colours unique to the tile, so that a mosaic shows where each tile went and
// which way up. Rows and columns are 0-based here; row r has the row number
// 1000 + 100 r, column c the column index c + 1.
struct TileGrid {
    int columns = 0;
    int rows = 0;
    std::set<std::pair<int, int>> missing; // (row, column) without a file
};

using Rgb = std::array<int, 3>;

// Quadrant q: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
Rgb QuadrantColour(int row, int column, int quadrant);

// Writes the grid's tiles "<row number>-<column index>.jpeg" into `folder`.
void WriteTiles(const std::string& folder, const TileGrid& grid);

// A blank tile whose stored rows (bottom-up) differ from each other: stored
// row i (1-based) is blue i - 1, green 256 - i, red 77.
std::string MakeBlankBitmap();
Rgb BlankColour(int storedRow);

// Checks every pixel of a mosaic that holds grid rows firstRow ... firstRow +
// rowCount - 1 (top to bottom), against colours worked out from the grid
// alone: a tile's quadrant colours within 1 (JPEG rounding), or the blank
// tile's exact rows where a tile is missing. Adds a test failure for the
// first wrong pixel.
void ExpectMosaicPixels(const std::string& bytes, const TileGrid& grid, int firstRow, int rowCount);

// Little-endian fields of a file's bytes.
std::uint32_t Field32(const std::string& bytes, std::size_t offset);
std::uint16_t Field16(const std::string& bytes, std::size_t offset);

// Records what a combine reports through its feedback: every event in
// order, and the log lines both one by one and in the batches they were
// handed over in. `onEvent` (optional) sees each event as it comes, on the
// thread that writes.
class CombineRecorder {
public:
    CombineRecorder();

    // Flushes what the feedback holds, then gives the record.
    std::vector<std::string>& lines();
    std::vector<std::vector<std::string>>& batches();
    std::vector<CombineEvent>& events();

    std::function<void(const CombineEvent&)> onEvent;

private:
    std::vector<std::string> lines_;
    std::vector<std::vector<std::string>> batches_;
    std::vector<CombineEvent> events_;

public:
    // After the record it fills.
    CombineFeedback feedback;
};

// The three lines every mosaic file begins its log with; the first carries
// the date, so only its start is compared.
void ExpectStartLines(const std::vector<std::string>& lines);

} // namespace tessaro::test
