// The viewer's tiles decoded by their content.
#include "TileCache.h"

#include "FileIo.h"
#include "PictureTestFiles.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::test;

// A PNG or WebP stored under a tile's usual name shows as its pixels, whole
// or at half size for a zoomed-out view.
TEST(TileCache, ShowsPngAndWebpTilesByTheirContent)
{
    Sandbox sandbox;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x < 128 ? 200 : 10), 60, static_cast<std::uint8_t>(y)});
    WriteFileBytes(sandbox.file("1000-1.jpeg"), EncodePng(256, 256, rgb));
    WriteFileBytes(sandbox.file("1000-2.jpeg"), EncodeWebp(256, 256, rgb, true));
    for (const char* name : {"1000-1.jpeg", "1000-2.jpeg"}) {
        TileCache whole;
        const BgrImage* tile = whole.find(sandbox.file(name), 256);
        ASSERT_NE(tile, nullptr) << name;
        EXPECT_EQ(tile->row(100)[3 * 20 + 2], 200) << name;
        EXPECT_EQ(tile->row(100)[3 * 200 + 2], 10) << name;
        EXPECT_EQ(tile->row(100)[3 * 20 + 0], 100) << name;

        TileCache half(4, 2);
        const BgrImage* small = half.find(sandbox.file(name), 128);
        ASSERT_NE(small, nullptr) << name;
        EXPECT_EQ(small->width, 128);
        EXPECT_EQ(small->row(50)[3 * 10 + 2], 200) << name;
        EXPECT_EQ(small->row(50)[3 * 100 + 2], 10) << name;
    }
}
