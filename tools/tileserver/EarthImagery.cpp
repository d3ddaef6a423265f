/*
 * Serves Mercator map tiles cut from one equirectangular picture of the Earth held in memory, or
 * from a generated globe when that picture cannot be decoded. The constructor decodes the picture
 * once into earth_, and from then on tilePicture only reads it. For each tile it maps every pixel
 * to a longitude and a latitude, samples earth_ bilinearly, draws the grid and label overlay and
 * encodes the result as JPEG, PNG or WebP. ParseTileKey and TileKey convert between quadtree keys
 * and zoom, column and row, and each is the inverse of the other.
 */
#include "EarthImagery.h"

#include "JpegEncoder.h"
#include "TileOverlay.h"
#include "TileSize.h"

#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tessaro::tools {

namespace {

constexpr double kPi = 3.141592653589793;

// A stand-in Earth: deep sea, a few bands of "land" whose edges wander with
// longitude, ice towards the poles and a graticule every 10 degrees.
BgrImage GeneratedEarth()
{
    // 2048 x 1024 keeps an equirectangular picture's 2:1 shape, so each column and each row covers
    // about 0.176 degrees.
    BgrImage image;
    image.width = 2048;
    image.height = 1024;
    image.pixels.resize(image.rowBytes() * image.height);
    for (int y = 0; y < image.height; ++y) {
        // The latitude is taken at the pixel centre: row 0 lies at 90 - 0.5 * 180 / 1024, about
        // 89.91 degrees north.
        const double lat = 90.0 - (y + 0.5) * 180.0 / image.height;
        for (int x = 0; x < image.width; ++x) {
            const double lon = (x + 0.5) * 360.0 / image.width - 180.0;
            // The wave bends the band edges, by up to 12 degrees with longitude and up to 8 with
            // latitude.
            const double wave = std::sin(lon * kPi / 45.0) * 12.0 + std::cos(lat * kPi / 30.0) * 8.0;
            std::uint8_t b = 110, g = 60, r = 20; // sea
            if (std::fabs(lat) > 70.0) {
                b = g = r = 235; // ice
            } else if (std::fmod(std::fabs(lat + wave) + 1000.0, 40.0) < 14.0) {
                b = 40, g = 110, r = 70; // land
            }
            // The grid marks pixels within 0.2 degrees past a multiple of 10 in either direction.
            // At about 0.176 degrees a pixel, each line is one or two pixels wide.
            if (std::fmod(lon + 180.0, 10.0) < 0.2 || std::fmod(lat + 90.0, 10.0) < 0.2) b = g = r = 200;
            // Pixels are stored as BGR, 3 bytes each, with rows rowBytes() apart.
            std::uint8_t* p = image.pixels.data() + image.rowBytes() * y + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    }
    return image;
}

} // namespace

bool ParseTileKey(const std::string& key, TileAddress& tile)
{
    // "t" alone is zoom 0, the single tile. At most kMaxZoom letters may follow it.
    if (key.empty() || key[0] != 't' || key.size() > 1 + static_cast<std::size_t>(kMaxZoom)) return false;
    TileAddress parsed;
    parsed.zoom = static_cast<int>(key.size()) - 1;
    for (std::size_t i = 1; i < key.size(); ++i) {
        static const std::string letters = "qrts";
        const std::size_t quarter = letters.find(key[i]);
        if (quarter == std::string::npos) return false;
        // Each letter adds one bit to the column and one to the row, because its index in "qrts"
        // holds the column bit in bit 0 and the row bit in bit 1. For "tsr", s (3) gives column 1
        // and row 1, then r (1) gives column 3 and row 2, at zoom 2.
        parsed.column = 2 * parsed.column + static_cast<long long>(quarter & 1);
        parsed.row = 2 * parsed.row + static_cast<long long>(quarter >> 1);
    }
    // tile is written only on success, so a rejected key leaves it unchanged.
    tile = parsed;
    return true;
}

std::string TileKey(const TileAddress& tile)
{
    std::string key = "t";
    // The bits are read from the highest level down, mirroring ParseTileKey: column 3 and row 2 at
    // zoom 2 give "s" and then "r", which makes "tsr".
    for (int level = tile.zoom - 1; level >= 0; --level) {
        const long long b = (tile.column >> level) & 1;
        const long long c = (tile.row >> level) & 1;
        key += "qrts"[b + 2 * c];
    }
    return key;
}

EarthImagery::EarthImagery(const std::string& equirectangularJpeg)
{
    try {
        // A whole-Earth picture, not a tile: far larger than a tile may be.
        earth_ = DecodeJpegFile(equirectangularJpeg, kEarthPictureLimits);
        // A decoded picture is used only when it is wider and taller than one pixel; otherwise the
        // generated globe replaces it.
        fromPicture_ = earth_.width > 1 && earth_.height > 1;
    } catch (const JpegError&) {
        // A JpegError, from a missing file or from bad data, falls back to the generated globe.
        // Any other exception reaches the caller.
        fromPicture_ = false;
    }
    if (!fromPicture_) earth_ = GeneratedEarth();
}

namespace {

// This uses libpng's simplified API twice. The first call, with a null buffer, only reports the
// size needed; the second writes into a string of that size, and resize trims it to the bytes
// written.
std::string EncodePng(const std::vector<std::uint8_t>& rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kTileSize;
    image.height = kTileSize;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot encode a PNG tile");
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr))
        throw std::runtime_error("cannot encode a PNG tile");
    png.resize(size);
    return png;
}

