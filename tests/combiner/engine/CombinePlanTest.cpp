/*
 * Checks combine planning without touching any files. It covers how the size field is read in
 * 1,048,576-byte units, how the .bmp output name and its numbered band files are formed, how tile
 * rows are cut into bands under a size limit, and when a grid or a set of bands is refused. Each
 * parameterised suite passes a table of cases through one call and compares every figure it
 * returns, so the expected numbers are the rules the planner must keep.
 */
#include "CombinePlan.h"

#include "Conversions.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

using namespace tessaro;

namespace {

// Bytes in one unit of the size field, so the text "250" stands for 250 * M = 262,144,000 bytes.
constexpr long long M = 1048576;

struct LimitCase {
    const char* text;
    long long bytes;
};

std::ostream& operator<<(std::ostream& out, const LimitCase& c)
{
    return out << "'" << c.text << "'";
}

} // namespace

class SizeLimitTest : public testing::TestWithParam<LimitCase> {};

TEST_P(SizeLimitTest, ReadsTheSizeFieldInMebibytes)
{
    EXPECT_EQ(SizeLimitFromText(GetParam().text), GetParam().bytes);
}

// Commas group thousands: "1,250" reads as 1250 and gives 1250 * 1,048,576 = 1,310,720,000 bytes.
INSTANTIATE_TEST_SUITE_P(, SizeLimitTest,
                         testing::Values(LimitCase{"1,000", 1048576000}, LimitCase{"250", 262144000},
                                         LimitCase{"2,000", 2097152000}, LimitCase{"1,250", 1250 * M},
                                         LimitCase{"990", 990 * M}));

TEST(SizeLimit, TextThatIsNotANumberNamesItself)
{
    // A dot is not taken as a thousands separator, so the conversion fails and its message quotes
    // the whole text.
    try {
        SizeLimitFromText("1.000");
        FAIL() << "no failure";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'1.000' is not a valid integer value");
    }
}

namespace {

struct NameCase {
    const char* typed;
    const char* extended;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << "'" << c.typed << "'";
}

} // namespace

class OutputNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(OutputNameTest, GetsBmpAndMustNameAFolder)
{
    // A name gets ".bmp" unless it already ends in lower-case ".bmp", so "/maps/area.BMP" becomes
    // "/maps/area.BMP.bmp".
    const std::string extended = EnsureBitmapExtension(GetParam().typed);
    EXPECT_EQ(extended, GetParam().extended);
    EXPECT_EQ(IsAcceptedOutputName(extended), GetParam().accepted);
}

// Bare names such as "area" and "bmp" are still refused after the extension is added, while
// "/maps/area" is accepted as "/maps/area.bmp".
INSTANTIATE_TEST_SUITE_P(, OutputNameTest,
                         testing::Values(NameCase{"area", "area.bmp", false}, NameCase{"", "", false},
                                         NameCase{"area.bmp", "area.bmp", false},
                                         NameCase{"/maps/area.bmp", "/maps/area.bmp", true},
                                         NameCase{"/maps/area", "/maps/area.bmp", true},
                                         NameCase{"/maps/area.BMP", "/maps/area.BMP.bmp", true},
                                         NameCase{"bmp", "bmp.bmp", false}, NameCase{"a|b", "a|b.bmp", true}));

TEST(MosaicFilePath, NumbersEveryFileEvenAlone)
{
    // The band number goes just before the final ".bmp", even when there is only one file, and
    // dots earlier in the name or in the folder are left alone.
    EXPECT_EQ(MosaicFilePath("/maps/area.bmp", 1), "/maps/area1.bmp");
    EXPECT_EQ(MosaicFilePath("/maps/area.bmp", 12), "/maps/area12.bmp");
    EXPECT_EQ(MosaicFilePath("/maps/area.BMP.bmp", 2), "/maps/area.BMP2.bmp");
    EXPECT_EQ(MosaicFilePath("/maps.d/x.bmp", 1), "/maps.d/x1.bmp");
}

