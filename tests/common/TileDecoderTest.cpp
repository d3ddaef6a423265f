// Tiles decoded by their content: JPEG, PNG and WebP, each within the tile limits.
#include "TileDecoder.h"

#include "FileIo.h"
#include "JpegTestFiles.h"
#include "PictureTestFiles.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tessaro;
using namespace tessaro::test;

namespace {

BgrImage Decode(const std::string& bytes, JpegScale scale = JpegScale::Whole)
{
    return DecodeTileBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), "tile.jpeg", kTileLimits,
                            scale);
}

// Every pixel a colour of its own: red from the column, green from the row.
std::vector<std::uint8_t> Gradient(int width, int height)
{
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 77});
    return rgb;
}

struct LosslessCase {
    const char* name;
    std::string (*encode)(int, int, const std::vector<std::uint8_t>&);
};

void PrintTo(const LosslessCase& c, std::ostream* out)
{
    *out << c.name;
}

class LosslessTiles : public testing::TestWithParam<LosslessCase> {};

} // namespace

// Read from a file named like any tile, the picture is the one encoded, pixel
// for pixel, in bitmap order; halved, each pixel is the mean of its 2 x 2.
TEST_P(LosslessTiles, DecodeToTheirPixelsWhateverTheFileIsCalled)
{
    Sandbox sandbox;
    const std::vector<std::uint8_t> rgb = Gradient(256, 256);
    const std::string path = sandbox.file("1000-1.jpeg");
    WriteFileBytes(path, GetParam().encode(256, 256, rgb));

    const BgrImage image = DecodeTileFile(path);
    ASSERT_EQ(image.width, 256);
    ASSERT_EQ(image.height, 256);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(image.pixels[i], rgb[i + 2]) << i;
        ASSERT_EQ(image.pixels[i + 1], rgb[i + 1]) << i;
        ASSERT_EQ(image.pixels[i + 2], rgb[i]) << i;
    }

    const BgrImage half = DecodeTileFile(path, kTileLimits, JpegScale::Half);
    ASSERT_EQ(half.width, 128);
    ASSERT_EQ(half.height, 128);
    // Column 2x and 2x + 1 average to 2x + 0.5, rounded up; so do the rows.
    EXPECT_EQ(half.row(10)[3 * 20 + 2], 41);
    EXPECT_EQ(half.row(10)[3 * 20 + 1], 21);
    EXPECT_EQ(half.row(10)[3 * 20 + 0], 77);
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessTiles,
                         testing::Values(LosslessCase{"Png",
                                                      [](int w, int h, const std::vector<std::uint8_t>& rgb) {
                                                          return EncodePng(w, h, rgb);
                                                      }},
                                         LosslessCase{"LosslessWebp",
                                                      [](int w, int h, const std::vector<std::uint8_t>& rgb) {
                                                          return EncodeWebp(w, h, rgb, true);
                                                      }}),
                         [](const testing::TestParamInfo<LosslessCase>& c) { return std::string(c.param.name); });

TEST(TileDecoder, LossyWebpAndJpegKeepTheirColour)
{
    const std::vector<std::uint8_t> solid(64 * 64 * 3, 0);
    std::vector<std::uint8_t> orange;
    for (int i = 0; i < 64 * 64; ++i)
        orange.insert(orange.end(), {230, 120, 20});
    for (const std::string& bytes : {EncodeWebp(64, 64, orange, false), EncodeSolidJpeg(64, 64, 230, 120, 20)}) {
        const BgrImage image = Decode(bytes);
        ASSERT_EQ(image.width, 64);
        EXPECT_NEAR(image.row(30)[3 * 30 + 0], 20, 4);
        EXPECT_NEAR(image.row(30)[3 * 30 + 1], 120, 4);
        EXPECT_NEAR(image.row(30)[3 * 30 + 2], 230, 4);
    }
}

// A transparent pixel is white, a half-transparent one halfway to white.
TEST(TileDecoder, TransparencyIsLaidOverWhite)
{
    const std::vector<std::uint8_t> rgba = {0, 0, 0, 0, 0, 0, 0, 255, 200, 100, 0, 128, 10, 20, 30, 255};
    const BgrImage image = Decode(EncodePng(2, 2, rgba, true));
    const std::vector<std::uint8_t> bgr = {255, 255, 255, 0, 0, 0, 127, 177, 227, 30, 20, 10};
    EXPECT_EQ(image.pixels, bgr);
}

// A header that claims a huge picture is refused before any pixel memory is
// taken, for every kind; so is a real picture beyond the limits.
TEST(TileDecoder, PicturesLargerThanATileMayBeAreRefused)
{
    const std::string png = EncodePng(8, 8, Gradient(8, 8));
    const std::string bombs[] = {ClaimPngSize(png, 100000, 100000), ClaimPngSize(png, 1025, 1),
                                 WebpClaimingSize(16384, 16384), WebpClaimingSize(1, 1025),
                                 EncodePng(1100, 4, Gradient(1100, 4))};
    for (const std::string& bomb : bombs) {
        try {
            Decode(bomb);
            ADD_FAILURE() << "decoded a bomb of " << bomb.size() << " bytes";
        } catch (const JpegError& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot decode tile.jpeg: the picture is too large");
        }
    }
}

TEST(TileDecoder, DamagedPicturesThrowNamingTheFile)
{
    const std::string png = EncodePng(16, 16, Gradient(16, 16));
    const std::string webp = EncodeWebp(16, 16, Gradient(16, 16), false);
    for (const std::string& bytes :
         {png.substr(0, png.size() / 2), webp.substr(0, webp.size() - 10), std::string("GIF89a\x01\x00", 8)}) {
        try {
            Decode(bytes);
            ADD_FAILURE() << "decoded a damaged picture";
        } catch (const JpegError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Cannot decode tile.jpeg: ", 0), 0u) << error.what();
        }
    }
}