std::string EncodeWebp(const std::vector<std::uint8_t>& rgb)
{
    std::uint8_t* output = nullptr;
    const std::size_t size = WebPEncodeRGB(rgb.data(), kTileSize, kTileSize, kTileSize * 3, 85, &output);
    // libwebp's buffer is owned from here on, so WebPFree runs on every path, including the throw
    // below.
    const std::unique_ptr<std::uint8_t, void (*)(void*)> owned(output, WebPFree);
    if (size == 0) throw std::runtime_error("cannot encode a WebP tile");
    return std::string(reinterpret_cast<const char*>(output), size);
}

} // namespace

std::string EarthImagery::tileJpeg(const TileAddress& tile) const
{
    return tilePicture(tile, TilePicture::Jpeg);
}

std::string EarthImagery::tilePicture(const TileAddress& tile, TilePicture kind) const
{
    // 2^zoom tiles span the square map in each direction.
    const double tiles = std::ldexp(1.0, tile.zoom);
    const int w = earth_.width, h = earth_.height;

    // Longitude depends only on the pixel column and latitude only on the
    // pixel row, so each is worked out once per tile edge.
    std::vector<int> x0(kTileSize), x1(kTileSize);
    std::vector<double> fx(kTileSize);
    for (int px = 0; px < kTileSize; ++px) {
        // mercatorX is the pixel centre's share of the map's width. For example, zoom 1, column 1
        // and px 0 give (1 + 0.5 / kTileSize) / 2, just east of 0 degrees.
        const double mercatorX = (tile.column + (px + 0.5) / kTileSize) / tiles; // 0..1 from -180 to 180
        // The -0.5 aligns sampling with the picture's pixel centres, so fx is the weight of the
        // right-hand neighbour.
        const double sx = mercatorX * w - 0.5;
        const double left = std::floor(sx);
        fx[px] = sx - left;
        // The double modulo turns a negative left, such as -1 for the westernmost pixels, into the
        // picture's last column.
        x0[px] = ((static_cast<int>(left) % w) + w) % w; // the picture wraps around at 180 degrees
        x1[px] = (x0[px] + 1) % w;
    }
    std::vector<int> y0(kTileSize), y1(kTileSize);
    std::vector<double> fy(kTileSize);
    for (int py = 0; py < kTileSize; ++py) {
        const double mercatorY = (tile.row + (py + 0.5) / kTileSize) / tiles; // 0 at the top edge
        // This is inverse Mercator: mercatorY 0 gives about 85.05 degrees north, 0.5 the equator
        // and 1 about 85.05 degrees south.
        const double latitude = std::atan(std::sinh(kPi * (1.0 - 2.0 * mercatorY))) * 180.0 / kPi;
        // Clamping keeps the rows inside the picture; at the bottom edge fy is 0 and y1 stays on
        // the last row.
        const double sy = std::clamp((90.0 - latitude) / 180.0 * h - 0.5, 0.0, h - 1.0);
        const double top = std::floor(sy);
        fy[py] = sy - top;
        y0[py] = static_cast<int>(top);
        y1[py] = std::min(y0[py] + 1, h - 1);
    }

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kTileSize) * kTileSize * 3);
    std::uint8_t* out = rgb.data();
    for (int py = 0; py < kTileSize; ++py) {
        const std::uint8_t* upper = earth_.row(y0[py]);
        const std::uint8_t* lower = earth_.row(y1[py]);
        for (int px = 0; px < kTileSize; ++px) {
            const std::uint8_t* a = upper + 3 * x0[px];
            const std::uint8_t* b = upper + 3 * x1[px];
            const std::uint8_t* c = lower + 3 * x0[px];
            const std::uint8_t* d = lower + 3 * x1[px];
            const double u = fx[px], v = fy[py];
            // Channels are read in the order 2, 1, 0, which turns the picture's BGR into the RGB
            // that the overlay and the encoders receive.
            for (int channel = 2; channel >= 0; --channel) { // BGR in, RGB out
                const double top = a[channel] + (b[channel] - a[channel]) * u;
                const double bottom = c[channel] + (d[channel] - c[channel]) * u;
                *out++ = static_cast<std::uint8_t>(top + (bottom - top) * v + 0.5); // 0..255, never negative
            }
        }
    }
    // The overlay is drawn into rgb before encoding, so every format carries it.
    DrawTileOverlay(rgb.data(), kTileSize, kTileSize, tile);
    switch (kind) {
    case TilePicture::Png:
        return EncodePng(rgb);
    case TilePicture::Webp:
        return EncodeWebp(rgb);
    // The default case covers TilePicture::Jpeg, which is the kind tileJpeg asks for.
    default:
        // Default chroma halving and quality 85: what imagery services send.
        return EncodeJpeg(kTileSize, kTileSize, rgb, JpegColour::Rgb, 85, JpegChroma::Halved);
    }
}

} // namespace tessaro::tools