namespace {

struct BandRows {
    int first;
    int last;
    int rows;
    long long size;
};

// One plan to check: the limit passed in, the grid, whether the limit had to be raised and its
// value afterwards, the file and row counts, and the bands expected in order.
struct PlanCase {
    const char* name;
    long long sizeLimit;
    ProjectGrid grid; // max, x, y, min
    bool raised;
    long long limitAfter;
    long long fileCount;
    long long rowsPerFile;
    std::vector<BandRows> bands;
};

std::ostream& operator<<(std::ostream& out, const PlanCase& c)
{
    return out << c.name;
}

} // namespace

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, CutsTheRowsIntoBands)
{
    const PlanCase& c = GetParam();
    const CombinePlan plan = PlanCombine(c.sizeLimit, c.grid, "/maps/area.bmp");
    // In TwoThousandByTwo a single row of 2000 tiles takes 393,216,000 bytes, more than 250 * M,
    // so the limit is raised to that row plus the 54-byte header: 393,216,054.
    EXPECT_EQ(plan.sizeLimitRaised, c.raised);
    EXPECT_EQ(plan.sizeLimit, c.limitAfter);
    EXPECT_EQ(plan.fileCount, c.fileCount);
    EXPECT_EQ(plan.rowsPerFile, c.rowsPerFile);
    // The band count can fall below the file count. In SixHundredByTen, 5 files are counted, but
    // bands of 3, 3, 3 and 1 rows already cover the 10 rows. NoRows and FirstRowAfterLast, whose
    // last row number lies before the first, and the negative grids get no band at all.
    ASSERT_EQ(plan.bandCount, static_cast<long long>(c.bands.size()));
    for (std::size_t i = 0; i < c.bands.size(); ++i) {
        const MosaicBand band = plan.band(static_cast<long long>(i) + 1);
        EXPECT_EQ(band.path, "/maps/area" + std::to_string(i + 1) + ".bmp");
        EXPECT_EQ(band.firstRowNumber, c.bands[i].first) << "band " << i + 1;
        EXPECT_EQ(band.lastRowNumber, c.bands[i].last) << "band " << i + 1;
        EXPECT_EQ(band.tileRowCount, c.bands[i].rows) << "band " << i + 1;
        EXPECT_EQ(band.fileSize, c.bands[i].size) << "band " << i + 1;
    }
}

// Each tile takes 196,608 bytes, each file has a 54-byte header, and row numbers step by 100. The
// expected figures fit fileCount = total bytes / limit, rounded up, and rowsPerFile = rows /
// fileCount + 1. For example, 100 columns give 19,660,800 bytes a row; 100 rows need 1,966,080,000
// bytes, so 2 files of 51 rows, the first being 51 * 19,660,800 + 54 = 1,002,700,854 bytes.
INSTANTIATE_TEST_SUITE_P(
    , PlanTest,
    testing::Values(PlanCase{"HundredByHundredDefaultLimit",
                             1000 * M,
                             {10900, 100, 100, 1000},
                             false,
                             1048576000,
                             2,
                             51,
                             {{1000, 6000, 51, 1002700854}, {6100, 10900, 49, 963379254}}},
                    PlanCase{"TenByTenInOneFile",
                             1000 * M,
                             {1900, 10, 10, 1000},
                             false,
                             1048576000,
                             1,
                             11,
                             {{1000, 1900, 10, 19660854}}},
                    PlanCase{"TwoThousandByTwoRaisesTheLimit",
                             250 * M,
                             {1100, 2000, 2, 1000},
                             true,
                             393216054,
                             2,
                             2,
                             {{1000, 1100, 2, 786432054}}},
                    PlanCase{"SixHundredByTenGivesThreeThreeThreeOne",
                             250 * M,
                             {1900, 600, 10, 1000},
                             false,
                             262144000,
                             5,
                             3,
                             {{1000, 1200, 3, 353894454},
                              {1300, 1500, 3, 353894454},
                              {1600, 1800, 3, 353894454},
                              {1900, 1900, 1, 117964854}}},
                    PlanCase{
                        "OneTile", 1000 * M, {1000, 1, 1, 1000}, false, 1048576000, 1, 2, {{1000, 1000, 1, 196662}}},
                    PlanCase{"NoRows", 1000 * M, {900, 5, 0, 1000}, false, 1048576000, 1, 1, {}},
                    PlanCase{"NoPicturesKeys", 1000 * M, {0, 0, 0, 0}, false, 1048576000, 1, 1, {{0, 0, 1, 54}}},
                    PlanCase{"NegativeColumns", 1000 * M, {1900, -10000, 10, 1000}, false, 1048576000, 0, 0, {}},
                    PlanCase{"NegativeRows", 1000 * M, {1900, 10, -5, 1000}, false, 1048576000, 0, 0, {}},
                    PlanCase{"FirstRowAfterLast", 1000 * M, {-1000, 3, 3, 1000}, false, 1048576000, 1, 4, {}}),
    [](const testing::TestParamInfo<PlanCase>& test) { return test.param.name; });

