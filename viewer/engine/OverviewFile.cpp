/*
 * Names, fingerprints, writes and reads the overview cache file of a project. One 64-bit FNV-1a
 * hash names the file after the project's path and also fingerprints the grid, the levels, the
 * blank picture and each tile file's stat data. The writer streams a header, tile records and an
 * end record into a temporary file, and commit() renames it into place. ReadOverviewFile accepts a
 * file only when its end record matches its tile count and ends exactly at the file's end.
 */
#include "OverviewFile.h"

#include "ProjectPaths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace tessaro {

namespace {

constexpr char kMagic[] = "glimpr overview 1\n";
constexpr std::size_t kMagicBytes = sizeof kMagic - 1;
// No level tile is near this: a record claiming more is a damaged file.
constexpr std::uint32_t kLargestTileBytes = 4u << 20;

// FNV-1a, 64 bits: stable from run to run, unlike std::hash.
class Fnv {
public:
    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 1099511628211ull;
        }
    }
    // A value is hashed as its bytes in memory, so numbers enter in the machine's byte order and
    // width.
    template <typename T> void add(const T& value) { add(&value, sizeof value); }
    void add(const std::string& text)
    {
        // The length goes in first, so that "ab" then "c" hashes apart from "a" then "bc".
        add(text.size());
        add(text.data(), text.size());
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

std::string FolderOf(const std::string& path)
{
    std::error_code error;
    // Errors are ignored and left for file_.valid() to report; the path comes back unchanged so
    // the folder exists before file_ is built in the initializer list.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    return path;
}

} // namespace

std::string OverviewCachePath(const std::string& projectFile, const char* xdgCacheHome, const char* home)
{
    std::string cache;
    // An empty or relative $XDG_CACHE_HOME falls through to $HOME.
    if (xdgCacheHome && xdgCacheHome[0] == '/')
        cache = xdgCacheHome;
    else if (home && home[0] != '\0')
        cache = std::string(home) + "/.cache";
    else
        return std::string();
    Fnv name;
    name.add(projectFile);
    char digits[17];
    // Zero-padded to 16 hex digits; the 17th byte holds the terminator.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(name.value()));
    return cache + "/glimpr/" + digits + ".overview";
}

std::string OverviewCachePath(const std::string& projectFile)
{
    return OverviewCachePath(projectFile, std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

std::uint64_t OverviewFingerprint(const PyramidSource& source, int finestLevel, int coarsestLevel,
                                  const std::atomic<bool>* cancelled)
{
    Fnv hash;
    hash.add(source.pictureFolder);
    // Each number is widened to long long so that every field hashes at the same width.
    for (const long long number : {static_cast<long long>(source.tilesPerRow), static_cast<long long>(source.tileRows),
                                   static_cast<long long>(source.firstRowNumber), source.originColumn, source.originRow,
                                   static_cast<long long>(finestLevel), static_cast<long long>(coarsestLevel)})
        hash.add(number);
    hash.add(source.blank.pixels.data(), source.blank.pixels.size());
    // Cancellation is checked once per row; breaking out leaves a partial hash.
    for (int r = 0; r < source.tileRows; ++r) {
        if (cancelled && *cancelled) break;
        const int rowNumber = source.firstRowNumber + r * kRowNumberStep;
        for (int c = 1; c <= source.tilesPerRow; ++c) {
            struct stat info {};
            const bool there = ::stat(TileFilePath(source.pictureFolder, rowNumber, c).c_str(), &info) == 0;
            // A missing file hashes as all zeros with a 0 flag, so a file appearing or vanishing
            // changes the fingerprint, as does a change of file type.
            const long long stamp[] = {there ? 1 : 0, there ? static_cast<long long>(info.st_size) : 0,
                                       there ? static_cast<long long>(info.st_mtim.tv_sec) : 0,
                                       there ? static_cast<long long>(info.st_mtim.tv_nsec) : 0,
                                       there ? static_cast<long long>(info.st_mode & S_IFMT) : 0};
            hash.add(stamp, sizeof stamp);
        }
    }
    return hash.value();
}

OverviewFileWriter::OverviewFileWriter(const std::string& path, std::uint64_t fingerprint) : file_(FolderOf(path))
{
    // Once ok_ is false, write() does nothing, so a failed open or write makes every later write a
    // no-op and makes commit() return false.
    ok_ = file_.valid();
    write(kMagic, kMagicBytes);
    write(&fingerprint, sizeof fingerprint);
}

void OverviewFileWriter::write(const void* data, std::size_t size)
{
    if (ok_) ok_ = WriteAll(file_.fd(), data, size);
}

void OverviewFileWriter::add(const OverviewTile& tile)
{
    const std::int32_t head[] = {tile.level, tile.column, tile.row, static_cast<std::int32_t>(tile.jpeg.size())};
    write(head, sizeof head);
    write(tile.jpeg.data(), tile.jpeg.size());
    ++count_;
}

bool OverviewFileWriter::commit()
{
    // Level -1 marks the end, since no tile has a negative level; the count lets the reader
    // confirm that no record was lost.
    const std::int32_t end[] = {-1, 0, 0, static_cast<std::int32_t>(count_)};
    write(end, sizeof end);
    // Not flushed: a cache lost to a power cut is rebuilt, and the end
    // record tells a file cut short.
    return ok_ && file_.commit(false);
}

bool ReadOverviewFile(const std::string& path, std::uint64_t& fingerprint, std::vector<OverviewTile>& tiles)
{
    tiles.clear();
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    std::size_t at = 0;
    const auto take = [&](void* into, std::size_t size) {
        // The check is written as a subtraction because at never passes bytes.size(), so it cannot
        // overflow the way at + size could.
        if (bytes.size() - at < size) return false;
        std::memcpy(into, bytes.data() + at, size);
        at += size;
        return true;
    };
    // A file shorter than the magic string compares unequal and is rejected.
    if (bytes.compare(0, kMagicBytes, kMagic) != 0) return false;
    at = kMagicBytes;
    if (!take(&fingerprint, sizeof fingerprint)) return false;
    for (;;) {
        std::int32_t head[4];
        if (!take(head, sizeof head)) break;
        if (head[0] < 0) {
            // Bytes trailing the end record also reject the file.
            if (static_cast<std::size_t>(head[3]) == tiles.size() && at == bytes.size()) return true;
            break;
        }
        const auto size = static_cast<std::uint32_t>(head[3]);
        if (size > kLargestTileBytes || bytes.size() - at < size) break;
        tiles.push_back({head[0], head[1], head[2], bytes.substr(at, size)});
        at += size;
    }
    // Every break lands here, so a false result always leaves tiles empty.
    tiles.clear();
    return false;
}

} // namespace tessaro
