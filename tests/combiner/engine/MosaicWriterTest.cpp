/*
 * Checks the mosaic writer, which stitches a band of 256 by 256 tiles from a pictures folder into
 * one 24-bit bottom-up BMP and reports its progress as log lines. Each test builds a MosaicSandbox
 * and lays tiles out from a TileGrid with WriteTiles. It then calls WriteMosaicFile, through the
 * sandbox or directly with its four numbers as strings, and compares the file's bytes with
 * ExpectMosaicPixels and the recorded lines with the writer's known lines. Parameterised suites
 * repeat the checks over output ways, thread counts and batch sizes, re-encoded tiles, undecodable
 * tiles and refused sizes. Failure tests also check that an older file at the output path is kept
 * and that no ".part-" temporary is left beside it.
 */
#include "MosaicWriter.h"

#include "Conversions.h"
#include "JpegTestFiles.h"
#include "MosaicFixtures.h"
#include "PictureTestFiles.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>
#include <sys/resource.h>
#include <utility>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// A project's picture folder and a program folder with its own blank tile.
class MosaicSandbox {
public:
    // Sets up the two folders the writer reads: the tile folder, and a program folder holding
    // blank.bmp, which the writer puts in place of a missing or undecodable tile. Tests that need
    // no blank tile remove it afterwards.
    MosaicSandbox()
    {
        std::filesystem::create_directories(pictures());
        std::filesystem::create_directories(program());
        WriteFileBytes(program() + "/blank.bmp", MakeBlankBitmap());
    }
    // Ends in a slash because the writer and the expected log lines join tile names straight onto
    // it, as in pictures() + "1000-1.bmp".
    std::string pictures() const { return sandbox.file("pics") + "/"; }
    // Has no trailing slash, so callers append "/blank.bmp" themselves.
    std::string program() const { return sandbox.file("program"); }
    // With an empty name this gives the sandbox folder itself, which TemporariesIn scans for
    // leftovers.
    std::string output(const std::string& name = "area1.bmp") const { return sandbox.file(name); }

    // Default options except the program folder, so the writer finds this sandbox's blank tile.
    MosaicWriterOptions options() const
    {
        MosaicWriterOptions options;
        options.programFolder = program();
        return options;
    }

    // Writes grid rows firstRow ... firstRow + rowCount - 1 into one file.
    void write(const TileGrid& grid, int firstRow, int rowCount, const std::string& path,
               const MosaicWriterOptions& options)
    {
        // Rows are numbered 1000, 1100, 1200 and so on, 100 apart. For firstRow 1 and rowCount 2
        // this gives first 1100 and last 1200, and the last is passed before the first, in the
        // writer's argument order.
        const int first = 1000 + 100 * firstRow;
        const int last = first + 100 * (rowCount - 1);
        WriteMosaicFile(IntToStr(grid.columns), IntToStr(rowCount), IntToStr(last), IntToStr(first), path, pictures(),
                        record.feedback, options);
    }

    // Owns the temporary folder that every path above lives in.
    Sandbox sandbox;
    // Collects the writer's feedback lines, and the batches they were handed over in, for the
    // expectations below.
    CombineRecorder record;
};

// Maps each file name in a folder to its bytes, so two listings compare equal only when the same
// names hold the same contents.
std::map<std::string, std::string> FolderContents(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        contents[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    return contents;
}

// Temporary files of a band being written, left in the output's folder.
std::size_t TemporariesIn(const std::string& folder)
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".part-") != std::string::npos) ++count;
    return count;
}

// The failure's fixed text, then its cause on the next line.
std::string MosaicErrorText(const std::function<void()>& call)
{
    // If the call throws MosaicError, checks that what() is the text and the cause joined by a
    // newline, then returns that joined string. Any other exception passes through to the test.
    try {
        call();
    } catch (const MosaicError& error) {
        EXPECT_EQ(std::string(error.what()), error.text() + "\n" + error.cause());
        return error.text() + "\n" + error.cause();
    }
    // A call that does not fail gives this string, which matches none of the expected texts, so
    // the caller's comparison fails.
    return "no failure";
}

} // namespace

