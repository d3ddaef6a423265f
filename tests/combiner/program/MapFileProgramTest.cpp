// stitchr's map files judged by independent readers: GDAL's own tools and
// validators (gdal-bin, python3-gdal), SQLite, and the tiles decoded here.
#include "JpegDecoder.h"
#include "JpegTestFiles.h"
#include "MapFixtures.h"
#include "PictureTestFiles.h"
#include "ProgramProcess.h"
#include "ProjectPaths.h"
#include "Sandbox.h"
#include "TileDecoder.h"

#include <gtest/gtest.h>

// Qt
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Interpreter that runs the GDAL Python scripts and validators below.
const std::string kPython = "/usr/bin/python3";
// Folder of GDAL's Python sample scripts, which holds the cloud-optimised GeoTIFF and GeoPackage
// validators run below.
const std::string kSamples = "/usr/lib/python3/dist-packages/osgeo_utils/samples/";
// What the delivered blank tile holds.
constexpr int kBlankGrey = 224;

using TileKey = std::tuple<int, long long, long long>; // zoom, column, row as stored

// Every tile of a tile database, by its stored place.
std::map<TileKey, std::string> ReadTiles(const std::string& path, const std::string& table)
{
    // Keys are the stored zoom, column and row, so MBTiles rows still count from the south here,
    // and callers flip them.
    std::map<TileKey, std::string> tiles;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // The handle is owned from here on, so it is closed on every return, a failed open included.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> database(raw, sqlite3_close);
    if (opened != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        return tiles;
    }
    sqlite3_stmt* statement = nullptr;
    // The table name is joined into the SQL text, so only plain table names may be passed.
    const std::string sql = "SELECT zoom_level, tile_column, tile_row, tile_data FROM " + table;
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    // The statement stays null when prepare fails, which the EXPECT above reports, and the loop
    // then ends at once.
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, 3));
        tiles[{sqlite3_column_int(statement, 0), sqlite3_column_int64(statement, 1),
               sqlite3_column_int64(statement, 2)}] = std::string(data, sqlite3_column_bytes(statement, 3));
    }
    sqlite3_finalize(statement);
    return tiles;
}

std::map<std::string, std::string> ReadMetadata(const std::string& path)
{
    std::map<std::string, std::string> metadata;
    sqlite3* raw = nullptr;
    // The open is not checked. A failed open, or a file without a metadata table, makes prepare
    // fail and gives an empty map, so every lookup reads "".
    sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> database(raw, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT name, value FROM metadata", -1, &statement, nullptr) != SQLITE_OK) return {};
    while (sqlite3_step(statement) == SQLITE_ROW)
        metadata[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] =
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
    sqlite3_finalize(statement);
    return metadata;
}

BgrImage Decode(const std::string& bytes)
{
    // Decodes a stored tile's JPEG bytes into BGR pixels for PSNR comparisons.
    return DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "tile");
}

BgrImage Grey(int level)
{
    // A 256 by 256 picture with every byte equal to level, used both as the blank tile's content
    // and as a zeroed canvas.
    BgrImage image;
    image.width = image.height = 256;
    image.pixels.assign(256 * 256 * 3, static_cast<std::uint8_t>(level));
    return image;
}

double Psnr(const BgrImage& a, const BgrImage& b)
{
    // Both images must hold the same number of bytes, since b is indexed over a's size. Identical
    // images give 99 instead of an infinite value. The threshold of 35 used below allows a mean
    // squared error up to 65025 / 10^3.5, about 20.6.
    double squares = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = static_cast<double>(a.pixels[i]) - b.pixels[i];
        squares += d * d;
    }
    const double mean = squares / static_cast<double>(a.pixels.size());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// Output that is not JSON gives an empty object, so the callers' comparisons then fail.
QJsonObject GdalInfoJson(const std::string& path)
{
    const ProgramResult result = RunProgram("/usr/bin/gdalinfo", {"-json", path});
    EXPECT_EQ(result.status, 0) << result.err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
}

// The pixel bytes of a 24-bit bitmap, bottom row first.
std::string BitmapPixels(const std::string& bytes)
{
    if (bytes.size() < 54) return {};
    // The pixel-data offset is the 32-bit little-endian value at byte 10. The top byte is widened
    // before its shift so the shift cannot overflow an int.
    const std::uint32_t offset = static_cast<std::uint8_t>(bytes[10]) | static_cast<std::uint8_t>(bytes[11]) << 8 |
                                 static_cast<std::uint8_t>(bytes[12]) << 16 |
                                 static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[13])) << 24;
    // Rows of 1280 pixels are 3840 bytes, a multiple of four, so the bytes compared here hold no
    // row padding.
    return bytes.substr(offset);
}

class MapFiles : public ::testing::Test {
protected:
    // Each test gets a fresh project and tile folder in its own sandbox.
    void SetUp() override { project = MapProject::Write(sandbox.path()); }

