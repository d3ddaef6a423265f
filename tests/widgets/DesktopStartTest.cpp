// The private runtime folder that keeps a start without XDG_RUNTIME_DIR
// quiet: Qt accepts only a folder of this user with mode 0700.
#include "DesktopStart.h"

// Local
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

namespace tessaro::test {
namespace {

// This is the state the test puts the runtime path into before PrivateRuntimeFolder sees it.
enum class Before { Missing, Private, Open, File, ParentMissing };

struct RuntimeCase {
    const char* what;
    Before before;
    bool accepted;
    mode_t modeAfter; // 0: nothing there afterwards (or not a folder)
};

// gtest prints a case by its what text in failure messages.
void PrintTo(const RuntimeCase& runtime, std::ostream* out)
{
    *out << runtime.what;
}

class PrivateRuntimeFolderTest : public ::testing::TestWithParam<RuntimeCase> {};

// lstat does not follow a symlink, so a link, a file or a missing path all give 0. The mask keeps
// the permission bits with setuid, setgid and sticky, so a directory with st_mode 040700 gives
// 0700.
mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return 0;
    return status.st_mode & 07777;
}

TEST_P(PrivateRuntimeFolderTest, MakesOrTakesAFolderOfThisUserAlone)
{
    const RuntimeCase& runtime = GetParam();
    Sandbox box;
    // The path lies inside the sandbox, so each case starts from a clean folder.
    std::string folder = box.file("runtime-me");
    switch (runtime.before) {
    case Before::Missing:
        break;
    case Before::Private:
    // The Private and Open cases build the same folder and differ only in mode, 0700 or 0755.
    case Before::Open:
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), runtime.before == Before::Private ? 0700 : 0755);
        break;
    case Before::File:
        WriteFileBytes(folder, "not a folder");
        break;
    case Before::ParentMissing:
        // No parent of this path is made, and the table expects a refusal with nothing left there,
        // so the call must not create parent folders.
        folder = box.file("no/such/parent/runtime-me");
        break;
    }

    EXPECT_EQ(PrivateRuntimeFolder(QString::fromStdString(folder)), runtime.accepted);
    // For the Open case this checks that 0755 was narrowed to 0700 in place.
    EXPECT_EQ(ModeOf(folder), runtime.modeAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, PrivateRuntimeFolderTest,
                         ::testing::Values(RuntimeCase{"missing: made with 0700", Before::Missing, true, 0700},
                                           RuntimeCase{"already private", Before::Private, true, 0700},
                                           RuntimeCase{"open to others: closed", Before::Open, true, 0700},
                                           RuntimeCase{"a file: refused", Before::File, false, 0},
                                           RuntimeCase{"parent missing: refused", Before::ParentMissing, false, 0}));

TEST(PrivateRuntimeFolder, AFolderOfAnotherUserIsRefusedAndLeftAlone)
{
    // Only the superuser can give a folder away.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
    Sandbox box;
    const std::string folder = box.file("runtime-other");
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0755);
    // This is an ASSERT because, if the owner cannot be changed, the refusal below would prove
    // nothing.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(PrivateRuntimeFolder(QString::fromStdString(folder)));
    // The mode must stay 0755, so a folder owned by another user is refused without any chmod.
    EXPECT_EQ(ModeOf(folder), mode_t(0755));
}

struct NoteCase {
    const char* message;
    bool quiet;
};

void PrintTo(const NoteCase& note, std::ostream* out)
{
    *out << note.message;
}

class QuietStartNoteTest : public ::testing::TestWithParam<NoteCase> {};

TEST_P(QuietStartNoteTest, OnlyTheNotesOfANormalStartAreKeptOffStandardError)
{
    // The table needs an exact match for the sandboxing note, because the same text with words
    // after it is not quiet. The QStandardPaths notes stay quiet whatever path or mode they name,
    // but other QStandardPaths errors and display errors still reach standard error.
    EXPECT_EQ(IsQuietStartNote(QString::fromUtf8(GetParam().message)), GetParam().quiet);
}

// The texts as Qt 6 and its web engine print them.
INSTANTIATE_TEST_SUITE_P(
    Messages, QuietStartNoteTest,
    ::testing::Values(
        NoteCase{"Sandboxing disabled by user.", true},
        NoteCase{"QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'", true},
        NoteCase{"QStandardPaths: wrong permissions on runtime directory /run/user/1000, 0755 instead of 0700", true},
        NoteCase{"QStandardPaths: runtime directory '/run/user/1000' is not owned by UID 0, but a directory "
                 "permissions 0700 owned by UID 1000 GID 1000",
                 true},
        NoteCase{"qt.qpa.xcb: could not connect to display", false},
        NoteCase{"QStandardPaths: error creating writable location", false},
        NoteCase{"Sandboxing disabled by user. And more", false}));

} // namespace
} // namespace tessaro::test
