/*
 * Writes test projects to disk: a folder of 256-pixel JPEG tiles, a project file of CRLF-separated
 * INI-style sections and, for some projects, an area shape. Positions move between map tile
 * indices and degrees through the Web Mercator tile formulas. FirstColumn and FirstRow turn a
 * corner into tile indices, and LongitudeAt and LatitudeAt turn fractional tile coordinates back
 * into degrees, so shapes are drawn in tile units relative to the project's first tile.
 * LShapedProject's Touches and Inside answer the same question with box arithmetic on the tile
 * grid alone.
 */
#include "MapFixtures.h"

#include "JpegTestFiles.h"
#include "ProjectPaths.h"
#include "Sandbox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tessaro::test {

namespace {

// Waves of a different pitch in every tile and grain in brightness, as on
// photographs of the ground, so that averages and JPEG errors are those of
// real pictures, not of flat colour.
std::string TexturedTile(int row, int column)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(256 * 256 * 3);
    // Seeding with row and column gives each tile its own grain; one linear congruential step per
    // pixel advances it.
    std::uint32_t noise = 12345u + static_cast<std::uint32_t>(row * 31 + column);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            noise = noise * 1664525u + 1013904223u;
            // The top four bits give grain 0..15. With the wave's ±60, channel values stay within
            // 40..235, so the cast to a byte never wraps.
            const double grain = static_cast<double>(noise >> 28);
            // The wave's pitch grows with column + 1 and row + 1, so each grid position gets its
            // own pattern.
            const double wave = 60 * std::sin(x * 0.05 * (column + 1) + y * 0.03 * (row + 1));
            for (int channel = 0; channel < 3; ++channel)
                rgb.push_back(static_cast<std::uint8_t>(100 + 30 * channel + wave + grain));
        }
    return EncodeJpeg(256, 256, rgb, 85, Chroma::Halved);
}

} // namespace

std::string MapProject::Write(const std::string& folder)
{
    const std::string tiles = folder + "/tiles/";
    std::filesystem::create_directories(tiles);
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            // This grid position gets no file, which leaves a gap among the tiles.
            if (r == 2 && c == 3) continue;
            const std::string path = TileFilePath(tiles, RowNumberOfRow(r), c);
            // Position (1, 2) is written as a grey JPEG from EncodeGreyJpeg instead of a textured
            // tile.
            WriteFileBytes(path, r == 1 && c == 2 ? EncodeGreyJpeg(256, 256, 90) : TexturedTile(r, c));
        }
    const std::string project = folder + "/area.tqp";
    // Max is the row number of the last row, and x and y give the grid's columns and rows. The
    // literal corner values equal kTop and kLeft.
    WriteFileBytes(project, "[Main]\r\nPicDirectory=" + tiles + "\r\nScale=" + std::to_string(kZoom) +
                                "\r\n[Area]\r\nToplatitude=48.86\r\nLeftLongitude=2.33\r\n[Pictures]\r\nMin=1000\r\n"
                                "Max=" +
                                std::to_string(RowNumberOfRow(kRows)) + "\r\nx=" + std::to_string(kColumns) +
                                "\r\ny=" + std::to_string(kRows) + "\r\n");
    return project;
}

long long MapProject::FirstColumn()
{
    // Example at zoom 15: (2.33 + 180) / 360 ≈ 0.506472, and 0.506472 × 32768 ≈ 16596.08, which
    // floors to column 16596.
    return static_cast<long long>(std::floor((kLeft + 180) / 360 * std::ldexp(1.0, kZoom)));
}

long long MapProject::FirstRow()
{
    // Web Mercator row: y = (1 - ln(tan φ + sec φ) / π) / 2 · 2^zoom, floored to the tile that
    // holds the corner.
    const double latitude = kTop * M_PI / 180;
    return static_cast<long long>(
        std::floor((1 - std::log(std::tan(latitude) + 1 / std::cos(latitude)) / M_PI) / 2 * std::ldexp(1.0, kZoom)));
}

namespace {

double LongitudeAt(double column, int zoom)
{
    // Inverse of FirstColumn's formula. A fractional column gives a point inside that tile; for
    // example, column 16596.5 at zoom 15 is the middle of tile 16596.
    return column / std::ldexp(1.0, zoom) * 360 - 180;
}

double LatitudeAt(double row, int zoom)
{
    // Inverse of FirstRow's formula, written with sinh. Rows grow southward, so a larger row gives
    // a smaller latitude.
    return std::atan(std::sinh(M_PI * (1 - 2 * row / std::ldexp(1.0, zoom)))) * 180 / M_PI;
}

} // namespace

