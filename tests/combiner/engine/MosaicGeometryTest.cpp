/*
 * Checks MosaicGeometry, built from columns and rows of 256-pixel tiles, against hand-worked
 * numbers for a 24-bit bottom-up bitmap. The cases cover its sizes, the views it is written
 * through, pixel row offsets, the 54-byte header and the 4 GiB limit.
 */
#include "MosaicGeometry.h"

#include <gtest/gtest.h>

using namespace tessaro;

TEST(MosaicGeometry, HundredByFiftyOneIsWrittenThroughViewsOnTheGranularity)
{
    const MosaicGeometry geometry{100, 51};
    // 54 + 25600 × 13056 × 3 = 1002700854.
    EXPECT_EQ(geometry.fileSize(), 1002700854);
    EXPECT_EQ(geometry.imageWidth(), 25600);
    EXPECT_EQ(geometry.imageHeight(), 13056);
    // One tile row plus the header: 54 + 25600 × 256 × 3. Views start at (k - 1) × 19660800, which
    // equals 300 × 65536.
    EXPECT_EQ(geometry.viewLength(), 19660854);
    EXPECT_EQ(geometry.viewOffset(1), 0);
    EXPECT_EQ(geometry.viewOffset(2), 19660800);
    EXPECT_EQ(geometry.viewOffset(3), 39321600);
    for (long long k = 1; k <= 51; ++k)
        EXPECT_EQ(geometry.viewOffset(k) % 65536, 0) << k;
    // The last view ends exactly at the end of the file.
    EXPECT_EQ(geometry.viewOffset(51) + geometry.viewLength(), geometry.fileSize());
    EXPECT_TRUE(geometry.fitsInBitmap());
}

TEST(MosaicGeometry, BottomRowOfTheBottomRightTileEndsTheFirstPixelRow)
{
    const MosaicGeometry geometry{100, 51};
    // The first stored row ends at 54 + 76800; the last tile's 768 bytes start 768 bytes before
    // that, at 76086.
    EXPECT_EQ(geometry.pixelRowOffset(1, 1, 100) + 768, 54 + 25600 * 3);
    // The top row of the top left tile starts the last pixel row of the file.
    EXPECT_EQ(geometry.pixelRowOffset(51, 256, 1), geometry.fileSize() - 25600 * 3);
}

TEST(MosaicGeometry, HeadersDescribeTheFile)
{
    const auto header = MosaicHeader(MosaicGeometry{100, 51});
    const auto field = [&](int at, int size) {
        unsigned long value = 0;
        // Assembles a little-endian value of `size` bytes, shifting in the highest byte first.
        for (int b = size - 1; b >= 0; --b)
            value = value << 8 | header[at + b];
        return value;
    };
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[1], 'M');
    EXPECT_EQ(field(2, 4), 1002700854u);
    EXPECT_EQ(field(6, 4), 0u);
    EXPECT_EQ(field(10, 4), 54u);
    EXPECT_EQ(field(14, 4), 40u);
    EXPECT_EQ(field(18, 4), 25600u);
    EXPECT_EQ(field(22, 4), 13056u);
    EXPECT_EQ(field(26, 2), 1u);
    EXPECT_EQ(field(28, 2), 24u);
    for (int at = 30; at < 54; at += 4)
        EXPECT_EQ(field(at, 4), 0u) << at;
}

TEST(MosaicGeometry, FourGiBOrMoreDoesNotFit)
{
    // 21845 × 196608 + 54 = 4294901814 stays under 2^32; one more column adds 196608 and goes past
    // it.
    EXPECT_TRUE((MosaicGeometry{21845, 1}.fitsInBitmap()));
    EXPECT_FALSE((MosaicGeometry{21846, 1}.fitsInBitmap()));
    EXPECT_FALSE((MosaicGeometry{1, 21846}.fitsInBitmap()));
    EXPECT_FALSE((MosaicGeometry{2147483647, 2147483647}.fitsInBitmap()));
    EXPECT_FALSE((MosaicGeometry{-1, 1}.fitsInBitmap()));
    EXPECT_TRUE((MosaicGeometry{0, 1}.fitsInBitmap()));
}
