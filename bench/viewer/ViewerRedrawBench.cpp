// Times one redraw of a 1900 x 1000 view: (8 + 1) x (4 + 1) = 45 cells over
// real JPEG tiles. "cold" starts with an empty tile cache, "warm" redraws
// over tiles already seen; both are compared with decoding the 45 tiles alone.
//
// The tiles are cut from the xplanet earth picture when it is installed (a
// satellite-like picture), with some noise added so that they carry as much
// detail as real imagery tiles; otherwise from a noisy pattern.

#include "JpegDecoder.h"
#include "JpegTestFiles.h"
#include "ProjectPaths.h"
#include "TileGridPainter.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kViewWidth = 1900;
constexpr int kViewHeight = 1000;
constexpr int kCols = 9; // (1900 + 256) div 256 + 1
constexpr int kRows = 5; // (1000 + 256) div 256 + 1
// Number of runs; each of the four timings reports its median and its best over these.
constexpr int kRuns = 40;

using Clock = std::chrono::steady_clock;

// Writes the 9 x 5 tiles into `folder` (ending in "/"); returns their total size.
std::size_t makeTiles(const std::string& folder)
{
    tessaro::BgrImage source;
    const char* earth = "/usr/share/xplanet/images/earth.jpg";
    try {
        // If the picture is missing or can't be decoded within the limits, a 2048 x 1024 pattern
        // stands in, with each byte derived from its index.
        source = tessaro::DecodeJpegFile(earth, tessaro::JpegLimits{16384, 8192});
    } catch (const std::exception&) {
        source.width = 2048;
        source.height = 1024;
        source.pixels.resize(source.rowBytes() * source.height);
        for (std::size_t i = 0; i < source.pixels.size(); ++i)
            source.pixels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
    }
    // The fixed seed makes the noise, and so the tile bytes, the same on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-14, 14);
    std::size_t total = 0;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
            // Columns step 224 pixels and wrap modulo width - 255. At width 2048, column 9 starts
            // at 1792 % 1793 = 1792, so its 256 pixels end at 2047. The max(1, …) guards a source
            // narrower than 256, and the min on the reads then repeats the last column or row.
            const int left = ((c - 1) * 224) % std::max(1, source.width - 255);
            const int top = ((r - 1) * 192) % std::max(1, source.height - 255);
            std::vector<unsigned char> rgb;
            rgb.reserve(256 * 256 * 3);
            for (int y = 0; y < 256; ++y) {
                const std::uint8_t* row = source.row(std::min(top + y, source.height - 1));
                for (int x = 0; x < 256; ++x) {
                    const std::uint8_t* pixel = row + 3 * std::min(left + x, source.width - 1);
                    // The source is BGR, so walking channels 2 to 0 writes RGB for the encoder.
                    for (int channel = 2; channel >= 0; --channel)
                        rgb.push_back(static_cast<unsigned char>(std::clamp(pixel[channel] + noise(random), 0, 255)));
                }
            }
            // The way imagery services encode: quality 85, colour resolution halved.
            const std::string bytes = tessaro::test::EncodeJpeg(256, 256, rgb, 85, tessaro::test::Chroma::Halved);
            total += bytes.size();
            // Named through TileFilePath and RowNumberOfRow, the same way main lists the paths the
            // painter is given.
            std::ofstream(tessaro::TileFilePath(folder, tessaro::RowNumberOfRow(r), c), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    return total;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median;
    double best;
};

// The median is the upper middle for an even count (index 20 of 40) and best is the shortest. The
// vector must not be empty, which kRuns = 40 ensures.
Figures summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return Figures{times[times.size() / 2], times.front()};
}

} // namespace

int main()
{
    // The process id keeps simultaneous runs in separate folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("tessaro-viewer-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "program");
    std::filesystem::create_directories(root / "project");
    // A trailing "/" is kept because makeTiles says its folder ends in one.
    const std::string programFolder = (root / "program").string() + "/";
    const std::string picFolder = (root / "project").string() + "/";
    const std::size_t bytes = makeTiles(picFolder);

    std::vector<std::string> paths;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c)
            paths.push_back(tessaro::TileFilePath(picFolder, tessaro::RowNumberOfRow(r), c));

    QImage view(kViewWidth, kViewHeight, QImage::Format_BGR888);
    view.fill(Qt::white);
    // (1900 + 256) / 256 = 8 and (1000 + 256) / 256 = 4. The printout reports 9 x 5 = 45 cells,
    // matching kCols x kRows.
    const int cols = (kViewWidth + 256) / 256;
    const int rows = (kViewHeight + 256) / 256;

    // Warm the page cache and the allocator once.
    for (const std::string& path : paths)
        tessaro::DecodeJpegFile(path);

    std::vector<double> decode, cold, warm, warmPanned;
    std::size_t warmDecodes = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        for (const std::string& path : paths) {
            const tessaro::BgrImage picture = tessaro::DecodeJpegFile(path);
            // A tile that isn't 256 wide ends the bench with 1, leaving the temporary folder in
            // place.
            if (picture.width != 256) return 1;
        }
        decode.push_back(millisecondsSince(start));

        // A new painter each run, so its cache starts empty and the first paint is the cold one.
        tessaro::TileGridPainter painter(programFolder);
        start = Clock::now();
        painter.PaintTileGrid(view, cols, rows, 256, 0, 0, 1, 1, picFolder);
        cold.push_back(millisecondsSince(start));

        // Decodes are counted from here over the warm and panned paints. The panned one uses a
        // -100, -37 offset and one column and one row fewer.
        const std::size_t decodesBefore = painter.cache().decodes();
        start = Clock::now();
        painter.PaintTileGrid(view, cols, rows, 256, 0, 0, 1, 1, picFolder);
        warm.push_back(millisecondsSince(start));

        start = Clock::now();
        painter.PaintTileGrid(view, cols - 1, rows - 1, 256, -100, -37, 2, 2, picFolder);
        warmPanned.push_back(millisecondsSince(start));
        warmDecodes += painter.cache().decodes() - decodesBefore;
    }

    const Figures d = summarise(decode), c = summarise(cold), w = summarise(warm), p = summarise(warmPanned);
    std::printf("view %d x %d, %d x %d = %d cells, %zu tile bytes (%.1f KB a tile), %d runs\n", kViewWidth, kViewHeight,
                cols + 1, rows + 1, (cols + 1) * (rows + 1), bytes, bytes / 1024.0 / paths.size(), kRuns);
    std::printf("decode 45 tiles alone : median %7.3f ms  best %7.3f ms\n", d.median, d.best);
    std::printf("redraw, cold cache    : median %7.3f ms  best %7.3f ms  ratio to decode %.2f (best %.2f)\n", c.median,
                c.best, c.median / d.median, c.best / d.best);
    std::printf("redraw, warm cache    : median %7.3f ms  best %7.3f ms\n", w.median, w.best);
    std::printf("redraw, warm, panned  : median %7.3f ms  best %7.3f ms  (decodes while warm: %zu)\n", p.median, p.best,
                warmDecodes);

    // Removes the tiles and folders made above.
    std::filesystem::remove_all(root);
    return 0;
}
