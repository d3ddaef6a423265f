/*
 * Checks the JPEG decoder. DecodeJpegBuffer and DecodeJpegFile give a BgrImage with three bytes
 * per pixel in blue, green, red order and row 0 at the top. Broken, oversized or unreadable input
 * throws JpegError naming the file. By default frames wider or taller than 1024 pixels are refused
 * from their headers; JpegLimits can raise that, JpegScale shrinks the output, and
 * ReadJpegYCbCrLayout reports colour sampling from the headers alone.
 */
#include "JpegDecoder.h"

#include "JpegTestFiles.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Uses the default limits and the whole scale; the name appears in error messages.
BgrImage decode(const std::string& bytes, const std::string& name = "tile.jpeg")
{
    return DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), name);
}

void expectSolid(const BgrImage& image, int blue, int green, int red)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Each pixel takes 3 bytes, so pixel x starts at byte 3 * x of row(y).
            const std::uint8_t* p = image.row(y) + 3 * x;
            // A difference of 1 is allowed for rounding in the lossy colour conversion.
            ASSERT_LE(std::abs(p[0] - blue), 1) << x << "," << y;
            ASSERT_LE(std::abs(p[1] - green), 1) << x << "," << y;
            ASSERT_LE(std::abs(p[2] - red), 1) << x << "," << y;
        }
}

} // namespace

TEST(JpegDecoder, ColourComesOutInBitmapOrder)
{
    // The encoder gets red 200, green 40, blue 10, and the decoder must give them back in the
    // order 10, 40, 200.
    const BgrImage image = decode(EncodeSolidJpeg(24, 16, 200, 40, 10));
    EXPECT_EQ(image.width, 24);
    EXPECT_EQ(image.height, 16);
    // 24 x 16 x 3 = 1152 bytes: the pixel buffer holds no row padding.
    ASSERT_EQ(image.pixels.size(), 24u * 16 * 3);
    expectSolid(image, 10, 40, 200);
}

TEST(JpegDecoder, RowsRunFromTheTop)
{
    // Top half white, bottom half black.
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                rgb.push_back(y < 8 ? 255 : 0);
    const BgrImage image = decode(EncodeJpeg(16, 16, rgb));
    // row(0) is in the white top half and row(15) in the black bottom half; the wide margins
    // absorb compression smear.
    EXPECT_GT(image.row(0)[0], 240);
    EXPECT_LT(image.row(15)[0], 15);
}

TEST(JpegDecoder, GreyscaleAndCmykBecomeColour)
{
    // A grey level comes out as equal blue, green and red.
    expectSolid(decode(EncodeGreyJpeg(8, 8, 128)), 128, 128, 128);
    // Adobe CMYK is stored inverted: 255 means no ink, so this is pure cyan ink.
    const BgrImage cmyk = decode(EncodeCmykJpeg(8, 8, 0, 255, 255, 255));
    EXPECT_EQ(cmyk.width, 8);
    // Only the size is checked for CMYK, not the resulting colour.
    ASSERT_EQ(cmyk.pixels.size(), 8u * 8 * 3);
}

TEST(JpegDecoder, BadInputThrowsNamingTheFile)
{
    const std::string good = EncodeSolidJpeg(64, 64, 1, 2, 3);
    const std::string cases[] = {
        std::string(),                      // empty
        good.substr(0, good.size() / 2),    // cut short
        good.substr(0, 2),                  // only the start marker
        "<html><body>banned</body></html>", // not a JPEG
        std::string("\xFF\xD8\xFF\xD9", 4), // markers without a picture
    };
    for (const std::string& bytes : cases) {
        try {
            decode(bytes, "/p/1000-1.jpeg");
            ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
        } catch (const JpegError& e) {
            // The name only has to appear somewhere in the message, whatever the cause.
            EXPECT_NE(std::string(e.what()).find("/p/1000-1.jpeg"), std::string::npos) << e.what();
        }
    }
}

