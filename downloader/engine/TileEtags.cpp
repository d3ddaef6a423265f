/*
 * Reads and writes the list of ETags for a project's tiles, one tile file name and its ETag per
 * line with a tab between them, and decides which ETags are worth keeping. Reading skips malformed
 * lines and returns an empty map if the read fails. Writing rebuilds the whole text in map order
 * and replaces the file in one step.
 */
#include "TileEtags.h"

#include "FileIo.h"

#include <sstream>
#include <stdexcept>

namespace tessaro {

namespace {

constexpr std::size_t kLongestEtag = 256;

} // namespace

TileEtags ReadTileEtags(const std::string& path)
{
    TileEtags etags;
    std::string bytes;
    // If the read gives any result other than Read, the map comes back empty. 64u << 20 is 64 MiB.
    if (ReadFileUpTo(path, 64u << 20, bytes) != FileRead::Read) return etags;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        const std::string etag = line.substr(tab + 1);
        // If a name appears twice, the later line overwrites the earlier one. A line whose ETag
        // fails IsStorableEtag is dropped.
        if (IsStorableEtag(etag)) etags[line.substr(0, tab)] = etag;
    }
    return etags;
}

void WriteTileEtags(const std::string& path, const TileEtags& etags)
{
    std::string bytes;
    for (const auto& [name, etag] : etags)
        bytes += name + "\t" + etag + "\r\n";
    if (!ReplaceFileAtomically(path, bytes, Durability::Flushed))
        throw std::runtime_error("Unable to write to " + path);
}

bool IsStorableEtag(const std::string& etag)
{
    if (etag.empty() || etag.size() > kLongestEtag) return false;
    for (const char c : etag)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

} // namespace tessaro
