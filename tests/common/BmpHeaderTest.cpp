/*
 * Checks that EncodeBmp24Header turns a Bmp24Layout, given positionally as width, height, pixel
 * bytes, whether size and resolution are recorded and the resolution, into exactly the 54 expected
 * bytes, built field by field with Header.
 */
#include "BmpHeader.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessaro;

namespace {

struct HeaderCase {
    const char* name;
    Bmp24Layout layout;
    std::string expected; // all 54 bytes
};

std::string Le32(std::uint32_t v)
{
    // Least significant byte first: Le32(54) gives the bytes 54, 0, 0, 0.
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>(v >> 24)};
}

std::string Header(std::uint32_t width, std::uint32_t height, std::uint32_t pixelBytes, std::uint32_t sizeField,
                   std::uint32_t resolution)
{
    // The size field is 54 plus the pixel bytes, so LargestFile's 0xFFFFFFFF - 54 reaches exactly
    // 0xFFFFFFFF without wrapping. In Mosaic, 3 x 2 tiles of 196608 bytes make the 768 x 512 x 3
    // pixel bytes. In SavedView, 681 x 3 = 2043 bytes per row, padded to 2044.
    return "BM" + Le32(54 + pixelBytes) + Le32(0) + Le32(54) + Le32(40) + Le32(width) + Le32(height) +
           std::string("\x01\x00\x18\x00", 4) + Le32(0) + Le32(sizeField) + Le32(resolution) + Le32(resolution) +
           Le32(0) + Le32(0);
}

class BmpHeaderBytes : public ::testing::TestWithParam<HeaderCase> {};

} // namespace

TEST_P(BmpHeaderBytes, AreExactlyTheHeadersOfThe24BitBitmap)
{
    const auto header = EncodeBmp24Header(GetParam().layout);
    EXPECT_EQ(std::string(header.begin(), header.end()), GetParam().expected);
}

// A mosaic of 3 x 2 tiles leaves size and resolution unspecified; a saved
// view of 681 x 5 pixels (rows padded to 2044 bytes) records both.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BmpHeaderBytes,
    ::testing::Values(
        HeaderCase{"Mosaic", {768, 512, 3 * 196608 * 2, false, 0}, Header(768, 512, 3 * 196608 * 2, 0, 0)},
        HeaderCase{"SavedView", {681, 5, 2044 * 5, true, 2835}, Header(681, 5, 2044 * 5, 2044 * 5, 2835)},
        HeaderCase{
            "LargestFile", {65536, 65535, 0xFFFFFFFFu - 54, false, 0}, Header(65536, 65535, 0xFFFFFFFFu - 54, 0, 0)}),
    [](const auto& test) { return std::string(test.param.name); });