TEST(MosaicWriter, OneTileIsA256By256PictureWithItsHeaders)
{
    MosaicSandbox box;
    const TileGrid grid{1, 1, {}};
    WriteTiles(box.pictures(), grid);
    box.write(grid, 0, 1, box.output("one.bmp"), box.options());

    const std::string bytes = ReadFileBytes(box.output("one.bmp"));
    // 54 header bytes plus 256 × 256 pixels of 3 bytes each: 54 + 196608 = 196662. Rows of 768
    // bytes are already a multiple of four, so there is no row padding.
    ASSERT_EQ(bytes.size(), 196662u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(Field32(bytes, 2), 196662u); // file size
    EXPECT_EQ(Field32(bytes, 6), 0u);      // two reserved words
    EXPECT_EQ(Field32(bytes, 10), 54u);    // pixel data offset
    EXPECT_EQ(Field32(bytes, 14), 40u);    // info header size
    EXPECT_EQ(Field32(bytes, 18), 256u);   // width
    EXPECT_EQ(Field32(bytes, 22), 256u);   // height, positive: bottom-up
    EXPECT_EQ(Field16(bytes, 26), 1u);     // planes
    EXPECT_EQ(Field16(bytes, 28), 24u);    // bits per pixel
    // Offsets 30 to 50 hold compression, image size, resolutions and palette counts, all zero for
    // an uncompressed 24-bit picture.
    for (std::size_t offset = 30; offset < 54; offset += 4)
        EXPECT_EQ(Field32(bytes, offset), 0u) << offset;
    ExpectMosaicPixels(bytes, grid, 0, 1);

    // The first line is taken from the recording itself and checked by ExpectStartLines. The rest
    // must match exactly, spacing and spelling included.
    const std::vector<std::string> expected = {
        box.record.lines()[0],
        std::string(61, '-'),
        "",
        "Filemap successfully created!",
        "Image added:" + box.pictures() + "1000-1.bmp",
        "one.bmphas been successfuly created!",
    };
    ExpectStartLines(box.record.lines());
    EXPECT_EQ(box.record.lines(), expected);
}

// A project of PNG or WebP tiles, stored under the usual tile names, gives
// the mosaic of their decoded pixels: the very bytes of the project whose
// JPEGs decode to the same pixels.
struct Recoding {
    const char* name;
    std::string (*recode)(const std::string&);
};

// Lets googletest print the parameter by its name instead of its raw bytes.
void PrintTo(const Recoding& recoding, std::ostream* out)
{
    *out << recoding.name;
}

class MosaicOfOtherPictures : public testing::TestWithParam<Recoding> {};

TEST_P(MosaicOfOtherPictures, EqualsTheMosaicOfTheSamePixelsAsJpeg)
{
    MosaicSandbox box;
    // Three columns and two rows, with the tile at row 1, column 2 (counting from zero) left out,
    // so the blank tile is part of both mosaics.
    const TileGrid grid{3, 2, {{1, 2}}};
    WriteTiles(box.pictures(), grid);
    // The JPEG mosaic is written first, as the reference that the re-encoded tiles must reproduce.
    box.write(grid, 0, 2, box.output("jpeg.bmp"), box.options());
    // Rewrites every tile in place under its .jpeg name. Only present tiles are listed, so the
    // missing one stays missing.
    for (const auto& [name, bytes] : FolderContents(box.pictures()))
        WriteFileBytes(box.pictures() + name, GetParam().recode(bytes));
    // Clearing keeps the second run's lines apart, so back() below is that run's last line.
    box.record.lines().clear();
    box.write(grid, 0, 2, box.output("other.bmp"), box.options());

    const std::string mosaic = ReadFileBytes(box.output("other.bmp"));
    // A plain comparison keeps a failure from printing both files' bytes.
    EXPECT_TRUE(mosaic == ReadFileBytes(box.output("jpeg.bmp")));
    ExpectMosaicPixels(mosaic, grid, 0, 2);
    EXPECT_EQ(box.record.lines().back(), "other.bmphas been successfuly created!");
}

INSTANTIATE_TEST_SUITE_P(MosaicWriter, MosaicOfOtherPictures,
                         testing::Values(Recoding{"Png", JpegAsPng}, Recoding{"LosslessWebp", JpegAsLosslessWebp}),
                         [](const testing::TestParamInfo<Recoding>& c) { return std::string(c.param.name); });

// Every way of writing (mapping or positioned writes, one or several decoding
// threads, whole rows or small batches of tiles) must give the same bytes.
struct WriteWay {
    const char* name;
    // Mapping or PositionedWrites, the two ways the file is filled.
    MosaicOutput output;
    unsigned threads;
    // With 0, lines are handed over per whole row. With 2, each row is split into batches of two
    // tiles, which changes the batches but not the lines.
    int tilesPerBatch;
};

std::ostream& operator<<(std::ostream& out, const WriteWay& way)
{
    return out << way.name;
}

class MosaicWriterWays : public testing::TestWithParam<WriteWay> {
protected:
    // Starts from the sandbox's options, so the program folder still points at its blank tile, and
    // overrides only the three write settings of the current parameter.
    MosaicWriterOptions options(const MosaicSandbox& box) const
    {
        MosaicWriterOptions options = box.options();
        options.output = GetParam().output;
        options.decodeThreads = GetParam().threads;
        options.tilesPerBatch = GetParam().tilesPerBatch;
        return options;
    }
};

TEST_P(MosaicWriterWays, ThreeByTwoPutsEachTileInItsPlaceAndTheBlankForAMissingOne)
{
    MosaicSandbox box;
    const TileGrid grid{3, 2, {{1, 1}}}; // row 1100, column 2 was never fetched
    WriteTiles(box.pictures(), grid);
    box.write(grid, 0, 2, box.output(), options(box));

    const std::string bytes = ReadFileBytes(box.output());
    // Three tiles across of 196608 bytes each, times two rows, plus the 54-byte header, gives
    // 1179702.
    EXPECT_EQ(Field32(bytes, 2), 3u * 196608 * 2 + 54);
    // Three tiles of 256 make 768 across, and two rows make 512 high.
    EXPECT_EQ(Field32(bytes, 18), 768u);
    EXPECT_EQ(Field32(bytes, 22), 512u);
    ExpectMosaicPixels(bytes, grid, 0, 2);

    // The last row number comes first (it is the bottom of the picture).
    // The lines are handed over at the writer's steps: once the file is
    // made, after each tile row (and each batch of tiles within it), and the
    // last with the file's end.
    const std::string pics = box.pictures();
    // The missing tile 1100-2 gives no "Image added" line.
    const std::vector<std::vector<std::string>> expected = {
        {box.record.lines()[0], std::string(61, '-'), "", "Filemap successfully created!"},
        {"Image added:" + pics + "1100-1.bmp", "Image added:" + pics + "1100-3.bmp"},
        {"Image added:" + pics + "1000-1.bmp", "Image added:" + pics + "1000-2.bmp",
         "Image added:" + pics + "1000-3.bmp", "area1.bmphas been successfuly created!"},
    };
    // The batches flattened give the whole log, which every way must match.
    std::vector<std::string> lines;
    for (const auto& batch : expected)
        lines.insert(lines.end(), batch.begin(), batch.end());
    EXPECT_EQ(box.record.lines(), lines);
    // Only whole-row handover has exactly these batches, because batches of two tiles split a row
    // further.
    if (GetParam().tilesPerBatch == 0) {
        EXPECT_EQ(box.record.batches(), expected);
    }
}

TEST_P(MosaicWriterWays, ABandTakesItsOwnRowsOfALargerGrid)
{
    MosaicSandbox box;
    // Five columns and four rows, with row 2 missing its first and last tiles. The band takes rows
    // 1 and 2 only, so it holds both blanks and nothing of rows 0 and 3.
    const TileGrid grid{5, 4, {{2, 0}, {2, 4}}};
    WriteTiles(box.pictures(), grid);
    box.write(grid, 1, 2, box.output(), options(box)); // rows 1100 and 1200
    ExpectMosaicPixels(ReadFileBytes(box.output()), grid, 1, 2);
}

TEST_P(MosaicWriterWays, GivesTheSameBytesAsOneThreadThroughAMapping)
{
    MosaicSandbox box;
    // Two missing tiles in different rows, so both the blank tile and the row order take part in
    // the comparison.
    const TileGrid grid{5, 3, {{0, 2}, {1, 4}}};
    WriteTiles(box.pictures(), grid);
    // The mapping with one thread is the reference, so the MappingOneThread case compares it with
    // itself.
    MosaicWriterOptions reference = box.options();
    reference.output = MosaicOutput::Mapping;
    reference.decodeThreads = 1;
    box.write(grid, 0, 3, box.output("reference.bmp"), reference);
    box.write(grid, 0, 3, box.output("other.bmp"), options(box));
    EXPECT_TRUE(ReadFileBytes(box.output("reference.bmp")) == ReadFileBytes(box.output("other.bmp")));
}

// Covers both outputs, one to three threads, and batches of two in each output. The names become
// the test names.
INSTANTIATE_TEST_SUITE_P(, MosaicWriterWays,
                         testing::Values(WriteWay{"MappingOneThread", MosaicOutput::Mapping, 1, 0},
                                         WriteWay{"MappingThreeThreadsBatchesOfTwo", MosaicOutput::Mapping, 3, 2},
                                         WriteWay{"WritesOneThread", MosaicOutput::PositionedWrites, 1, 0},
                                         WriteWay{"WritesThreeThreads", MosaicOutput::PositionedWrites, 3, 0},
                                         WriteWay{"WritesTwoThreadsBatchesOfTwo", MosaicOutput::PositionedWrites, 2,
                                                  2}),
                         [](const testing::TestParamInfo<WriteWay>& test) { return test.param.name; });

TEST(MosaicWriter, ReplacesAFileAlreadyAtTheOutputPath)
{
    MosaicSandbox box;
    const TileGrid grid{1, 1, {}};
    WriteTiles(box.pictures(), grid);
    // A file of 1000000 bytes, larger than the 196662 to come, already stands at the output path.
    WriteFileBytes(box.output(), std::string(1000000, '\xAB'));
    box.write(grid, 0, 1, box.output(), box.options());
    ExpectMosaicPixels(ReadFileBytes(box.output()), grid, 0, 1);
}

TEST(MosaicWriter, LeavesTheTileStoreAsItWas)
{
    MosaicSandbox box;
    const TileGrid grid{2, 1, {}};
    WriteTiles(box.pictures(), grid);
    // A file of the user's that happens to carry a tile bitmap's name.
    WriteFileBytes(box.pictures() + "1000-1.bmp", "my own notes");
    // The listing is taken before the write, and the check after it requires every name and every
    // byte to be unchanged.
    const auto before = FolderContents(box.pictures());

    box.write(grid, 0, 1, box.output(), box.options());

    EXPECT_TRUE(FolderContents(box.pictures()) == before);
    // The log line names 1000-1.bmp even though that name holds the user's text. The file stays as
    // it was, and the mosaic's pixels must still be the grid's.
    EXPECT_EQ(box.record.lines()[4], "Image added:" + box.pictures() + "1000-1.bmp");
    ExpectMosaicPixels(ReadFileBytes(box.output()), grid, 0, 1);
}

TEST(MosaicWriter, MissingBlankTileFailsTheFileWhenATileIsMissing)
{
    MosaicSandbox box;
    // Without blank.bmp, nothing can stand in for the grid's missing second column.
    std::filesystem::remove(box.program() + "/blank.bmp");
    const TileGrid grid{2, 1, {{0, 1}}};
    WriteTiles(box.pictures(), grid);
    // An earlier mosaic stands at the output path, and the failure must leave it as it is.
    WriteFileBytes(box.output(), "an older mosaic");

    // The error gives a fixed heading and a cause naming the blank tile's path and the missing
    // tile it was needed for.
    EXPECT_EQ(MosaicErrorText([&] { box.write(grid, 0, 1, box.output(), box.options()); }),
              "Unknow error!\nCannot read the blank tile " + box.program() +
                  "/blank.bmp: there is no such file (needed for the missing tile " + box.pictures() + "1000-2.jpeg)");
    // The log goes as far as the first tile and then gives the error line. No creation line
    // follows.
    const std::vector<std::string> expected = {
        box.record.lines()[0],
        std::string(61, '-'),
        "",
        "Filemap successfully created!",
        "Image added:" + box.pictures() + "1000-1.bmp",
        "There is an error in combining the image files!",
    };
    EXPECT_EQ(box.record.lines(), expected);
    // The old mosaic stays, and nothing half-made beside it.
    EXPECT_EQ(ReadFileBytes(box.output()), "an older mosaic");
    EXPECT_EQ(TemporariesIn(box.output("")), 0u);
}

TEST(MosaicWriter, NoBlankTileIsNeededWhenNoTileIsMissing)
{
    MosaicSandbox box;
    std::filesystem::remove(box.program() + "/blank.bmp");
    // One column and two rows with none missing, so the writer never reaches for the blank tile.
    const TileGrid grid{1, 2, {}};
    WriteTiles(box.pictures(), grid);
    box.write(grid, 0, 2, box.output(), box.options());
    ExpectMosaicPixels(ReadFileBytes(box.output()), grid, 0, 2);
}

// A file that is there but holds no picture (a service's placeholder, a
// cut-off stream, a bomb) or a folder of a tile's name stands as a missing
// tile; the undecodable file is named in the log.
struct BadTileCase {
    // The name labels the case, make puts the bad content at a tile's path, and named says whether
    // the log must name that file as undecodable.
    const char* name;
    std::function<void(const std::string& path)> make;
    bool named;
};

class MosaicWriterBadTile : public testing::TestWithParam<BadTileCase> {};

TEST_P(MosaicWriterBadTile, GetsTheBlankTileAndTheBandIsCreated)
{
    MosaicSandbox box;
    // The middle of three tiles is left out of the grid and its path given the case's bad content,
    // so the expected pixels have the blank tile there.
    const TileGrid grid{3, 1, {{0, 1}}};
    WriteTiles(box.pictures(), grid);
    GetParam().make(box.pictures() + "1000-2.jpeg");

    box.write(grid, 0, 1, box.output(), box.options());

    std::vector<std::string> expected = {box.record.lines()[0], std::string(61, '-'), "",
                                         "Filemap successfully created!",
                                         "Image added:" + box.pictures() + "1000-1.bmp"};
    // A folder is not named in the log. Every other bad kind is.
    if (GetParam().named) expected.push_back(box.pictures() + "1000-2.jpeg could not be decoded, blank tile used");
    expected.push_back("Image added:" + box.pictures() + "1000-3.bmp");
    expected.push_back("area1.bmphas been successfuly created!");
    EXPECT_EQ(box.record.lines(), expected);
    ExpectMosaicPixels(ReadFileBytes(box.output()), grid, 0, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MosaicWriterBadTile,
    testing::Values(
        BadTileCase{"Placeholder", [](const std::string& p) { WriteFileBytes(p, std::string("\xFF\xD8\xFF\xD9", 4)); },
                    true},
        BadTileCase{"NotAPicture", [](const std::string& p) { WriteFileBytes(p, "\xFF\xD8 not a picture \xFF\xD9"); },
                    true},
        BadTileCase{"Empty", [](const std::string& p) { WriteFileBytes(p, ""); }, true},
        BadTileCase{"Bomb",
                    [](const std::string& p) {
                        // A 16 by 16 JPEG whose header is made to claim 8000 by 8000.
                        WriteFileBytes(p, ClaimFrameSize(EncodeSolidJpeg(16, 16, 1, 2, 3), 8000, 8000, true));
                    },
                    true},
        BadTileCase{"LargerThanTheDownloaderStores", WriteOversizedTile, true},
        BadTileCase{"LinkToAHugeFile", WriteLinkToAHugeTile, true},
        BadTileCase{"Folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false}),
    [](const testing::TestParamInfo<BadTileCase>& test) { return std::string(test.param.name); });

TEST(MosaicWriter, TileOfAnotherSizeIsCutOrPaddedAndGreyBecomesColour)
{
    MosaicSandbox box;
    // 300 wide and 200 high, solid: the right 44 columns are cut, the bottom
    // 56 rows padded with black.
    WriteFileBytes(box.pictures() + "1000-1.jpeg", EncodeSolidJpeg(300, 200, 200, 100, 50));
    WriteFileBytes(box.pictures() + "1000-2.jpeg", EncodeGreyJpeg(256, 256, 90));
    // Two columns and one row numbered 1000, called directly on the two tiles written above.
    WriteMosaicFile("2", "1", "1000", "1000", box.output(), box.pictures(), box.record.feedback, box.options());

    const std::string bytes = ReadFileBytes(box.output());
    // Two tiles across: 2 × 196608 + 54.
    ASSERT_EQ(bytes.size(), 2u * 196608 + 54);
    const auto pixel = [&](int x, int top) {
        // Rows are stored bottom-up, so picture row top sits at stored row 255 − top. Each stored
        // row is 512 pixels of 3 bytes in blue, green, red order, reversed here into Rgb. For
        // example, top 0 and x 0 start at 54 + 255 × 1536.
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 54 + ((255 - top) * 512 + x) * 3;
        return Rgb{p[2], p[1], p[0]};
    };
    // Allows one step per channel for JPEG rounding.
    const auto near = [](Rgb a, Rgb b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > 1) return false;
        return true;
    };
    for (int top = 0; top < 256; ++top)
        for (int x = 0; x < 512; ++x) {
            // The right half is the grey tile with three equal channels. The left half is the
            // solid colour above row 200 and black padding below it.
            const Rgb expected = x >= 256 ? Rgb{90, 90, 90} : top < 200 ? Rgb{200, 100, 50} : Rgb{0, 0, 0};
            ASSERT_TRUE(near(pixel(x, top), expected)) << "x=" << x << " y=" << top;
        }
}

TEST(MosaicWriter, OutputFolderThatDoesNotExistFailsBeforeAnyPixel)
{
    MosaicSandbox box;
    WriteTiles(box.pictures(), {1, 1, {}});
    WriteFileBytes(box.output("plainfile"), "a file, not a folder");
    // A missing folder, and a plain file standing where a folder should be. Each gives the
    // system's own reason text.
    const std::pair<std::string, const char*> cases[] = {
        {box.output("no such folder/area1.bmp"), "No such file or directory"},
        {box.output("plainfile/area1.bmp"), "Not a directory"},
    };
    for (const auto& [path, why] : cases) {
        // Each case starts with an empty log, so the count of 3 is that call's start lines only.
        box.record.lines().clear();
        EXPECT_EQ(MosaicErrorText([&] {
                      WriteMosaicFile("1", "1", "1000", "1000", path, box.pictures(), box.record.feedback,
                                      box.options());
                  }),
                  "File create error\nCannot create " + path + ": " + why);
        ExpectStartLines(box.record.lines());
        EXPECT_EQ(box.record.lines().size(), 3u);
    }
}

TEST(MosaicWriter, FullDiskFailsWhenTheFileIsReservedAndKeepsTheOldMosaic)
{
    MosaicSandbox box;
    WriteTiles(box.pictures(), {1, 1, {}});
    WriteFileBytes(box.output(), "an older mosaic");
    // A file size limit stands in for a full disk: reserving the file fails.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 100000 bytes is below the 196662 that the one-tile file needs, so reserving it fails.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string failure = MosaicErrorText([&] {
        WriteMosaicFile("1", "1", "1000", "1000", box.output(), box.pictures(), box.record.feedback, box.options());
    });
    // Restored straight after the call, so the checks and later tests run with the old limit.
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(failure,
              " Create file mapfile error\nCannot reserve 196,662 bytes for " + box.output() + ": File too large");
    EXPECT_EQ(box.record.lines().size(), 3u);
    // The old mosaic is kept whole, and nothing is left reserved beside it.
    EXPECT_EQ(ReadFileBytes(box.output()), "an older mosaic");
    EXPECT_EQ(TemporariesIn(box.output("")), 0u);
}

// Sizes and rows that could not make a valid file: refused after the start
// lines, before anything at the output path is touched.
struct RefusedCall {
    // The four strings in WriteMosaicFile's argument order, plus a name for the test.
    const char* name;
    const char* tilesPerRow;
    const char* tileRowCount;
    const char* lastRowNumber;
    const char* firstRowNumber;
};

std::ostream& operator<<(std::ostream& out, const RefusedCall& call)
{
    return out << call.name;
}

class MosaicWriterRefuses : public testing::TestWithParam<RefusedCall> {};

TEST_P(MosaicWriterRefuses, BeforeCreatingAnything)
{
    MosaicSandbox box;
    WriteFileBytes(box.output(), "an older mosaic");
    const RefusedCall& call = GetParam();
    // Only the heading is checked: rfind at position 0 returns 0 exactly when the text starts with
    // it.
    EXPECT_EQ(MosaicErrorText([&] {
                  WriteMosaicFile(call.tilesPerRow, call.tileRowCount, call.lastRowNumber, call.firstRowNumber,
                                  box.output(), box.pictures(), box.record.feedback, box.options());
              }).rfind("File create error\n", 0),
              0u);
    // Only the three start lines were logged.
    EXPECT_EQ(box.record.lines().size(), 3u);
    EXPECT_EQ(ReadFileBytes(box.output()), "an older mosaic");
}

// 21846 tiles of 196608 bytes is 4,295,098,368, just over 4 GiB (4,294,967,296), whether across or
// down; for the tall case last is 1000 + 100 × 21845 = 2185500, and 200 × 200 tiles also exceed 4
// GiB. NoRows and NegativeRows keep the 100 steps (900, 700), so only the count is wrong.
// RowsDoNotAddUp gives two rows both numbered 1000. 8388608 rows × 256 = 2^31 pixels, one past the
// largest 32-bit signed int. The last case uses the int limits.
INSTANTIATE_TEST_SUITE_P(, MosaicWriterRefuses,
                         testing::Values(RefusedCall{"FourGiBWide", "21846", "1", "1000", "1000"},
                                         RefusedCall{"FourGiBTall", "1", "21846", "2185500", "1000"},
                                         RefusedCall{"FourGiBBoth", "200", "200", "20900", "1000"},
                                         RefusedCall{"NegativeColumns", "-1", "1", "1000", "1000"},
                                         RefusedCall{"NoRows", "1", "0", "900", "1000"},
                                         RefusedCall{"NegativeRows", "1", "-3", "700", "1000"},
                                         RefusedCall{"RowsDoNotAddUp", "1", "2", "1000", "1000"},
                                         RefusedCall{"HeightOverflows", "0", "8388608", "838861700", "1000"},
                                         RefusedCall{"ExtremeRowNumbers", "1", "2", "2147483647", "-2147483648"}),
                         [](const testing::TestParamInfo<RefusedCall>& test) { return test.param.name; });

TEST(MosaicWriter, NumberThatIsNotANumberFailsBeforeAnyLine)
{
    MosaicSandbox box;
    // The conversion error reaches the caller before any log line or file exists.
    EXPECT_THROW(
        WriteMosaicFile("x", "1", "1000", "1000", box.output(), box.pictures(), box.record.feedback, box.options()),
        ConversionError);
    EXPECT_TRUE(box.record.lines().empty());
    EXPECT_FALSE(FileExists(box.output()));
}

TEST(MosaicWriter, ProjectWithoutColumnsGivesTheHeadersOnly)
{
    // What a project file without any Pictures keys leads to.
    MosaicSandbox box;
    // 0 columns and one row numbered 0. The file is the 54 header bytes alone, with width 0 and
    // height 256.
    WriteMosaicFile("0", "1", "0", "0", box.output(), box.pictures(), box.record.feedback, box.options());
    const std::string bytes = ReadFileBytes(box.output());
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_EQ(Field32(bytes, 18), 0u);
    EXPECT_EQ(Field32(bytes, 22), 256u);
    EXPECT_EQ(box.record.lines().back(), "area1.bmphas been successfuly created!");
}