TEST(Plan, AbsurdGridsNeitherOverflowNorRunAway)
{
    // The widest grid: one tile row is far beyond 4 GiB, so its file will be
    // refused, but planning it is fine.
    const CombinePlan wide = PlanCombine(1000 * M, {1000, INT_MAX, 1, 1000}, "/m/a.bmp");
    // INT_MAX columns of 196,608 bytes make one row far above 1000 * M, so the limit has to be
    // raised to hold that row.
    EXPECT_TRUE(wide.sizeLimitRaised);
    ASSERT_EQ(wide.bandCount, 1);
    EXPECT_EQ(wide.band(1).tileRowCount, 1);
    EXPECT_GT(wide.band(1).fileSize, 0xFFFFFFFFll);

    // Every count and row number at its extreme: the product of the sizes
    // does not fit in 64 bits.
    const CombinePlan huge = PlanCombine(1000 * M, {INT_MAX, INT_MAX, INT_MAX, INT_MIN}, "/m/a.bmp");
    // Rows run from INT_MIN up to INT_MAX, and the checks only ask that every band stays within
    // the int range and holds at least one row.
    ASSERT_GT(huge.bandCount, 0);
    EXPECT_GE(huge.rowsPerFile, 1);
    const MosaicBand first = huge.band(1);
    const MosaicBand last = huge.band(huge.bandCount);
    EXPECT_EQ(first.firstRowNumber, INT_MIN);
    EXPECT_LE(last.firstRowNumber, INT_MAX);
    EXPECT_LE(last.lastRowNumber, INT_MAX);
    EXPECT_GE(last.tileRowCount, 1);
    EXPECT_GT(first.fileSize, 0); // saturated, not wrapped

    // A negative size limit is raised like any other small one.
    const CombinePlan negative = PlanCombine(-5, {1000, 1, 1, 1000}, "/m/a.bmp");
    EXPECT_TRUE(negative.sizeLimitRaised);
    EXPECT_EQ(negative.bandCount, 1);
}

// Plans that must not start: grids no project can have, and bands the disk
// cannot hold. The text names the figures.
struct RefusalCase {
    const char* name;
    ProjectGrid grid; // last row number, tiles per row, rows, first row number
    // Free bytes where the files go; -1 stands for an unknown amount and never causes a disk
    // refusal.
    long long freeBytes;
    std::string refusal;
};

class PlanRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(PlanRefusalTest, NamesWhatCannotBeWritten)
{
    const CombinePlan plan = PlanCombine(1000 * M, GetParam().grid, "/m/a.bmp");
    EXPECT_EQ(PlanRefusal(plan, GetParam().freeBytes), GetParam().refusal);
}

// Three tiles a row: 589,824 bytes a tile row, one band of two rows.
constexpr long long kTwoRowsOfThree = 2 * 3 * 196608 + 54;

// The rows named are the larger of the y count and the span of row numbers. Rows 1000 to
// 100,001,000 in steps of 100 make 1,000,001 rows although y is 2, and a y of 1,000,000,000 is
// named although its row numbers span fewer. A row of three tiles is 589,824 bytes, so two rows
// plus the header need 1,179,702 bytes, and exactly that much free space passes.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanRefusalTest,
    testing::Values(
        RefusalCase{"NineTilesClaimingABillionRows",
                    {100000000, 3, 1000000000, 1000},
                    1LL << 50,
                    "The project's grid of 3 columns and 1,000,000,000 rows cannot exist (at most 1,000,000 of "
                    "each); no mosaic file was written."},
        RefusalCase{"RowNumbersSpanningTooManyRows",
                    {100001000, 3, 2, 1000},
                    1LL << 50,
                    "The project's grid of 3 columns and 1,000,001 rows cannot exist (at most 1,000,000 of each); "
                    "no mosaic file was written."},
        RefusalCase{"TooManyColumns",
                    {1000, 1000001, 1, 1000},
                    1LL << 50,
                    "The project's grid of 1,000,001 columns and 1 rows cannot exist (at most 1,000,000 of each); "
                    "no mosaic file was written."},
        RefusalCase{"MoreThanTheDiskHolds",
                    {1100, 3, 2, 1000},
                    kTwoRowsOfThree - 1,
                    "The mosaic files need 1,179,702 bytes but only 1,179,701 bytes are free where they go; no "
                    "mosaic file was written."},
        RefusalCase{"ExactlyWhatTheDiskHolds", {1100, 3, 2, 1000}, kTwoRowsOfThree, ""},
        RefusalCase{"FreeSpaceUnknown", {1100, 3, 2, 1000}, -1, ""},
        RefusalCase{"LargestGrid", {1000, 1000000, 1, 1000}, 1LL << 50, ""}),
    [](const testing::TestParamInfo<RefusalCase>& test) { return std::string(test.param.name); });

TEST(Plan, TotalBytesAddsEveryBandTheLastOneShorter)
{
    // Five rows of one tile, two rows a file: bands of 2, 2 and 1 rows.
    const CombinePlan plan = PlanCombine(2 * 196608 + 54, {1400, 1, 5, 1000}, "/m/a.bmp");
    // The limit of 393,270 bytes holds two one-tile rows plus the header. The 983,040 bytes of
    // tiles then need 3 files, and 5 / 3 + 1 gives 2 rows a file.
    ASSERT_EQ(plan.bandCount, 3);
    long long sum = 0;
    for (long long k = 1; k <= plan.bandCount; ++k)
        sum += plan.band(k).fileSize;
    // Each band carries its own header, so the total is 393,270 + 393,270 + 196,662 = 983,202
    // bytes.
    EXPECT_EQ(plan.totalBytes(), sum);
}