    // Runs stitchr on the project with the output inside the sandbox. The status is checked, but
    // the result is returned so tests can search its log.
    ProgramResult stitch(const std::string& output, std::vector<std::string> more = {})
    {
        std::vector<std::string> arguments{project, sandbox.file(output)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        ProgramResult result = RunProgram(BinDir() + "/stitchr", arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return result;
    }

    // GDAL reads the GeoTIFF's full level as the pixels of the project's
    // BMP band.
    void expectFullLevelIsTheBand(const std::string& tif)
    {
        // The limit keeps the whole 5 × 3 tile area in one band, area1.bmp, which the assert below
        // checks is 1280 × 768 pixels.
        stitch("area.bmp", {"--size-limit", "2000"});
        // GDAL converts the full level into a BMP of its own, so both sides are read as bottom-up
        // pixel bytes.
        const ProgramResult asBitmap =
            RunProgram("/usr/bin/gdal_translate", {"-q", "-of", "BMP", sandbox.file(tif), sandbox.file("back.bmp")});
        ASSERT_EQ(asBitmap.status, 0) << asBitmap.err;
        const std::string band = BitmapPixels(ReadFileBytes(sandbox.file("area1.bmp")));
        ASSERT_EQ(band.size(), 1280u * 768 * 3);
        // Only the first band.size() bytes of GDAL's copy are compared.
        EXPECT_TRUE(BitmapPixels(ReadFileBytes(sandbox.file("back.bmp"))).substr(0, band.size()) == band)
            << "the full level differs from the band";
    }

    std::string tileFile(long long row, long long column) const
    {
        // Rows and columns here count from 0, while the tile file names count from 1.
        return TileFilePath(sandbox.path() + "/tiles/", RowNumberOfRow(static_cast<int>(row) + 1),
                            static_cast<int>(column) + 1);
    }

    Sandbox sandbox;
    std::string project;
};

// The full level holds the decoded tiles exactly, as the BMP band does, and
// lies where the band's world file puts it.
TEST_F(MapFiles, GeoTiffFullLevelIsTheBandsPixelsInTheBandsPlace)
{
    const ProgramResult tif = stitch("area.tif");
    EXPECT_NE(tif.out.find("area.tifhas been successfuly created!"), std::string::npos) << tif.out;
    EXPECT_NE(tif.out.find("area.tif holds the full level of 1,280 x 768 pixels and 3 overviews."), std::string::npos)
        << tif.out;
    expectFullLevelIsTheBand("area.tif");

    const QJsonObject cog = GdalInfoJson(sandbox.file("area.tif"));
    const QJsonObject bmp = GdalInfoJson(sandbox.file("area1.bmp"));
    // The GeoTIFF has the same geotransform as GDAL reads for the band from its sidecar files, so
    // it lies exactly where the band does.
    EXPECT_EQ(cog.value("geoTransform").toArray(), bmp.value("geoTransform").toArray());
    EXPECT_NE(cog.value("coordinateSystem").toObject().value("wkt").toString().indexOf("ID[\"EPSG\",3857]"), -1);
    const QJsonArray overviews = cog.value("bands").toArray().at(0).toObject().value("overviews").toArray();
    // Three overviews below the 1280 × 768 full level, as the log line above says.
    EXPECT_EQ(overviews.size(), 3);
}

// What each of the 5 x 3 tiles of a project is: 'h' a JPEG with its colour
// halved (4:2:0), 'a' one with it halved across only (4:2:2), 'f' one with
// full colour, 'g' a greyscale JPEG, 'p' a PNG, '.' missing; rows from the
// top.
struct FullLevelCase {
    const char* name;
    // Fifteen characters with index = row × 5 + column, so index 7 is row 1, column 2.
    const char* tiles;
    // How GDAL names the full level's compression.
    const char* compression;
    // The full level's YCbCrSubsampling tag, "" when it has none.
    const char* subsampling;
    // The project has MapProject's triangle for its shape.
    bool shaped = false;
};

// The YCbCrSubsampling tag of the first directory of a little-endian
// classic TIFF, as "horizontal,vertical"; "" when it has none.
std::string FirstSubsampling(const std::string& tiff)
{
    const auto u16 = [&](std::size_t at) {
        // at() throws std::out_of_range past the end of the string, which fails the test instead
        // of reading beyond it.
        return static_cast<unsigned>(static_cast<std::uint8_t>(tiff.at(at)) | static_cast<std::uint8_t>(tiff.at(at + 1))
                                                                                  << 8);
    };
    // Any other start gives a text that no case expects.
    if (tiff.compare(0, 4, std::string("II*\0", 4)) != 0) return "not a little-endian classic TIFF";
    // The first directory's 32-bit offset at byte 4, built from two 16-bit halves.
    const std::size_t directory = u16(4) | static_cast<std::size_t>(u16(6)) << 16;
    // A directory starts with its 16-bit entry count. Its entries are 12 bytes each: tag, type,
    // count and a 4-byte value field.
    for (unsigned entry = 0, entries = u16(directory); entry < entries; ++entry) {
        const std::size_t at = directory + 2 + 12 * entry;
        // Tag 530 is YCbCrSubsampling. Its two 16-bit values sit in the value field at +8 and +10,
        // so 2 and 2 give "2,2".
        if (u16(at) == 530) return std::to_string(u16(at + 8)) + "," + std::to_string(u16(at + 10));
    }
    return "";
}

std::ostream& operator<<(std::ostream& out, const FullLevelCase& c)
{
    return out << c.name;
}

class GeoTiffFullLevels : public MapFiles, public ::testing::WithParamInterface<FullLevelCase> {
protected:
    // Grain and waves, different in every tile, as on photographs.
    static std::vector<std::uint8_t> Texture(int index)
    {
        std::vector<std::uint8_t> rgb;
        rgb.reserve(256 * 256 * 3);
        // The seed differs per index, so every tile gets its own grain.
        std::uint32_t noise = 4321u + static_cast<std::uint32_t>(index);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // A linear congruential step. Its top four bits (noise >> 28, 0 to 15) add the
                // grain.
                noise = noise * 1664525u + 1013904223u;
                // A wave of ±50 whose frequencies change with index.
                const double wave = 50 * std::sin(x * 0.04 * (index % 5 + 1) + y * 0.03 * (index % 3 + 1));
                for (int channel = 0; channel < 3; ++channel)
                    rgb.push_back(static_cast<std::uint8_t>(90 + 35 * channel + wave + (noise >> 28)));
            }
        return rgb;
    }

    void writeTiles(const std::string& kinds)
    {
        // Runs row by row over the grid, the same order as the kinds string.
        for (int index = 0; index < MapProject::kColumns * MapProject::kRows; ++index) {
            const std::string path = tileFile(index / MapProject::kColumns, index % MapProject::kColumns);
            // Each tile is removed first, so '.' leaves it missing even where the project wrote
            // one.
            std::filesystem::remove(path);
            // Encoded for every index because a 'p' tile is this JPEG turned into PNG.
            const std::string halved = EncodeJpeg(256, 256, Texture(index), 85, Chroma::Halved);
            switch (kinds.at(static_cast<std::size_t>(index))) {
            case 'h':
                WriteFileBytes(path, halved);
                break;
            case 'a':
                WriteFileBytes(path, EncodeJpeg(256, 256, Texture(index), 85, Chroma::HalvedAcross));
                break;
            case 'f':
                WriteFileBytes(path, EncodeJpeg(256, 256, Texture(index), 85, Chroma::Full));
                break;
            case 'g':
                WriteFileBytes(path, EncodeGreyJpeg(256, 256, 90));
                break;
            case 'p':
                WriteFileBytes(path, JpegAsPng(halved));
                break;
            default:
                break;
            }
        }
    }

    // GDAL reads the band's pixels wherever the GeoTIFF's mask says the
    // full level is valid, and some pixels are valid.
    void expectValidPixelsAreTheBands(const std::string& tif)
    {
        stitch("area.bmp", {"--size-limit", "2000"});
        const std::string script = sandbox.file("valid.py");
        // The script counts, over all three colour bands, the samples the mask marks valid and how
        // many of them differ from the band's. It reads the BMP only over the TIFF's size.
        WriteFileBytes(script, "import sys\n"
                               "from osgeo import gdal\n"
                               "tif = gdal.Open(sys.argv[1])\n"
                               "bmp = gdal.Open(sys.argv[2])\n"
                               "mask = tif.GetRasterBand(1).GetMaskBand().ReadRaster()\n"
                               "valid = differ = 0\n"
                               "for b in (1, 2, 3):\n"
                               "    ours = tif.GetRasterBand(b).ReadRaster()\n"
                               "    theirs = bmp.GetRasterBand(b).ReadRaster(0, 0, tif.RasterXSize, "
                               "tif.RasterYSize)\n"
                               "    for i in range(len(mask)):\n"
                               "        if mask[i]:\n"
                               "            valid += 1\n"
                               "            differ += ours[i] != theirs[i]\n"
                               "print(valid, differ)\n");
        const ProgramResult result = RunProgram(kPython, {script, sandbox.file(tif), sandbox.file("area1.bmp")});
        ASSERT_EQ(result.status, 0) << result.err;
        // Both stay −1 when the output cannot be parsed, which fails all three checks.
        long long valid = -1, differ = -1;
        std::istringstream(result.out) >> valid >> differ;
        EXPECT_GT(valid, 0);
        // Valid samples are counted per colour band, so 1280 × 768 × 3 would mean nothing was
        // masked.
        EXPECT_LT(valid, 1280ll * 768 * 3) << "nothing is masked";
        EXPECT_EQ(differ, 0) << "valid samples differ from the band's";
    }
};

// The tiles' JPEG streams go into the full level as they are when a TIFF's
// JPEG tiles can hold them all; otherwise it is DEFLATE. Either way GDAL
// reads the band's pixels (where the area's shape is, when it has one), the
// first overview is their average, and the file stays cloud optimised.
TEST_P(GeoTiffFullLevels, HoldTheTilesStreamsWhereTheyFitAndTheBandsPixelsAlways)
{
    const FullLevelCase& c = GetParam();
    writeTiles(c.tiles);
    // The triangle masks part of the full level, so only valid pixels can be compared with the
    // band.
    if (c.shaped) MapProject::WriteTriangleShape(project);
    stitch("area.tif");
    if (c.shaped)
        expectValidPixelsAreTheBands("area.tif");
    else
        expectFullLevelIsTheBand("area.tif");
    // The subsampling tag shows which chroma layout the JPEG tiles kept.
    EXPECT_EQ(FirstSubsampling(ReadFileBytes(sandbox.file("area.tif"))), c.subsampling);

    const std::string script = sandbox.file("blocks.py");
    // The script prints the compression name first. Then, for each of the 15 blocks, it prints the
    // column, row, byte offset and size in the file, and how many of its 65536 mask pixels are not
    // zero.
    WriteFileBytes(script, "import sys\n"
                           "from osgeo import gdal\n"
                           "dataset = gdal.Open(sys.argv[1])\n"
                           "print(dataset.GetMetadataItem('COMPRESSION', 'IMAGE_STRUCTURE'))\n"
                           "band = dataset.GetRasterBand(1)\n"
                           "mask = band.GetMaskBand()\n"
                           "for row in range(3):\n"
                           "    for column in range(5):\n"
                           "        item = lambda what: band.GetMetadataItem('BLOCK_%s_%d_%d' % (what, column, row), "
                           "'TIFF')\n"
                           "        valid = 65536 - mask.ReadRaster(column * 256, row * 256, 256, 256).count(0)\n"
                           "        print(column, row, item('OFFSET'), item('SIZE'), valid)\n");
    const ProgramResult blocks = RunProgram(kPython, {script, sandbox.file("area.tif")});
    ASSERT_EQ(blocks.status, 0) << blocks.err;
    std::istringstream lines(blocks.out);
    std::string compression;
    std::getline(lines, compression);
    EXPECT_EQ(compression, c.compression);
    const std::string file = ReadFileBytes(sandbox.file("area.tif"));
    // Every tile file with a valid pixel is stored as it is, or none is.
    int copied = 0, shown = 0, hidden = 0;
    long long column = 0, row = 0, offset = 0, size = 0, valid = 0;
    // Blocks with no valid pixel, and tiles with no file, are skipped. A shown tile counts as
    // copied when its block's bytes in the TIFF equal its file's bytes.
    while (lines >> column >> row >> offset >> size >> valid) {
        if (valid == 0) ++hidden;
        if (!FileExists(tileFile(row, column)) || valid == 0) continue;
        ++shown;
        if (file.compare(static_cast<std::size_t>(offset), static_cast<std::size_t>(size),
                         ReadFileBytes(tileFile(row, column))) == 0)
            ++copied;
    }
    // With DEFLATE no block equals a tile file. With JPEG every shown tile's file must be stored
    // as it is.
    EXPECT_EQ(copied, compression == "DEFLATE" ? 0 : shown) << "tiles stored as their files";
    // The triangle leaves four of the 15 tiles with no valid pixel.
    EXPECT_EQ(hidden, c.shaped ? 4 : 0) << "tiles wholly outside the shape";
    // Outside the shape the overviews average what the full level holds
    // there, not the band.
    if (c.shaped) return;

    // The first overview averages 2 x 2 pixels of the band, within JPEG's error.
    const ProgramResult overview =
        RunProgram("/usr/bin/gdal_translate",
                   {"-q", "-ovr", "0", "-of", "BMP", sandbox.file("area.tif"), sandbox.file("half.bmp")});
    ASSERT_EQ(overview.status, 0) << overview.err;
    const std::string band = BitmapPixels(ReadFileBytes(sandbox.file("area1.bmp")));
    const std::string half = BitmapPixels(ReadFileBytes(sandbox.file("half.bmp")));
    // Half of 1280 × 768 is 640 × 384.
    ASSERT_EQ(half.size(), 640u * 384 * 3);
    // Grey(0) only supplies the fields. Size and buffers are then set for 640 × 384.
    BgrImage average = Grey(0), found = Grey(0);
    average.width = found.width = 640;
    average.height = found.height = 384;
    average.pixels.resize(half.size());
    found.pixels.assign(half.begin(), half.end());
    // Band rows are 3840 bytes, 1280 × 3.
    const auto at = [&](std::size_t y, std::size_t x) { return static_cast<std::uint8_t>(band[y * 3840 + x]); };
    for (std::size_t y = 0; y < 384; ++y)
        for (std::size_t x = 0; x < 1920; ++x) {
            // x walks the 1920 bytes of a half-size row: byte x is channel x % 3 of pixel x / 3,
            // whose left source pixel 2 × (x / 3) starts at byte x / 3 × 6. For example, x = 4 is
            // channel 1 of pixel 1, averaged from band bytes 7 and 10 of two rows.
            const std::size_t left = x / 3 * 6 + x % 3;
            // Band rows 2y and 2y + 1 feed row y. Both files are bottom-up and 768 is even, so the
            // pairs line up.
            const int sum = at(2 * y, left) + at(2 * y, left + 3) + at(2 * y + 1, left) + at(2 * y + 1, left + 3);
            // Adding 2 before dividing by 4 rounds to the nearest value.
            average.pixels[y * 1920 + x] = static_cast<std::uint8_t>((sum + 2) / 4);
        }
    EXPECT_GE(Psnr(found, average), 35.0);

    const ProgramResult validated =
        RunProgram(kPython, {kSamples + "validate_cloud_optimized_geotiff.py", sandbox.file("area.tif")});
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
}

// All-JPEG projects of one chroma layout expect JPEG with that layout's tag, whether a tile is
// missing or a shape applies. A greyscale tile, a full-colour tile among halved ones, or a PNG
// tile expects DEFLATE and no tag.
INSTANTIATE_TEST_SUITE_P(Projects, GeoTiffFullLevels,
                         ::testing::Values(FullLevelCase{"HalvedColour", "hhhhhhhhhhhhhhh", "YCbCr JPEG", "2,2"},
                                           FullLevelCase{"HalvedAcross", "aaaaaaaaaaaaaaa", "YCbCr JPEG", "2,1"},
                                           FullLevelCase{"FullColour", "fffffffffffffff", "YCbCr JPEG", "1,1"},
                                           FullLevelCase{"MissingTile", "hhhhhhh.hhhhhhh", "YCbCr JPEG", "2,2"},
                                           FullLevelCase{"MissingTileAcross", "aaaaaaa.aaaaaaa", "YCbCr JPEG", "2,1"},
                                           FullLevelCase{"HalvedColourInAShape", "hhhhhhhhhhhhhhh", "YCbCr JPEG", "2,2",
                                                         true},
                                           FullLevelCase{"GreyscaleTile", "hhhhhhhhhhhhhgh", "DEFLATE", ""},
                                           FullLevelCase{"MixedSampling", "hhhhhhhhhhfhhhh", "DEFLATE", ""},
                                           FullLevelCase{"PngTile", "hphhhhhhhhhhhhh", "DEFLATE", ""}),
                         [](const auto& test) { return std::string(test.param.name); });

struct ValidatorCase {
    const char* name;
    const char* output;
    const char* validator;
};

std::ostream& operator<<(std::ostream& out, const ValidatorCase& c)
{
    return out << c.name;
}

class MapFileValidators : public MapFiles, public ::testing::WithParamInterface<ValidatorCase> {};

TEST_P(MapFileValidators, GdalsValidatorAcceptsTheFile)
{
    // Written with default options, then run through the named sample validator, where exit status
    // 0 means accepted.
    stitch(GetParam().output);
    const ProgramResult result =
        RunProgram(kPython, {kSamples + GetParam().validator, sandbox.file(GetParam().output)});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, MapFileValidators,
                         ::testing::Values(ValidatorCase{"CloudOptimizedGeoTiff", "area.tif",
                                                         "validate_cloud_optimized_geotiff.py"},
                                           ValidatorCase{"GeoPackage", "area.gpkg", "validate_gpkg.py"}),
                         [](const auto& test) { return std::string(test.param.name); });

struct PyramidCase {
    const char* name;
    const char* output;
    const char* table;
    // True for MBTiles, whose rows count from the south. False for GeoPackage, whose rows count
    // from the north.
    bool rowsFromTheSouth;
};

std::ostream& operator<<(std::ostream& out, const PyramidCase& c)
{
    return out << c.name;
}

class TilePyramids : public MapFiles, public ::testing::WithParamInterface<PyramidCase> {};

// The tiles' own zoom holds each tile file as it is at its place; each lower
// zoom down to the one that fits the area in one tile holds the 2 x 2
// average of the zoom above (within JPEG's error), and only where the area is.
TEST_P(TilePyramids, NativeTilesAreTheFilesAndLowerZoomsTheirAverages)
{
    const PyramidCase& c = GetParam();
    stitch(c.output);
    const std::map<TileKey, std::string> tiles = ReadTiles(sandbox.file(c.output), c.table);
    const int zoom = MapProject::kZoom;
    auto stored = [&](int z, long long column, long long row) {
        // Turns a north-counted row into the stored one. At zoom 2, row 0 is stored as 3.
        return TileKey{z, column, c.rowsFromTheSouth ? (1ll << z) - 1 - row : row};
    };

    int native = 0;
    for (long long r = 0; r < MapProject::kRows; ++r)
        for (long long col = 0; col < MapProject::kColumns; ++col) {
            // Native tiles are looked up at the project's first column and row plus their place in
            // the grid.
            const auto found = tiles.find(stored(zoom, MapProject::FirstColumn() + col, MapProject::FirstRow() + r));
            if (!FileExists(tileFile(r, col))) {
                EXPECT_EQ(found, tiles.end()) << "a missing tile was stored";
                continue;
            }
            ++native;
            ASSERT_NE(found, tiles.end()) << r << "," << col;
            EXPECT_TRUE(found->second == ReadFileBytes(tileFile(r, col))) << "tile " << r << "," << col;
        }
    // All 15 tiles except the one MapProject leaves out.
    EXPECT_EQ(native, MapProject::kColumns * MapProject::kRows - 1);

    int lowest = zoom;
    for (const auto& [key, bytes] : tiles)
        lowest = std::min(lowest, std::get<0>(key));
    // 5 x 3 tiles from an odd column fit in one tile three levels up.
    const long long c0 = MapProject::FirstColumn(), r0 = MapProject::FirstRow();
    int expectedLowest = zoom;
    // Steps up while the first and last column, or the first and last row, still fall under
    // different parents. For columns 1 to 5 alone, 1 >> 3 and 5 >> 3 are both 0, so they first
    // share a tile three levels up.
    while (((c0 >> (zoom - expectedLowest)) != ((c0 + 4) >> (zoom - expectedLowest))) ||
           ((r0 >> (zoom - expectedLowest)) != ((r0 + 2) >> (zoom - expectedLowest))))
        --expectedLowest;
    EXPECT_EQ(lowest, expectedLowest);

    // Zoom - 1 against the average of its children, the blank tile standing
    // for what is missing or beyond the area.
    const long long shift = 1;
    // Every parent at zoom − 1 over rows r0 to r0 + 2 and columns c0 to c0 + 4.
    for (long long row = r0 >> shift; row <= (r0 + 2) >> shift; ++row)
        for (long long column = c0 >> shift; column <= (c0 + 4) >> shift; ++column) {
            const auto parent = tiles.find(stored(zoom - 1, column, row));
            ASSERT_NE(parent, tiles.end()) << column << "," << row;
            BgrImage expected = Grey(0);
            for (int quarter = 0; quarter < 4; ++quarter) {
                // Bit 0 of quarter picks the right child and bit 1 the lower one. Subtracting c0
                // and r0 gives the grid place, which is negative or too large for a child beyond
                // the area.
                const long long childColumn = column * 2 + (quarter & 1) - c0;
                const long long childRow = row * 2 + (quarter >> 1) - r0;
                const bool inside = childColumn >= 0 && childColumn < MapProject::kColumns && childRow >= 0 &&
                                    childRow < MapProject::kRows && FileExists(tileFile(childRow, childColumn));
                // A missing or outside child is expected as the delivered blank grey.
                const BgrImage child = inside ? DecodeJpegFile(tileFile(childRow, childColumn)) : Grey(kBlankGrey);
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x)
                        for (int b = 0; b < 3; ++b) {
                            // Sums a 2 × 2 block: pixel 2x of row 2y starts at byte 6x, and its
                            // right neighbour starts 3 bytes on.
                            const int sum = child.row(2 * y)[6 * x + b] + child.row(2 * y)[6 * x + 3 + b] +
                                            child.row(2 * y + 1)[6 * x + b] + child.row(2 * y + 1)[6 * x + 3 + b];
                            // Each child fills a 128 × 128 quarter of the parent, shifted by 128
                            // in x for bit 0 and in y for bit 1.
                            expected.pixels[expected.rowBytes() * (y + 128 * (quarter >> 1)) +
                                            3 * (x + 128 * (quarter & 1)) + b] =
                                static_cast<std::uint8_t>((sum + 2) / 4);
                        }
            }
            EXPECT_GE(Psnr(Decode(parent->second), expected), 35.0)
                << "zoom " << zoom - 1 << " " << column << "," << row;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, TilePyramids,
                         ::testing::Values(PyramidCase{"MbTiles", "area.mbtiles", "tiles", true},
                                           PyramidCase{"GeoPackage", "area.gpkg", "tiles", false}),
                         [](const auto& test) { return std::string(test.param.name); });

// The metadata says what the file holds and where; GDAL opens it and sees
// the lower zooms as overviews.
// A project of PNG tiles: every map file tile is a JPEG like the others, of
// the PNG's pixels; no tile is taken for undecodable.
TEST_F(MapFiles, PngTilesBecomeJpegTilesOfTheirPixels)
{
    // Keyed as a GeoPackage stores tiles, rows from the north, so the keys match ReadTiles' output
    // directly.
    std::map<TileKey, BgrImage> pixels;
    for (long long r = 0; r < MapProject::kRows; ++r)
        for (long long col = 0; col < MapProject::kColumns; ++col) {
            if (!FileExists(tileFile(r, col))) continue;
            // The tile keeps its name but now holds PNG bytes of its decoded JPEG pixels.
            const std::string png = JpegAsPng(ReadFileBytes(tileFile(r, col)));
            WriteFileBytes(tileFile(r, col), png);
            pixels[{MapProject::kZoom, MapProject::FirstColumn() + col, MapProject::FirstRow() + r}] =
                DecodeTileBuffer(reinterpret_cast<const std::uint8_t*>(png.data()), png.size(), "png");
        }
    const ProgramResult result = stitch("area.gpkg");
    // No PNG tile may be reported as undecodable.
    EXPECT_EQ(result.out.find("could not be decoded"), std::string::npos) << result.out;
    const std::map<TileKey, std::string> tiles = ReadTiles(sandbox.file("area.gpkg"), "tiles");
    int native = 0;
    for (const auto& [key, bytes] : tiles) {
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
        const auto found = pixels.find(key);
        // Only native tiles have recorded pixels. Lower-zoom tiles are skipped here.
        if (found == pixels.end()) continue;
        ++native;
        EXPECT_GT(Psnr(Decode(bytes), found->second), 35) << std::get<1>(key) << "," << std::get<2>(key);
    }
    // Fourteen native tiles, since one tile is missing.
    EXPECT_EQ(native, MapProject::kColumns * MapProject::kRows - 1);
}

TEST_F(MapFiles, MbTilesMetadataDescribesTheAreaAndGdalSeesTheOverviews)
{
    stitch("area.mbtiles");
    std::map<std::string, std::string> metadata = ReadMetadata(sandbox.file("area.mbtiles"));
    EXPECT_EQ(metadata["name"], "area");
    EXPECT_EQ(metadata["format"], "jpg");
    EXPECT_EQ(metadata["type"], "baselayer");
    EXPECT_EQ(metadata["maxzoom"], "15");
    EXPECT_EQ(metadata["minzoom"], "11"); // where the 5 x 3 tiles first fit in one
    EXPECT_FALSE(metadata["version"].empty());
    EXPECT_FALSE(metadata["description"].empty());
    EXPECT_FALSE(metadata["center"].empty());

    double west = 0, south = 0, east = 0, north = 0;
    char comma = 0;
    std::istringstream bounds(metadata["bounds"]);
    // Reads west, south, east and north, with each separating comma read into comma.
    bounds >> west >> comma >> south >> comma >> east >> comma >> north;
    ASSERT_TRUE(bounds) << metadata["bounds"];
    // The project's corner, and the far corner of its 5 x 3 tiles.
    const double tiles = std::ldexp(1.0, MapProject::kZoom);
    // The east edge of the last of the five columns.
    const double farLongitude = (MapProject::FirstColumn() + 5) / tiles * 360 - 180;
    // The inverse Web Mercator formula gives the latitude of the south edge of the third row below
    // the first.
    const double farLatitude = std::atan(std::sinh(M_PI * (1 - 2 * (MapProject::FirstRow() + 3) / tiles))) * 180 / M_PI;
    EXPECT_LE(west, MapProject::kLeft);
    EXPECT_GE(north, MapProject::kTop);
    EXPECT_GE(east, farLongitude - 1e-9);
    EXPECT_LE(south, farLatitude + 1e-9);
    // The bounds span fewer than six tile widths: the area's five plus less than one.
    EXPECT_LT(east - west, 6 * 360 / tiles);

    const ProgramResult info = RunProgram("/usr/bin/gdalinfo", {sandbox.file("area.mbtiles")});
    EXPECT_EQ(info.status, 0) << info.err;
    // gdalinfo lists "Overviews:" only when it reads the lower zooms as overviews.
    EXPECT_NE(info.out.find("Overviews:"), std::string::npos) << info.out;
}

TEST_F(MapFiles, MinZoomSetsTheCoarsestLevel)
{
    const ProgramResult result = stitch("area.mbtiles", {"--min-zoom", "9"});
    EXPECT_NE(result.out.find("area.mbtiles holds zoom levels 15 (the tiles' own) down to 9."), std::string::npos)
        << result.out;
    // std::map keeps zooms sorted, so begin() below is the coarsest one stored.
    std::map<int, int> perZoom;
    for (const auto& [key, bytes] : ReadTiles(sandbox.file("area.mbtiles"), "tiles"))
        ++perZoom[std::get<0>(key)];
    EXPECT_EQ(perZoom.begin()->first, 9);
    // At zoom 9 the whole area fits in one tile.
    EXPECT_EQ(perZoom[9], 1);
    EXPECT_EQ(ReadMetadata(sandbox.file("area.mbtiles"))["minzoom"], "9");

    // 31 lies outside 0 to 30, so stitchr refuses it with status 1.
    const ProgramResult refused =
        RunProgram(BinDir() + "/stitchr", {project, sandbox.file("x.mbtiles"), "--min-zoom", "31"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--min-zoom takes a zoom level from 0 to 30"), std::string::npos) << refused.err;
}

class ShapedMapFiles : public ::testing::Test {
protected:
    void SetUp() override { project = LShapedProject::Write(sandbox.path()); }

    void stitch(const std::string& output)
    {
        const ProgramResult result = RunProgram(BinDir() + "/stitchr", {project, sandbox.file(output)});
        // The log is kept before the asserts, so it holds the output even when they fail.
        log = result.out;
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        ASSERT_NE(result.out.find(output + "has been successfuly created!"), std::string::npos) << result.out;
    }

    Sandbox sandbox;
    std::string project;
    // What the last stitch logged.
    std::string log;
};

class ShapedTilePyramids : public ShapedMapFiles, public ::testing::WithParamInterface<PyramidCase> {};

// Every tile of the grid is there, as after a rectangle's download; at every
// zoom the file holds exactly the tiles whose square touches the L.
TEST_P(ShapedTilePyramids, HoldExactlyTheTilesTouchingTheShapeAtEveryZoom)
{
    const PyramidCase& c = GetParam();
    stitch(c.output);
    std::map<int, std::set<std::pair<long long, long long>>> stored;
    for (const auto& [key, bytes] : ReadTiles(sandbox.file(c.output), c.table)) {
        const auto [zoom, column, row] = key;
        // Rows are flipped back to the north count when the format stores them from the south, so
        // the sets compare with touched.
        stored[zoom].insert({column, c.rowsFromTheSouth ? (1ll << zoom) - 1 - row : row});
    }
    // The 16 x 16 block fits in one tile four zooms up.
    const int coarsest = LShapedProject::kZoom - 4;
    EXPECT_EQ(stored.begin()->first, coarsest);
    for (int zoom = coarsest; zoom <= LShapedProject::kZoom; ++zoom) {
        const int shift = LShapedProject::kZoom - zoom;
        // Every tile within the block's span at this zoom that LShapedProject::Touches accepts.
        std::set<std::pair<long long, long long>> touched;
        // At shift s, the block's first and last rows map to kFirstRow >> s and (kFirstRow + kSize
        // − 1) >> s, and columns likewise.
        for (long long row = LShapedProject::kFirstRow >> shift;
             row <= (LShapedProject::kFirstRow + LShapedProject::kSize - 1) >> shift; ++row)
            for (long long column = LShapedProject::kFirstColumn >> shift;
                 column <= (LShapedProject::kFirstColumn + LShapedProject::kSize - 1) >> shift; ++column)
                if (LShapedProject::Touches(zoom, column, row)) touched.insert({column, row});
        EXPECT_EQ(stored[zoom], touched) << "zoom " << zoom;
    }
    // Not a trivial shape: the L leaves most of the block out.
    EXPECT_LT(stored[LShapedProject::kZoom].size(), 128u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ShapedTilePyramids,
                         ::testing::Values(PyramidCase{"MbTiles", "area.mbtiles", "tiles", true},
                                           PyramidCase{"GeoPackage", "area.gpkg", "tiles", false}),
                         [](const auto& test) { return std::string(test.param.name); });

struct ShapedFileCase {
    const char* name;
    const char* suffix;
    // The tile table of a tile database; nullptr for a GeoTIFF.
    const char* table;
};

std::ostream& operator<<(std::ostream& out, const ShapedFileCase& c)
{
    return out << c.name;
}

class ShapedProjectsOutsideTiles : public ShapedMapFiles, public ::testing::WithParamInterface<ShapedFileCase> {
protected:
    // Calls `change` with the path of every tile outside the L and its
    // count from 0; returns how many there are.
    template <typename Change> int forEachOutside(Change change)
    {
        // count is passed before it is incremented, so the first outside tile gets 0.
        int count = 0;
        for (int r = 0; r < LShapedProject::kSize; ++r)
            for (int c = 0; c < LShapedProject::kSize; ++c)
                if (!LShapedProject::Touches(LShapedProject::kZoom, LShapedProject::kFirstColumn + c,
                                             LShapedProject::kFirstRow + r))
                    change(TileFilePath(sandbox.path() + "/tiles/", RowNumberOfRow(r + 1), c + 1), count++);
        return count;
    }

    // What the file holds: a tile database's tiles (its metadata names the
    // file), a GeoTIFF's bytes.
    std::map<TileKey, std::string> contents(const std::string& output)
    {
        // A tile database compares by its tiles.
        if (GetParam().table) return ReadTiles(sandbox.file(output), GetParam().table);
        // A GeoTIFF is held whole under a default key, so map equality compares its bytes.
        return {{TileKey{}, ReadFileBytes(sandbox.file(output))}};
    }
};

// The tiles outside the shape are not read: undecodable ones there go
// unnoticed, and pictures there change nothing; the file is the one the
// project gives without them.
TEST_P(ShapedProjectsOutsideTiles, AreNotReadAndLeaveTheFileAsTheirAbsenceDoes)
{
    const std::string suffix = GetParam().suffix;
    const std::string picture = EncodeGreyJpeg(256, 256, 30);
    const int outside = forEachOutside([&](const std::string& path, int count) {
        // Even-numbered outside tiles get text that is not a picture, and odd ones a grey JPEG.
        WriteFileBytes(path, count % 2 == 0 ? std::string("not a picture") : picture);
    });
    // More than 100 of the block's tiles lie outside the L.
    ASSERT_GT(outside, 100);
    stitch("present" + suffix);
    EXPECT_EQ(log.find("could not be decoded"), std::string::npos) << log;

    // Removes every outside tile and leaves the L's tiles as they were.
    forEachOutside([](const std::string& path, int) { std::filesystem::remove(path); });
    stitch("absent" + suffix);
    const std::map<TileKey, std::string> present = contents("present" + suffix);
    EXPECT_FALSE(present.empty());
    // Both files must match tile for tile, or byte for byte for a GeoTIFF.
    EXPECT_TRUE(present == contents("absent" + suffix)) << "the files differ";
}

INSTANTIATE_TEST_SUITE_P(Formats, ShapedProjectsOutsideTiles,
                         ::testing::Values(ShapedFileCase{"MbTiles", ".mbtiles", "tiles"},
                                           ShapedFileCase{"GeoPackage", ".gpkg", "tiles"},
                                           ShapedFileCase{"GeoTiff", ".tif", nullptr}),
                         [](const auto& test) { return std::string(test.param.name); });

// GDAL reads the GeoTIFF's masks: no pixel of a tile outside the L is valid,
// every pixel of a tile wholly inside is, each overview has its mask, and the
// file stays cloud optimised.
TEST_F(ShapedMapFiles, GeoTiffMasksWhatLiesOutsideTheShape)
{
    stitch("area.tif");
    const std::string script = sandbox.file("mask.py");
    // The script prints the mask flags of the full level and of each overview. Then, for each 256
    // × 256 tile, it prints the counts of 0 and 255 mask bytes.
    WriteFileBytes(script, "import sys\n"
                           "from osgeo import gdal\n"
                           "dataset = gdal.Open(sys.argv[1])\n"
                           "band = dataset.GetRasterBand(1)\n"
                           "print(band.GetMaskFlags(), *[band.GetOverview(i).GetMaskFlags()\n"
                           "      for i in range(band.GetOverviewCount())])\n"
                           "mask = band.GetMaskBand()\n"
                           "for row in range(band.YSize // 256):\n"
                           "    for column in range(band.XSize // 256):\n"
                           "        data = mask.ReadRaster(column * 256, row * 256, 256, 256)\n"
                           "        print(column, row, data.count(0), data.count(255))\n");
    const ProgramResult result = RunProgram(kPython, {script, sandbox.file("area.tif")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string flags;
    std::getline(lines, flags);
    // GMF_PER_DATASET for the full level and its four overviews.
    EXPECT_EQ(flags, "2 2 2 2 2");
    int tiles = 0, outside = 0, inside = 0;
    long long column = 0, row = 0, empty = 0, valid = 0;
    while (lines >> column >> row >> empty >> valid) {
        ++tiles;
        const long long mapColumn = LShapedProject::kFirstColumn + column;
        const long long mapRow = LShapedProject::kFirstRow + row;
        // The two counts must cover all 65536 pixels, so the mask holds only 0 and 255.
        EXPECT_EQ(empty + valid, 256 * 256) << column << "," << row;
        // Tiles that do not touch the L have no valid pixel, tiles wholly inside have no empty
        // one, and edge tiles have some valid pixels.
        if (!LShapedProject::Touches(LShapedProject::kZoom, mapColumn, mapRow)) {
            ++outside;
            EXPECT_EQ(valid, 0) << column << "," << row;
        } else if (LShapedProject::Inside(LShapedProject::kZoom, mapColumn, mapRow)) {
            ++inside;
            EXPECT_EQ(empty, 0) << column << "," << row;
        } else {
            EXPECT_GT(valid, 0) << column << "," << row;
        }
    }
    // The whole 16 × 16 block.
    EXPECT_EQ(tiles, 256);
    EXPECT_GT(outside, 100);
    EXPECT_GT(inside, 10);

    const ProgramResult validated =
        RunProgram(kPython, {kSamples + "validate_cloud_optimized_geotiff.py", sandbox.file("area.tif")});
    EXPECT_EQ(validated.status, 0) << validated.out << validated.err;
}

// Without a shape the GeoTIFF has no mask: every pixel is valid.
TEST_F(MapFiles, GeoTiffWithoutAShapeHasNoMask)
{
    stitch("area.tif");
    const ProgramResult result = RunProgram(kPython, {"-c",
                                                      "import sys\nfrom osgeo import gdal\n"
                                                      "dataset = gdal.Open(sys.argv[1])\n"
                                                      "print(dataset.GetRasterBand(1).GetMaskFlags())",
                                                      sandbox.file("area.tif")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "1\n"); // GMF_ALL_VALID
}

} // namespace