void MapProject::WriteTriangleShape(const std::string& project)
{
    // u and v are tile offsets from the top left corner of the project's first tile, converted to
    // degrees.
    const auto at = [](double u, double v) {
        return GeoPoint{LongitudeAt(static_cast<double>(FirstColumn()) + u, kZoom),
                        LatitudeAt(static_cast<double>(FirstRow()) + v, kZoom)};
    };
    GeoPolygon triangle;
    // Its long edge crosses row 2 above column 5 and row 3 before column 3.
    triangle.outer = {at(0.4, 0.4), at(4.6, 0.4), at(0.4, 2.7)};
    AreaShape shape;
    shape.polygons.push_back(triangle);
    std::string error;
    // Throws with the writer's message, so test setup stops at the failing step.
    if (!WriteProjectShape(project, shape, error)) throw std::runtime_error("cannot write the shape: " + error);
}

namespace {

// The tile's square in tiles of the project's zoom from its top left corner.
LShapedProject::Box SquareOf(int zoom, long long column, long long row)
{
    // Example: at zoom 11 the size is 2 project tiles, so column 1040, row 704 gives the box 0..2
    // × 0..2.
    const double size = std::ldexp(1.0, LShapedProject::kZoom - zoom);
    const double left = static_cast<double>(column) * size - static_cast<double>(LShapedProject::kFirstColumn);
    const double top = static_cast<double>(row) * size - static_cast<double>(LShapedProject::kFirstRow);
    return {left, top, left + size, top + size};
}

} // namespace

std::string LShapedProject::Write(const std::string& folder)
{
    const std::string tiles = folder + "/tiles/";
    std::filesystem::create_directories(tiles);
    // One grey tile is encoded once and then written to all 256 positions.
    const std::string tile = EncodeGreyJpeg(256, 256, 150);
    for (int r = 1; r <= kSize; ++r)
        for (int c = 1; c <= kSize; ++c)
            WriteFileBytes(TileFilePath(tiles, RowNumberOfRow(r), c), tile);
    const std::string project = folder + "/area.tqp";
    char corner[96];
    // The corner sits 0.001 tile inside tile (kFirstColumn, kFirstRow) instead of on its border,
    // and nine decimals keep that offset in the text.
    std::snprintf(corner, sizeof corner, "Toplatitude=%.9f\r\nLeftLongitude=%.9f\r\n",
                  LatitudeAt(static_cast<double>(kFirstRow) + 0.001, kZoom),
                  LongitudeAt(static_cast<double>(kFirstColumn) + 0.001, kZoom));
    WriteFileBytes(project, "[Main]\r\nPicDirectory=" + tiles + "\r\nScale=" + std::to_string(kZoom) +
                                "\r\n[Area]\r\n" + corner +
                                "[Pictures]\r\nMin=1000\r\nMax=" + std::to_string(RowNumberOfRow(kSize)) +
                                "\r\nx=" + std::to_string(kSize) + "\r\ny=" + std::to_string(kSize) + "\r\n");
    std::string error;
    // Throws if the shape cannot be written into the project.
    if (!WriteProjectShape(project, Shape(), error)) throw std::runtime_error("cannot write the shape: " + error);
    return project;
}

AreaShape LShapedProject::Shape()
{
    const auto at = [](double u, double v) {
        return GeoPoint{LongitudeAt(static_cast<double>(kFirstColumn) + u, kZoom),
                        LatitudeAt(static_cast<double>(kFirstRow) + v, kZoom)};
    };
    const Box& a = kArms[0];
    const Box& b = kArms[1];
    GeoPolygon l;
    // Six corners: across the top of arm a, down its right side to the seam at 3.7, along to arm
    // b's right edge, down it, then left along b's bottom. The closing edge runs up x = 0.5, which
    // both arms share.
    l.outer = {at(a.left, a.top),  at(a.right, a.top),    at(a.right, a.bottom),
               at(b.right, b.top), at(b.right, b.bottom), at(b.left, b.bottom)};
    AreaShape shape;
    shape.polygons.push_back(l);
    return shape;
}

bool LShapedProject::Touches(int zoom, long long column, long long row)
{
    const Box square = SquareOf(zoom, column, row);
    // Strict overlap on both axes, so a square that meets an arm only along an edge or at a corner
    // does not count.
    return std::any_of(std::begin(kArms), std::end(kArms), [&](const Box& arm) {
        return square.left < arm.right && arm.left < square.right && square.top < arm.bottom && arm.top < square.bottom;
    });
}

bool LShapedProject::Inside(int zoom, long long column, long long row)
{
    const Box square = SquareOf(zoom, column, row);
    // The square must fit within a single arm, and an arm's edges count as inside.
    return std::any_of(std::begin(kArms), std::end(kArms), [&](const Box& arm) {
        return arm.left <= square.left && square.right <= arm.right && arm.top <= square.top &&
               square.bottom <= arm.bottom;
    });
}

} // namespace tessaro::test
