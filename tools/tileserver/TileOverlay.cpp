#include "TileOverlay.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace tessaro::tools {

namespace {

constexpr int kGridStep = 64;
// How far a grid pixel moves from the imagery: enough to be seen on sea and
// on ice alike, little enough not to hide what lies under it.
constexpr int kGridShift = 28;

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kBoxPadding = 3;
constexpr int kBoxMargin = 2;
constexpr std::uint8_t kTextLevel = 235;

// 5 x 7 glyphs, one byte a row, the leftmost pixel in bit 4.
struct Glyph {
    char character;
    std::uint8_t rows[kGlyphHeight];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
};

const Glyph* FindGlyph(char character)
{
    for (const Glyph& glyph : kGlyphs)
        if (glyph.character == character) return &glyph;
    return nullptr;
}

class Canvas {
public:
    Canvas(std::uint8_t* pixels, int width, int height) : pixels_(pixels), width_(width), height_(height) {}

    int width() const { return width_; }
    int height() const { return height_; }

    std::uint8_t* at(int x, int y) const
    {
        return pixels_ + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x) * 3;
    }

    // Lightens dark pixels and darkens light ones by the same step, so a
    // line shows faintly on any imagery.
    void shiftFromMiddle(int x, int y) const
    {
        std::uint8_t* p = at(x, y);
        const int sum = p[0] + p[1] + p[2];
        const int step = sum < 3 * 128 ? kGridShift : -kGridShift;
        for (int channel = 0; channel < 3; ++channel)
            p[channel] = static_cast<std::uint8_t>(std::clamp(p[channel] + step, 0, 255));
    }

    // A box darkened to a quarter of its imagery: dark enough for light text,
    // while the imagery still shows through.
    void darken(int left, int top, int right, int bottom) const
    {
        for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y)
            for (int x = std::max(left, 0); x < std::min(right, width_); ++x) {
                std::uint8_t* p = at(x, y);
                for (int channel = 0; channel < 3; ++channel)
                    p[channel] = static_cast<std::uint8_t>(p[channel] / 4);
            }
    }

    void fill(int left, int top, int size, std::uint8_t level) const
    {
        for (int y = top; y < top + size; ++y)
            for (int x = left; x < left + size; ++x)
                if (x >= 0 && x < width_ && y >= 0 && y < height_) {
                    std::uint8_t* p = at(x, y);
                    p[0] = p[1] = p[2] = level;
                }
    }

private:
    std::uint8_t* pixels_;
    int width_;
    int height_;
};

void DrawGrid(const Canvas& canvas)
{
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (x % kGridStep == 0 || y % kGridStep == 0) canvas.shiftFromMiddle(x, y);
}

void DrawLabel(const Canvas& canvas, const std::string& text)
{
    // Glyphs doubled while the label fits across the tile; the longest labels
    // (zoom 24 and deeper, up to 24 characters) are drawn at their own size.
    const int room = canvas.width() - 2 * (kBoxMargin + kBoxPadding);
    const int characters = static_cast<int>(text.size());
    int scale = 2;
    while (scale > 1 && characters * (kGlyphWidth + 1) * scale - scale > room)
        --scale;
    const int advance = (kGlyphWidth + 1) * scale;
    const int textWidth = characters * advance - scale;
    const int textHeight = kGlyphHeight * scale;

    canvas.darken(kBoxMargin, kBoxMargin, kBoxMargin + textWidth + 2 * kBoxPadding,
                  kBoxMargin + textHeight + 2 * kBoxPadding);
    const int left = kBoxMargin + kBoxPadding;
    const int top = kBoxMargin + kBoxPadding;
    for (int i = 0; i < characters; ++i) {
        const Glyph* glyph = FindGlyph(text[static_cast<std::size_t>(i)]);
        if (glyph == nullptr) continue;
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int column = 0; column < kGlyphWidth; ++column)
                if (glyph->rows[row] & (0x10 >> column))
                    canvas.fill(left + i * advance + column * scale, top + row * scale, scale, kTextLevel);
    }
}

} // namespace

void DrawTileOverlay(std::uint8_t* pixels, int width, int height, const TileAddress& tile)
{
    const Canvas canvas(pixels, width, height);
    DrawGrid(canvas);
    if (tile.zoom >= kFirstLabelledZoom)
        DrawLabel(canvas,
                  std::to_string(tile.zoom) + "/" + std::to_string(tile.column) + "/" + std::to_string(tile.row));
}

} // namespace tessaro::tools
