// How fast stitchr writes its map files, against a bare floor and GDAL's own
// way from the same tiles.
//
//   bench_map_files [side [memory-side]]     (default 100 x 100 and 245 x 245)
//
// Makes a project of side x side tiles (256 x 256 JPEGs of quality 85, 64
// different textures) at zoom 17, then times, each once, wall-clock:
//   - the floor: reading every tile file and writing the same bytes, into one
//     file (GeoTIFF) or as one SQLite transaction of prepared inserts
//     (MBTiles, GeoPackage);
//   - `stitchr P.tqp OUT` for .tif, .mbtiles and .gpkg: the whole pyramid;
//   - GDAL's path: gdalbuildvrt of the tiles with world files, then
//     gdal_translate -of COG (DEFLATE, JPEG overviews, every core), and
//     gdal_translate -of MBTiles followed by gdaladdo -r average;
// and stitchr's peak memory (its maximum resident set) for the MBTiles of the
// project and of a memory-side x memory-side project.
#include "JpegTestFiles.h"
#include "ProjectPaths.h"

#include <sqlite3.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tessaro;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kZoom = 17;
constexpr long long kFirstColumn = 38000; // somewhere in North America
constexpr long long kFirstRow = 49000;

struct Run {
    double seconds = 0;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs a program to its end with its output thrown away; its time and peak
// memory.
Run RunChild(const std::vector<std::string>& command)
{
    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string Texture(int seed)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(256 * 256 * 3);
    std::uint32_t noise = 777u + static_cast<std::uint32_t>(seed);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const double wave = 60 * std::sin(x * 0.03 * (seed % 7 + 1) + y * 0.02 * (seed % 5 + 1));
            for (int channel = 0; channel < 3; ++channel)
                rgb.push_back(static_cast<std::uint8_t>(90 + 30 * channel + wave + (noise >> 27)));
        }
    return test::EncodeJpeg(256, 256, rgb, 85, test::Chroma::Halved);
}

double TileEdge()
{
    return 2 * 20037508.342789244 / std::ldexp(1.0, kZoom);
}

// A project of side x side tiles with world files for GDAL; its path.
std::string MakeProject(const std::string& folder, int side)
{
    const std::string tiles = folder + "/tiles/";
    std::filesystem::create_directories(tiles);
    std::vector<std::string> textures;
    for (int i = 0; i < 64; ++i)
        textures.push_back(Texture(i));
    std::ofstream list(folder + "/tiles.txt");
    const double pixel = TileEdge() / 256;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const std::string path = TileFilePath(tiles, RowNumberOfRow(r + 1), c + 1);
            std::ofstream(path, std::ios::binary) << textures[(r * 7 + c) % 64];
            const double left = -20037508.342789244 + (kFirstColumn + c) * TileEdge();
            const double top = 20037508.342789244 - (kFirstRow + r) * TileEdge();
            std::ofstream(path.substr(0, path.size() - 5) + ".wld") << pixel << "\n0\n0\n"
                                                                    << -pixel << "\n"
                                                                    << std::to_string(left + pixel / 2) << "\n"
                                                                    << std::to_string(top - pixel / 2) << "\n";
            list << path << "\n";
        }
    // The corner of the first tile, a little inside it.
    const double pi = std::acos(-1.0);
    const double longitude = (kFirstColumn + 0.5) / std::ldexp(1.0, kZoom) * 360 - 180;
    const double latitude = std::atan(std::sinh(pi * (1 - 2 * (kFirstRow + 0.5) / std::ldexp(1.0, kZoom)))) * 180 / pi;
    const std::string project = folder + "/bench.tqp";
    char corner[128];
    std::snprintf(corner, sizeof corner, "Toplatitude=%.10f\r\nLeftLongitude=%.10f\r\n", latitude, longitude);
    std::ofstream(project) << "[Main]\r\nPicDirectory=" << tiles << "\r\nScale=" << kZoom << "\r\n[Area]\r\n"
                           << corner << "[Pictures]\r\nMin=1000\r\nMax=" << RowNumberOfRow(side) << "\r\nx=" << side
                           << "\r\ny=" << side << "\r\n";
    return project;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reading the tiles and writing their bytes into one file.
double FileFloor(const std::string& folder, int side)
{
    const auto start = Clock::now();
    {
        std::ofstream out(folder + "/floor.bin", std::ios::binary);
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c)
                out << ReadFile(TileFilePath(folder + "/tiles/", RowNumberOfRow(r + 1), c + 1));
    }
    std::filesystem::remove(folder + "/floor.bin");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reading the tiles and inserting their bytes in one SQLite transaction of
