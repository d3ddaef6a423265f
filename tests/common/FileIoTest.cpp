/*
 * Checks the POSIX file helpers. ReplaceFileAtomically must leave either the new bytes or the
 * untouched old file, with the expected mode and no leftover temporary, under both Durability
 * settings and with many threads at once. FileDescriptor must own a descriptor and close it once
 * across a move, and WriteAll must write a multi-megabyte buffer in full. NamesIn and ModeOf
 * inspect the sandbox after each step.
 */
#include "FileIo.h"

// Local
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace tessaro;
using tessaro::test::ReadFileBytes;
using tessaro::test::Sandbox;
using tessaro::test::WriteFileBytes;

namespace {

std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // Sorted so the comparison with an expected vector does not depend on directory iteration
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
    return info.st_mode & 07777;
}

// Sets the umask for the test and puts the old one back.
class Umask {
public:
    // umask returns the previous mask, which the destructor restores even when an ASSERT ends the
    // test early.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

} // namespace

class ReplaceFile : public ::testing::TestWithParam<Durability> {};

TEST_P(ReplaceFile, NewFileGetsTheBytesAndTheUsualModeAndNothingElseIsLeft)
{
    Sandbox box;
    // With umask 022 a new file is expected at 0666 & ~022 = 0644.
    Umask mask(022);
    ASSERT_TRUE(ReplaceFileAtomically(box.file("a.jpeg"), std::string("\xFF\xD8 tile \xFF\xD9", 10), GetParam()));
    EXPECT_EQ(ReadFileBytes(box.file("a.jpeg")), std::string("\xFF\xD8 tile \xFF\xD9", 10));
    EXPECT_EQ(ModeOf(box.file("a.jpeg")), 0644u);
    // Only the target name remains, so the temporary was renamed into place and not left beside
    // it.
    EXPECT_EQ(NamesIn(box.path()), std::vector<std::string>{"a.jpeg"});
}

TEST_P(ReplaceFile, ReplacedFileKeepsItsModeAndGetsTheNewBytes)
{
    Sandbox box;
    // The old contents are longer than the new ones, so any leftover tail of the old bytes would
    // show in the check below.
    WriteFileBytes(box.file("p.tqp"), "old contents, longer than the new");
    // 0640 differs from what the umask would give, so the later mode check shows the mode was
    // carried over from the replaced file.
    ASSERT_EQ(::chmod(box.file("p.tqp").c_str(), 0640), 0);
    ASSERT_TRUE(ReplaceFileAtomically(box.file("p.tqp"), "new", GetParam()));
    EXPECT_EQ(ReadFileBytes(box.file("p.tqp")), "new");
    EXPECT_EQ(ModeOf(box.file("p.tqp")), 0640u);
    EXPECT_EQ(NamesIn(box.path()), std::vector<std::string>{"p.tqp"});
}

TEST_P(ReplaceFile, FailureKeepsTheOldFileAndLeavesNoTemporary)
{
    Sandbox box;
    // A folder cannot be replaced by a file: the rename fails at the end.
    std::filesystem::create_directory(box.file("taken"));
    EXPECT_FALSE(ReplaceFileAtomically(box.file("taken"), "bytes", GetParam()));
    EXPECT_TRUE(std::filesystem::is_directory(box.file("taken")));
    // The temporary written before the failed rename must also be gone.
    EXPECT_EQ(NamesIn(box.path()), std::vector<std::string>{"taken"});
    // A missing folder: nothing can be created at all.
    EXPECT_FALSE(ReplaceFileAtomically(box.file("missing/p.tqp"), "bytes", GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BothDurabilities, ReplaceFile, ::testing::Values(Durability::Flushed, Durability::Buffered));

TEST(ReplaceFileAtomically, ManyThreadsWritingIntoOneFolderLeaveExactlyTheirFiles)
{
    Sandbox box;
    // 8 threads x 25 files = 200 distinct names, each written with its own name as contents, so
    // temporaries from different threads must never collide.
    constexpr int kThreads = 8;
    constexpr int kFilesEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&box, t] {
            for (int i = 0; i < kFilesEach; ++i) {
                const std::string name = std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(ReplaceFileAtomically(box.file(name), name, Durability::Buffered));
            }
        });
    for (auto& thread : threads)
        thread.join();
    const auto names = NamesIn(box.path());
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kThreads * kFilesEach));
    for (const auto& name : names)
        EXPECT_EQ(ReadFileBytes(box.file(name)), name);
}

TEST(FileDescriptor, ClosesOnceWhenMovedAndGoingOutOfScope)
{
    Sandbox box;
    WriteFileBytes(box.file("f"), "x");
    int raw = -1;
    {
        FileDescriptor first(::open(box.file("f").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(first.valid());
        raw = first.get();
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.valid()); // NOLINT(bugprone-use-after-move): moved-from state is part of the contract
        EXPECT_EQ(second.get(), raw);
        // Still open inside the scope: the move handed the descriptor on without closing it.
        EXPECT_NE(::fcntl(raw, F_GETFD), -1);
    }
    // F_GETFD fails once second's destructor has closed the descriptor at the end of the scope.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1); // closed
}

TEST(WriteAll, WritesEveryByteOfALargeBuffer)
{
    Sandbox box;
    // 3 x 1024 x 1024 + 17 = 3145745 bytes, so WriteAll must write a large buffer that does not
    // end on a round size.
    const std::string bytes(3 * 1024 * 1024 + 17, 'q');
    {
        FileDescriptor file(::open(box.file("big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_TRUE(WriteAll(file.get(), bytes.data(), bytes.size()));
    }
    EXPECT_EQ(ReadFileBytes(box.file("big")), bytes);
}
