#pragma once

#include <map>
#include <string>

namespace tessaro {

// The ETags that the tile service gave a project's tiles, kept in
// "<stem>.etags" beside the project file so that a refresh can ask "has this
// changed?" by them: one line a tile, "<tile file name>\t<ETag>\r\n", sorted
// by name.
using TileEtags = std::map<std::string, std::string>;

// A missing or unreadable file is no ETags; lines that are not a name, a tab
// and a value are skipped.
TileEtags ReadTileEtags(const std::string& path);

// Replaces the file as a whole, so that a crash leaves the old list or the
// new one. Throws std::runtime_error ("Unable to write to <path>").
void WriteTileEtags(const std::string& path, const TileEtags& etags);

// Whether a service's ETag is worth keeping: one line of at most 256
// printable characters.
bool IsStorableEtag(const std::string& etag);

} // namespace tessaro