TEST(JpegDecoder, FilesAndMissingFiles)
{
    Sandbox box;
    WriteFileBytes(box.file("a.jpeg"), EncodeSolidJpeg(256, 256, 0, 0, 255));
    const BgrImage image = DecodeJpegFile(box.file("a.jpeg"));
    EXPECT_EQ(image.width, 256);
    expectSolid(image, 255, 0, 0);
    // A missing file and a folder both throw JpegError.
    EXPECT_THROW(DecodeJpegFile(box.file("missing.jpeg")), JpegError);
    EXPECT_THROW(DecodeJpegFile(box.path()), JpegError);
}

// A tile file is read only up to the largest body the downloader stores: a
// picture followed by padding decodes at that size and is refused one byte
// beyond it, as is a link to a much larger file (which no read touches).
TEST(JpegDecoder, TileFileLargerThanTheDownloaderStoresIsNotRead)
{
    Sandbox box;
    // A file of exactly kMaxTileFileBytes bytes must still decode; the message below gives that
    // limit as 4194304 bytes, which is 4 x 1024 x 1024.
    WritePaddedJpeg(box.file("limit.jpeg"), static_cast<long long>(kMaxTileFileBytes));
    expectSolid(DecodeJpegFile(box.file("limit.jpeg")), 90, 60, 30);
    WriteOversizedTile(box.file("over.jpeg"));
    WriteLinkToAHugeTile(box.file("link.jpeg"));
    for (const std::string name : {"over.jpeg", "link.jpeg"}) {
        try {
            DecodeJpegFile(box.file(name));
            ADD_FAILURE() << name << " decoded";
        } catch (const JpegError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot read " + box.file(name) + ": the file is larger than 4194304 bytes");
        }
    }
}

TEST(JpegDecoder, DeliveredBlankTileDecodes)
{
    // The blank tile delivered in resources must decode at 256 x 256.
    const BgrImage image = DecodeJpegFile(std::string(TESSARO_SOURCE_DIR) + "/resources/blank.jpeg");
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 256);
}

// Headers that claim more than a tile may be are refused before any pixel
// memory is taken: the message says so instead of running out of data.
struct ClaimCase {
    const char* name;
    std::string bytes;
    bool accepted;
};

