#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tessaro {

// The kinds of picture a tile file may hold, told apart by their first bytes
// (the file's name says nothing: every tile is stored as "<row>-<column>.jpeg").
enum class TileFormat { Jpeg, Png, Webp, Other };

inline TileFormat TileFormatOf(const std::uint8_t* data, std::size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return TileFormat::Jpeg;
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0) return TileFormat::Png;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return TileFormat::Webp;
    return TileFormat::Other;
}

inline TileFormat TileFormatOf(const std::string& bytes)
{
    return TileFormatOf(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace tessaro