// prepared inserts.
double SqliteFloor(const std::string& folder, int side)
{
    const std::string path = folder + "/floor.sqlite";
    const auto start = Clock::now();
    sqlite3* database = nullptr;
    sqlite3_open(path.c_str(), &database);
    sqlite3_exec(database,
                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE tiles (zoom_level INTEGER, "
                 "tile_column INTEGER, tile_row INTEGER, tile_data BLOB); CREATE UNIQUE INDEX tile_index ON tiles "
                 "(zoom_level, tile_column, tile_row); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO tiles VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const std::string bytes = ReadFile(TileFilePath(folder + "/tiles/", RowNumberOfRow(r + 1), c + 1));
            sqlite3_bind_int(insert, 1, kZoom);
            sqlite3_bind_int64(insert, 2, kFirstColumn + c);
            sqlite3_bind_int64(insert, 3, (1ll << kZoom) - 1 - (kFirstRow + r));
            sqlite3_bind_blob(insert, 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    sqlite3_finalize(insert);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(database);
    std::filesystem::remove(path);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void Row(const char* what, double seconds, double floor, double peer, long kilobytes)
{
    std::printf("%-34s %8.2f s", what, seconds);
    if (floor > 0) std::printf("  %6.2f x floor", seconds / floor);
    if (peer > 0) std::printf("  GDAL %6.2f x slower", peer / seconds);
    if (kilobytes > 0) std::printf("  peak %6.1f MB", kilobytes / 1024.0);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    const int side = argc > 1 ? std::atoi(argv[1]) : 100;
    const int memorySide = argc > 2 ? std::atoi(argv[2]) : 245;
    const std::string stitchr = std::string(STITCHR_PATH);
    const std::string folder = std::filesystem::temp_directory_path().string() + "/bench_map_files";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string project = MakeProject(folder, side);
    std::printf("%d x %d = %d tiles at zoom %d\n", side, side, side * side, kZoom);

    const double fileFloor = FileFloor(folder, side);
    const double sqliteFloor = SqliteFloor(folder, side);
    Row("floor: tiles into one file", fileFloor, 0, 0, 0);
    Row("floor: tiles into one SQLite txn", sqliteFloor, 0, 0, 0);

    const Run vrt = RunChild({"gdalbuildvrt", "-q", "-input_file_list", folder + "/tiles.txt", folder + "/all.vrt"});
    const Run gdalCog =
        RunChild({"gdal_translate", "-q", "-of", "COG", "-a_srs", "EPSG:3857", "-co", "COMPRESS=DEFLATE", "-co",
                  "OVERVIEW_COMPRESS=JPEG", "-co", "NUM_THREADS=ALL_CPUS", folder + "/all.vrt", folder + "/gdal.tif"});
    const Run gdalMbtiles = RunChild({"gdal_translate", "-q", "-of", "MBTiles", "-a_srs", "EPSG:3857", "-co",
                                      "TILE_FORMAT=JPEG", folder + "/all.vrt", folder + "/gdal.mbtiles"});
    const Run gdalOverviews = RunChild({"gdaladdo", "-q", "-r", "average", folder + "/gdal.mbtiles"});
    if (vrt.status || gdalCog.status || gdalMbtiles.status || gdalOverviews.status)
        std::printf("GDAL failed: %d %d %d %d\n", vrt.status, gdalCog.status, gdalMbtiles.status, gdalOverviews.status);
    const double gdalCogSeconds = vrt.seconds + gdalCog.seconds;
    const double gdalMbtilesSeconds = vrt.seconds + gdalMbtiles.seconds + gdalOverviews.seconds;
    Row("GDAL: buildvrt + COG", gdalCogSeconds, 0, 0, gdalCog.peakKilobytes);
    Row("GDAL: buildvrt + MBTiles + gdaladdo", gdalMbtilesSeconds, 0, 0, gdalOverviews.peakKilobytes);

    const Run tif = RunChild({stitchr, project, folder + "/out.tif"});
    const Run mbtiles = RunChild({stitchr, project, folder + "/out.mbtiles"});
    const Run gpkg = RunChild({stitchr, project, folder + "/out.gpkg"});
    // The tiles' own zoom alone: what the floor does, plus checking that
    // each tile decodes.
    const Run native = RunChild({stitchr, project, folder + "/native.mbtiles", "--min-zoom", std::to_string(kZoom)});
    Row("stitchr: GeoTIFF (COG), pyramid", tif.seconds, fileFloor, gdalCogSeconds, tif.peakKilobytes);
    Row("stitchr: MBTiles, pyramid", mbtiles.seconds, sqliteFloor, gdalMbtilesSeconds, mbtiles.peakKilobytes);
    Row("stitchr: GeoPackage, pyramid", gpkg.seconds, sqliteFloor, 0, gpkg.peakKilobytes);
    Row("stitchr: MBTiles, native zoom only", native.seconds, sqliteFloor, 0, native.peakKilobytes);
    if (tif.status || mbtiles.status || gpkg.status || native.status) std::printf("stitchr failed\n");

    if (memorySide > side) {
        const std::string large = folder + "/large";
        std::filesystem::create_directories(large);
        const std::string largeProject = MakeProject(large, memorySide);
        const Run big = RunChild({stitchr, largeProject, large + "/out.mbtiles"});
        std::printf("peak memory, MBTiles: %d tiles %.1f MB, %d tiles %.1f MB (%.2f s)\n", side * side,
                    mbtiles.peakKilobytes / 1024.0, memorySide * memorySide, big.peakKilobytes / 1024.0, big.seconds);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
