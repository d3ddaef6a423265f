// The overview levels kept between runs: where they are kept, when they are
// read back and when they are built again.
#include "OverviewBuild.h"
#include "OverviewFile.h"
#include "ProjectPaths.h"

#include "JpegTestFiles.h"
#include "Sandbox.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro::test {
namespace {

// A null xdgCacheHome or home stands for an unset variable.
struct CachePathCase {
    const char* name;
    const char* xdgCacheHome;
    const char* home;
    const char* folder; // "" : none
};

class OverviewCacheFolder : public ::testing::TestWithParam<CachePathCase> {};

TEST_P(OverviewCacheFolder, FollowsTheXdgRules)
{
    const CachePathCase& c = GetParam();
    const std::string path = OverviewCachePath("/data/area.tqp", c.xdgCacheHome, c.home);
    if (std::string(c.folder).empty()) {
        EXPECT_EQ(path, "");
        return;
    }
    const std::string folder = std::string(c.folder) + "/glimpr/";
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << path;
    // The name under the folder is 16 characters plus ".overview": for "/x/cache" the path is 16 +
    // 16 + 9 = 41 characters long. Only its length is checked, not its characters.
    EXPECT_EQ(path.size(), folder.size() + 16 + std::string(".overview").size()) << path;
}

// A relative XDG_CACHE_HOME is ignored in favour of HOME/.cache, and with neither set no path is
// given.
INSTANTIATE_TEST_SUITE_P(Environment, OverviewCacheFolder,
                         ::testing::Values(CachePathCase{"XdgCacheHome", "/x/cache", "/home/u", "/x/cache"},
                                           CachePathCase{"RelativeXdgIgnored", "cache", "/home/u", "/home/u/.cache"},
                                           CachePathCase{"UnsetXdg", nullptr, "/home/u", "/home/u/.cache"},
                                           CachePathCase{"Neither", nullptr, nullptr, ""}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(OverviewCacheFile, EachProjectPathHasItsOwn)
{
    // The path depends on the whole project path, not only the file name, and the same input
    // always gives the same path.
    const std::string a = OverviewCachePath("/data/a.tqp", "/c", nullptr);
    EXPECT_NE(a, OverviewCachePath("/data/b.tqp", "/c", nullptr));
    EXPECT_NE(a, OverviewCachePath("/other/a.tqp", "/c", nullptr));
    EXPECT_EQ(a, OverviewCachePath("/data/a.tqp", "/c", nullptr));
}

// A project of cols x rows tiles, each a solid colour of its own.
class OverviewCache : public ::testing::Test {
protected:
    static constexpr int kCols = 20;
    static constexpr int kRows = 9;

    void SetUp() override
    {
        folder = sandbox.file("tiles/");
        std::filesystem::create_directories(folder);
        // Rows and columns count from 1; red 10 * c reaches 200 and green 20 * r reaches 180, so
        // every tile differs and each value fits a byte.
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kCols; ++c)
                writeTile(r, c, static_cast<std::uint8_t>(10 * c), static_cast<std::uint8_t>(20 * r));
        // The cache folder lies inside the sandbox and HOME is null, so the user's own cache is
        // never touched.
        cacheFile = OverviewCachePath(sandbox.file("area.tqp"), sandbox.file("cache").c_str(), nullptr);
    }

    // Goes through the project's own naming, so the tests change the same files the build reads.
    std::string tilePath(int row, int col) const { return TileFilePath(folder, RowNumberOfRow(row), col); }
    void writeTile(int row, int col, std::uint8_t red, std::uint8_t green)
    {
        WriteFileBytes(tilePath(row, col), EncodeSolidJpeg(256, 256, red, green, 50));
    }

    PyramidSource source() const
    {
        PyramidSource source;
        source.pictureFolder = folder;
        source.tilesPerRow = kCols;
        source.tileRows = kRows;
        source.blank.width = source.blank.height = 256;
        // The blank tile is 256 x 256 grey 128, three bytes a pixel.
        source.blank.pixels.assign(256 * 256 * 3, 128);
        return source;
    }

    struct Result {
        OverviewProgress progress;
        // Keyed by (level, column, row), so two results compare equal whatever order the tiles
        // arrived in.
        std::map<std::tuple<int, int, int>, std::string> tiles;
    };

    // Builds (or reads back) levels 4..6 and waits for the end.
    Result build(unsigned threads = 0)
    {
        OverviewBuild build(
            source(), 4, 6, cacheFile, [] {}, threads);
        Result result;
        // take() hands over each tile once; the collect after the wait picks up tiles delivered
        // between the last collect and the finished check.
        const auto collect = [&] {
            for (BuiltOverviewTile& tile : build.take())
                result.tiles[{tile.tile.level, tile.tile.column, tile.tile.row}] = tile.tile.jpeg;
        };
        // EXPECT rather than ASSERT, so a timeout fails the test but still returns what was
        // collected.
        EXPECT_TRUE(WaitUntil([&] {
            collect();
            return build.progress().finished;
        }));
        collect();
        result.progress = build.progress();
        return result;
    }

    Sandbox sandbox;
    std::string folder;
    std::string cacheFile;
};

TEST_F(OverviewCache, IsReadBackWhileTheProjectStaysAsItWas)
{
    const Result built = build();
    EXPECT_FALSE(built.progress.fromCache);
    EXPECT_EQ(built.progress.done, built.progress.total);
    // Level 4 covers 16 x 16 tiles: two columns and one row; 5 and 6 one.
    EXPECT_EQ(built.tiles.size(), 4u);
    ASSERT_TRUE(std::filesystem::exists(cacheFile));

    const Result again = build();
    EXPECT_TRUE(again.progress.fromCache);
    // Read back, every tile has the same JPEG bytes as when it was built.
    EXPECT_EQ(again.tiles, built.tiles);
}

// What happens to one tile file after the first build.
struct ProjectChange {
    const char* name;
    std::function<void(const std::string& path)> change;
};

class ChangedProject : public OverviewCache, public ::testing::WithParamInterface<ProjectChange> {};

TEST_P(ChangedProject, IsBuiltAgainAndKeptAgain)
{
    const Result first = build();
    ASSERT_FALSE(first.progress.fromCache);
    // Only the last tile, row 9 and column 20, is changed.
    GetParam().change(tilePath(kRows, kCols));

    const Result second = build();
    EXPECT_FALSE(second.progress.fromCache);
    EXPECT_EQ(second.tiles.size(), first.tiles.size());
    // A third build reads back what the second one wrote.
    EXPECT_TRUE(build().progress.fromCache) << "the new build is kept";
}

void SetModificationTime(const std::string& path, long seconds)
{
    // Sets both the access and the modification time; a failed ASSERT here returns only from this
    // function.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedProject,
    ::testing::Values(ProjectChange{"Rewritten",
                                    [](const std::string& path) {
                                        WriteFileBytes(path, EncodeSolidJpeg(256, 256, 0, 0, 255));
                                    }},
                      ProjectChange{"SameBytesNewTime",
                                    [](const std::string& path) {
                                        struct stat status {};
                                        ASSERT_EQ(::stat(path.c_str(), &status), 0);
                                        // An hour earlier with the bytes unchanged, so the time
                                        // alone must mark the project as changed.
                                        SetModificationTime(path, status.st_mtim.tv_sec - 3600);
                                    }},
                      ProjectChange{"SameTimeOtherSize",
                                    [](const std::string& path) {
                                        struct stat status {};
                                        ASSERT_EQ(::stat(path.c_str(), &status), 0);
                                        WriteFileBytes(path, ReadFileBytes(path) + "padding");
                                        // Putting the seconds back after the write leaves the size
                                        // as the change to notice.
                                        SetModificationTime(path, status.st_mtim.tv_sec);
                                    }},
                      ProjectChange{"Removed", [](const std::string& path) { std::filesystem::remove(path); }}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(OverviewCache, AFileCutShortIsNotUsed)
{
    build();
    const std::string whole = ReadFileBytes(cacheFile);
    // Drops the last 20 bytes; the rebuild must then write the same bytes as the first build.
    WriteFileBytes(cacheFile, whole.substr(0, whole.size() - 20));
    EXPECT_FALSE(build().progress.fromCache);
    EXPECT_EQ(ReadFileBytes(cacheFile), whole) << "built again, byte for byte";
}

TEST_F(OverviewCache, AStoppedBuildLeavesNoPartOfAFile)
{
    {
        // Stopped at once, on one thread: almost always within its first
        // batch of tiles.
        OverviewBuild build(
            source(), 4, 6, cacheFile, [] {}, 1);
    }
    // The file may be missing, if the build stopped before writing it; if it is there, it must
    // read whole with the fingerprint for levels 4..6.
    const std::string cacheFolder = std::filesystem::path(cacheFile).parent_path().string();
    std::vector<OverviewTile> tiles;
    std::uint64_t fingerprint = 0;
    if (std::filesystem::exists(cacheFile)) {
        EXPECT_TRUE(ReadOverviewFile(cacheFile, fingerprint, tiles)) << "only a whole file";
        EXPECT_EQ(fingerprint, OverviewFingerprint(source(), 4, 6));
    }
    if (std::filesystem::exists(cacheFolder)) {
        // The cache file is the only entry allowed in its folder.
        for (const auto& entry : std::filesystem::directory_iterator(cacheFolder))
            EXPECT_EQ(entry.path().string(), cacheFile) << "no temporary file stays";
    }
}

} // namespace
} // namespace tessaro::test
