// How fast stitchr writes a mosaic of real tiles, against what bounds it.
//
//   bench_mosaic [columns rows [repeats]]      (default 40 x 40, best of 5)
//
// Makes a picture folder of 256 x 256 JPEG tiles at quality 85, cut from the
// Earth picture of xplanet-images when it is installed, then times (best of
// five rounds that run each variant in turn, wall-clock seconds and the
// processor time of that run):
//   - decoding every tile alone, on one thread and on every core;
//   - writing the same bytes alone, one positioned write per tile row; with
//     decoding on every core this is the floor for stitching;
//   - WriteMosaicFile itself, through positioned writes and through a mapping,
//     on one thread and on every core;
//   - `vips arrayjoin` of the same tiles, when vips is on the PATH;
// and the peak memory of the writer for a grid of a quarter of the rows and
// of all of them, each run in a child process.
#include "BenchTiles.h"
#include "Conversions.h"
#include "JpegDecoder.h"
#include "MosaicGeometry.h"
#include "MosaicWriter.h"
#include "ProjectPaths.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tessaro;

namespace {

int gRepeats = 5;

double CpuSeconds()
{
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

// Best wall-clock time of a few runs (the machine may be shared), and the
// processor time of that run, which other load disturbs less.
struct Timing {
    double wall = 1e30;
    double cpu = 0;
};

struct Variant {
    const char* name;
    std::function<void()> run;
    Timing best;
};

// Runs every variant once per round, so that all of them meet the same load
// on a shared machine, and keeps the best run of each.
void MeasureRoundRobin(std::vector<Variant>& variants)
{
    for (int round = 0; round < gRepeats; ++round)
        for (Variant& variant : variants) {
            const double cpuBefore = CpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            variant.run();
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (wall < variant.best.wall) variant.best = {wall, CpuSeconds() - cpuBefore};
        }
}

template <typename Work> void ForEach(int count, unsigned threads, const Work& work)
{
    std::atomic<int> next{0};
    const auto drain = [&] {
        for (int j = next++; j < count; j = next++)
            work(j);
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(drain);
    drain();
    for (auto& helper : helpers)
        helper.join();
}

void DecodeAll(const std::string& folder, int columns, int rows, unsigned threads)
{
    ForEach(columns * rows, threads, [&](int j) {
        const BgrImage tile = DecodeJpegFile(TileFilePath(folder, RowNumberOfRow(j / columns + 1), j % columns + 1));
        if (tile.width != 256) std::abort();
    });
}

// Writing alone: the file reserved as stitchr does, then one positioned write
// of a ready tile row per row. Decoding on every core plus this is the floor
// for stitching.
void WriteOnly(int columns, int rows, const std::string& output)
{
    const MosaicGeometry geometry{columns, rows};
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(geometry.tileRowSize()), 0x5A);
    const int fd = ::open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::posix_fallocate(fd, 0, geometry.fileSize()) != 0) std::abort();
    const auto header = MosaicHeader(geometry);
    if (::pwrite(fd, header.data(), header.size(), 0) != 54) std::abort();
    for (int k = 1; k <= rows; ++k)
        if (::pwrite(fd, row.data(), row.size(), geometry.pixelRowOffset(k, 1, 1)) != static_cast<ssize_t>(row.size()))
            std::abort();
    ::close(fd);
}

void Stitch(const std::string& folder, int columns, int rows, const std::string& output, MosaicOutput way,
            unsigned threads)
{
    // No one listens: the events are dropped.
    CombineFeedback quiet;
    MosaicWriterOptions options;
    options.programFolder = BLANK_FOLDER;
    options.output = way;
    options.decodeThreads = threads;
    WriteMosaicFile(IntToStr(columns), IntToStr(rows), IntToStr(RowNumberOfRow(rows)), "1000", output, folder, quiet,
                    options);
}

// Peak resident memory of a child that stitches the first `rows` rows.
long PeakKilobytes(const std::string& folder, int columns, int rows, const std::string& output)
{
    const pid_t child = ::fork();
    if (child == 0) {
        Stitch(folder, columns, rows, output, MosaicOutput::PositionedWrites, 0);
        std::_Exit(0);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    const int columns = argc > 2 ? std::atoi(argv[1]) : 40;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 40;
    if (argc > 3) gRepeats = std::max(1, std::atoi(argv[3]));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string work = (std::filesystem::temp_directory_path() / "tessaro-bench-mosaic").string();
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work + "/tiles");
    const std::string folder = work + "/tiles/";
    const std::string output = work + "/mosaic.bmp";

    bench::MakeTiles(folder, columns, rows);
    const double megabytes = MosaicGeometry{columns, rows}.fileSize() / 1e6;
    std::printf("%d x %d tiles, %.1f MB of output, %u cores\n", columns, rows, megabytes, cores);

    DecodeAll(folder, columns, rows, cores); // warm the page cache
    const auto stitched = [&](std::function<void()> run) {
        return [run, &output] {
            run();
            std::filesystem::remove(output);
        };
    };
    std::vector<Variant> variants = {
        {"decode only, 1 thread", [&] { DecodeAll(folder, columns, rows, 1); }, {}},
        {"decode only, every core", [&] { DecodeAll(folder, columns, rows, cores); }, {}},
        {"write alone: reserve + row pwrites", stitched([&] { WriteOnly(columns, rows, output); }), {}},
        {"stitchr, positioned writes, every core",
         stitched([&] { Stitch(folder, columns, rows, output, MosaicOutput::PositionedWrites, 0); }),
         {}},
        {"stitchr, positioned writes, 1 thread",
         stitched([&] { Stitch(folder, columns, rows, output, MosaicOutput::PositionedWrites, 1); }),
         {}},
        {"stitchr, mapping, every core",
         stitched([&] { Stitch(folder, columns, rows, output, MosaicOutput::Mapping, 0); }),
         {}},
        {"stitchr, mapping, 1 thread",
         stitched([&] { Stitch(folder, columns, rows, output, MosaicOutput::Mapping, 1); }),
         {}},
    };
    const bool haveVips = std::system("command -v vips >/dev/null 2>&1") == 0;
    if (haveVips) {
        std::string command = "vips arrayjoin \"";
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                command += TileFilePath(folder, RowNumberOfRow(r + 1), c + 1) + " ";
        command += "\" " + work + "/vips.v --across " + std::to_string(columns);
        variants.push_back({"vips arrayjoin",
                            [command] {
                                if (std::system(command.c_str()) != 0) std::printf("vips failed\n");
                            },
                            {}});
    }
    MeasureRoundRobin(variants);

    const Timing decodeOne = variants[0].best;
    const double floor = variants[1].best.wall + variants[2].best.wall;
    const Timing writes = variants[3].best;
    for (const Variant& variant : variants) {
        const Timing t = variant.best;
        std::printf("%-40s %6.3f s (cpu %6.3f s) %7.1f MB/s  x%.2f decode alone on 1 core\n", variant.name, t.wall,
                    t.cpu, megabytes / t.wall, t.wall / decodeOne.wall);
    }
    std::printf("stitchr on every core takes %.2f times decoding on every core plus writing alone (%.3f s)\n",
                writes.wall / floor, floor);
    if (haveVips) {
        const Timing vips = variants.back().best;
        std::printf("stitchr is %.1f times faster than vips arrayjoin (%.1f times in processor time)\n",
                    vips.wall / writes.wall, vips.cpu / writes.cpu);
    } else {
        std::printf("(vips not installed: apt-get install libvips-tools to compare)\n");
    }

    const int quarter = std::max(1, rows / 4);
    std::printf("peak memory: %d rows %ld KiB, %d rows %ld KiB\n", quarter,
                PeakKilobytes(folder, columns, quarter, output), rows, PeakKilobytes(folder, columns, rows, output));
    std::filesystem::remove_all(work);
    return 0;
}
