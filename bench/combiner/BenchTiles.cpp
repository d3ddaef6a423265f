/*
 * Builds benchmark input on disk: a source picture (a decoded JPEG if present, otherwise seeded
 * noise), 256 x 256 windows of it encoded as JPEG tiles named by row number and column, and a
 * project file that points at them. WriteProject only describes the grid, so its columns and rows
 * must match those given to MakeTiles.
 */
#include "BenchTiles.h"

#include "JpegDecoder.h"
#include "JpegTestFiles.h"
#include "ProjectPaths.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace tessaro::bench {

namespace {

// The source picture, rows from the top in BGR order.
BgrImage SourcePicture()
{
    const char* earth = "/usr/share/xplanet/images/earth.jpg";
    if (std::filesystem::exists(earth)) return DecodeJpegFile(earth, JpegLimits{16384, 8192});
    std::printf("(no %s: tiles are made of noise)\n", earth);
    BgrImage noise;
    noise.width = 2048;
    noise.height = 1024;
    noise.pixels.resize(noise.rowBytes() * noise.height);
    // Fixed seed, so the noise tiles come out identical on every run.
    std::mt19937 random(7);
    for (auto& byte : noise.pixels)
        byte = static_cast<std::uint8_t>(random());
    return noise;
}

} // namespace

void MakeTiles(const std::string& folder, int columns, int rows)
{
    const BgrImage source = SourcePicture();
    std::vector<std::uint8_t> rgb(256 * 256 * 3);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Windows spread over the picture, so the tiles differ like real ones.
            const int left = (c * 211 + r * 97) % (source.width - 256);
            // The modulo keeps each window inside the picture, so the source must exceed 256 in
            // both sides; on 2048 x 1024 noise, c=1, r=0 gives left 211 % 1792 = 211 and top 53 %
            // 768 = 53.
            const int top = (r * 131 + c * 53) % (source.height - 256);
            // Reading channel 2 - channel reverses the source's BGR order into the RGB order
            // handed to the encoder.
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    for (int channel = 0; channel < 3; ++channel)
                        rgb[(y * 256 + x) * 3 + channel] = source.row(top + y)[(left + x) * 3 + 2 - channel];
            // Rows and columns are numbered from 1 in file names, with rows mapped through
            // RowNumberOfRow as the project's Max expects.
            std::ofstream(TileFilePath(folder, RowNumberOfRow(r + 1), c + 1), std::ios::binary)
                << tessaro::test::EncodeJpeg(256, 256, rgb, 85);
        }
}

void WriteProject(const std::string& path, const std::string& pictureFolder, int columns, int rows)
{
    // Max is the last row's number, matching the names MakeTiles writes; lines end in CRLF.
    std::ofstream(path, std::ios::binary) << "[Main]\r\nPicDirectory=" << pictureFolder
                                          << "\r\nScale=13\r\n[Area]\r\nToplatitude=40.0\r\nLeftLongitude=-75.0\r\n"
                                             "[Pictures]\r\nMin=1000\r\nMax="
                                          << RowNumberOfRow(rows) << "\r\nx=" << columns << "\r\ny=" << rows << "\r\n";
}

} // namespace tessaro::bench