class FrameSizeLimit : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(FrameSizeLimit, RefusesPicturesLargerThanATileMayBe)
{
    // 1025 on either side is refused while 1024 x 1024 passes, so the limit is 1024 pixels per
    // side, checked on width and height separately.
    if (GetParam().accepted) {
        EXPECT_NO_THROW(decode(GetParam().bytes));
        return;
    }
    try {
        decode(GetParam().bytes, "/p/1000-1.jpeg");
        ADD_FAILURE() << "decoded";
    } catch (const JpegError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot decode /p/1000-1.jpeg: the picture is too large");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Claims, FrameSizeLimit,
    ::testing::Values(
        ClaimCase{"Progressive8000", ClaimFrameSize(EncodeSolidJpeg(16, 16, 9, 9, 9), 8000, 8000, true), false},
        ClaimCase{"Baseline8000", ClaimFrameSize(EncodeSolidJpeg(16, 16, 9, 9, 9), 8000, 8000, false), false},
        ClaimCase{"Cmyk8192", ClaimFrameSize(EncodeCmykJpeg(16, 16, 0, 0, 0, 0), 8192, 8192, true), false},
        ClaimCase{"OneColumnTooWide", ClaimFrameSize(EncodeSolidJpeg(16, 16, 9, 9, 9), 1025, 16, false), false},
        ClaimCase{"OneRowTooHigh", ClaimFrameSize(EncodeSolidJpeg(16, 16, 9, 9, 9), 16, 1025, false), false},
        ClaimCase{"LargestAccepted", EncodeSolidJpeg(1024, 1024, 9, 9, 9), true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(JpegDecoder, LargerLimitsLetALargePictureThrough)
{
    const std::string picture = EncodeSolidJpeg(2048, 16, 200, 100, 50);
    // 2048 pixels wide exceeds the default 1024, so only the call with larger limits decodes it.
    EXPECT_THROW(decode(picture), JpegError);
    const BgrImage image = DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(picture.data()), picture.size(),
                                            "earth.jpg", JpegLimits{4096, 2048});
    EXPECT_EQ(image.width, 2048);
}

// Scaled decoding gives the picture at 1/2, 1/4 or 1/8 of its size, rounded
// up, in the same colours; the limits still apply to the file's own size.
struct ScaleCase {
    const char* name;
    JpegScale scale;
    int width;
    int height;
};

class ScaledDecoding : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaledDecoding, GivesTheSmallerPictureInItsColours)
{
    const ScaleCase& c = GetParam();
    const std::string tile = EncodeSolidJpeg(256, 100, 30, 140, 220);
    const BgrImage image = DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(tile.data()), tile.size(),
                                            "tile.jpeg", kTileLimits, c.scale);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    expectSolid(image, 220, 140, 30);

    // The oversized claim must be refused at every scale, since the limits apply to the frame the
    // file declares.
    const std::string bomb = ClaimFrameSize(EncodeSolidJpeg(16, 16, 9, 9, 9), 8000, 8000, true);
    EXPECT_THROW(DecodeJpegBuffer(reinterpret_cast<const std::uint8_t*>(bomb.data()), bomb.size(), "b.jpeg",
                                  kTileLimits, c.scale),
                 JpegError);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledDecoding,
                         ::testing::Values(ScaleCase{"Whole", JpegScale::Whole, 256, 100},
                                           ScaleCase{"Half", JpegScale::Half, 128, 50},
                                           ScaleCase{"Quarter", JpegScale::Quarter, 64, 25},
                                           ScaleCase{"Eighth", JpegScale::Eighth, 32, 13}),
                         [](const auto& test) { return std::string(test.param.name); });

// The headers tell whether a TIFF's JPEG tile can hold the stream as it is,
// and how its colour is sampled; anything else gives nothing.
struct LayoutCase {
    const char* name;
    std::string jpeg;
    int horizontal; // 0: no layout
    int vertical;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c)
{
    return out << c.name;
}

class YCbCrLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(YCbCrLayouts, SayHowAColourJpegIsSampled)
{
    const LayoutCase& c = GetParam();
    const std::optional<JpegYCbCrLayout> layout =
        ReadJpegYCbCrLayout(reinterpret_cast<const std::uint8_t*>(c.jpeg.data()), c.jpeg.size());
    // A horizontal of 0 marks the inputs that must give no layout: greyscale, CMYK, progressive,
    // non-JPEG and empty.
    if (c.horizontal == 0) {
        EXPECT_FALSE(layout.has_value());
        return;
    }
    ASSERT_TRUE(layout.has_value());
    // Every stream with a layout is 256 x 96, so the size must come from its headers; Halved
    // colour reports 2 x 2 and Full reports 1 x 1.
    EXPECT_EQ(layout->width, 256);
    EXPECT_EQ(layout->height, 96);
    EXPECT_EQ(layout->horizontal, c.horizontal);
    EXPECT_EQ(layout->vertical, c.vertical);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, YCbCrLayouts,
    ::testing::Values(
        LayoutCase{"ColourHalved", EncodeJpeg(256, 96, std::vector<std::uint8_t>(256 * 96 * 3, 90), 85, Chroma::Halved),
                   2, 2},
        LayoutCase{"FullColour", EncodeJpeg(256, 96, std::vector<std::uint8_t>(256 * 96 * 3, 90), 85, Chroma::Full), 1,
                   1},
        LayoutCase{"Greyscale", EncodeGreyJpeg(256, 96, 90), 0, 0},
        LayoutCase{"Cmyk", EncodeCmykJpeg(256, 96, 0, 0, 0, 0), 0, 0},
        LayoutCase{"Progressive", ClaimFrameSize(EncodeSolidJpeg(256, 96, 9, 9, 9), 256, 96, true), 0, 0},
        LayoutCase{"NotAJpeg", std::string("GIF89a and so on"), 0, 0}, LayoutCase{"Empty", std::string(), 0, 0}),
    [](const auto& test) { return std::string(test.param.name); });
