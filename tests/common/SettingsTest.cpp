/*
 * Checks where the Tessaro.ini options file is looked for and what is read from it.
 * OptionsFileLocation prefers a regular file beside the program, then tessaro/Tessaro.ini under an
 * absolute XDG_CONFIG_HOME, then the same under .config in the home folder. ReadTileHost and
 * ReadSiteAddress fall back to defaults when the file or key is missing. OptionsFileProblem
 * reports an options file that cannot be read, and EnsureOptionsFolder makes the folders it needs.
 */
#include "Settings.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

using namespace tessaro;
using tessaro::test::Sandbox;
using tessaro::test::WriteFileBytes;

TEST(Settings, DefaultsWithoutAnOptionsFile)
{
    Sandbox box;
    EXPECT_EQ(OptionsFilePath(box.path()), box.path() + "/Tessaro.ini");
    // With no options file both values fall back to defaults, and the site is the site folder
    // beside the program even though none was created.
    EXPECT_EQ(ReadTileHost(OptionsFilePath(box.path())), "http://khm.google.com");
    EXPECT_EQ(ReadSiteAddress(OptionsFilePath(box.path()), box.path()), "file://" + box.path() + "/site");
}

TEST(Settings, ValuesFromTheMainSection)
{
    Sandbox box;
    WriteFileBytes(OptionsFilePath(box.path()),
                   "[Main]\r\nscale=13\r\nTileHost=http://127.0.0.1:8080/\r\nsite=https://example.org\r\n");
    // The trailing slash of TileHost is dropped, and the lowercase site key is found, so key names
    // ignore case.
    EXPECT_EQ(ReadTileHost(OptionsFilePath(box.path())), "http://127.0.0.1:8080");
    EXPECT_EQ(ReadSiteAddress(OptionsFilePath(box.path()), box.path()), "https://example.org");
}

TEST(Settings, SiteDefaultsToTheInstalledSiteWhenNoneLiesBesideTheProgram)
{
    Sandbox prefix;
    std::filesystem::create_directories(prefix.file("bin"));
    // The site folder exists only under share/tessaro of the program folder's parent, so that one
    // is chosen.
    std::filesystem::create_directories(prefix.file("share/tessaro/site"));
    EXPECT_EQ(ReadSiteAddress(OptionsFilePath(prefix.file("bin")), prefix.file("bin")),
              "file://" + prefix.file("share/tessaro/site"));
}

namespace {

struct Location {
    const char* what;
    bool besideFile;           // a Tessaro.ini file beside the program
    bool besideFolder;         // a folder named Tessaro.ini beside the program
    const char* xdgConfigHome; // nullptr: unset; "<box>" stands for the sandbox
    const char* expected;      // "<beside>", or a path under the sandbox
};

void PrintTo(const Location& location, std::ostream* out)
{
    *out << location.what;
}

class OptionsFileLocationTest : public ::testing::TestWithParam<Location> {};

// Replaces only a leading <box> with the sandbox path; an empty or relative value is passed on as
// written.
std::string Expand(const char* text, const std::string& box)
{
    std::string expanded = text;
    const std::string marker = "<box>";
    if (expanded.compare(0, marker.size(), marker) == 0) expanded = box + expanded.substr(marker.size());
    return expanded;
}

} // namespace

TEST_P(OptionsFileLocationTest, BesideTheProgramWhenThereElseTheUsersConfigurationFolder)
{
    const Location& location = GetParam();
    Sandbox box;
    const std::string program = box.file("bin");
    std::filesystem::create_directories(program);
    if (location.besideFile) WriteFileBytes(OptionsFilePath(program), "[Main]\r\n");
    if (location.besideFolder) std::filesystem::create_directories(OptionsFilePath(program));
    // An unset variable and an empty one are kept apart: the first becomes nullptr below, the
    // second an empty string.
    const std::string xdg = location.xdgConfigHome ? Expand(location.xdgConfigHome, box.path()) : std::string();
    const std::string home = box.file("home");

    // The three-argument form takes the environment values as arguments, so the table never
    // changes the process environment.
    const std::string found =
        OptionsFileLocation(program, location.xdgConfigHome ? xdg.c_str() : nullptr, home.c_str());

    const std::string expected =
        std::string(location.expected) == "<beside>" ? OptionsFilePath(program) : Expand(location.expected, box.path());
    EXPECT_EQ(found, expected);
}

// A trailing slash on XDG_CONFIG_HOME is not doubled, and an empty or relative value is treated as
// unset. A folder named Tessaro.ini beside the program does not count as the options file.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionsFileLocationTest,
    ::testing::Values(
        Location{"writable file beside the program", true, false, "<box>/xdg", "<beside>"},
        Location{"no file beside: XDG_CONFIG_HOME", false, false, "<box>/xdg", "<box>/xdg/tessaro/Tessaro.ini"},
        Location{"trailing slash of XDG_CONFIG_HOME", false, false, "<box>/xdg/", "<box>/xdg/tessaro/Tessaro.ini"},
        Location{"XDG_CONFIG_HOME unset: ~/.config", false, false, nullptr, "<box>/home/.config/tessaro/Tessaro.ini"},
        Location{"XDG_CONFIG_HOME empty: ~/.config", false, false, "", "<box>/home/.config/tessaro/Tessaro.ini"},
        Location{"relative XDG_CONFIG_HOME is ignored", false, false, "xdg", "<box>/home/.config/tessaro/Tessaro.ini"},
        Location{"a folder named Tessaro.ini is no options file", false, true, "<box>/xdg",
                 "<box>/xdg/tessaro/Tessaro.ini"}));

// The user's own options are read even where they may not be written:
// passing them over for another file would download from the default
// service without a word.
TEST(Settings, ReadOnlyOptionsFileBesideTheProgramIsStillTheOneUsed)
{
    Sandbox box;
    const std::string program = box.file("bin");
    std::filesystem::create_directories(program);
    WriteFileBytes(OptionsFilePath(program), "[Main]\r\n");
    // Makes the file read-only, and below the program folder unwritable, so the file can still be
    // read but nothing there can be written.
    std::filesystem::permissions(OptionsFilePath(program), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    std::filesystem::permissions(program, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    const std::string home = box.file("home");
    EXPECT_EQ(OptionsFileLocation(program, nullptr, home.c_str()), OptionsFilePath(program));
    EXPECT_EQ(OptionsFileProblem(OptionsFilePath(program)), "");
    // Gives the owner write access to bin again, since without it no entry in bin could be
    // removed. This runs even if the EXPECTs above fail, because they do not stop the test.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// make chooses what stands in the way; reason is the text expected after the colon of the message.
struct Unreadable {
    const char* what;
    const char* make; // "folder": the options file is a folder; "xdg-file": XDG_CONFIG_HOME is a file
    const char* reason;
};

void PrintTo(const Unreadable& c, std::ostream* out)
{
    *out << c.what;
}

class OptionsFileProblemTest : public ::testing::TestWithParam<Unreadable> {};

TEST_P(OptionsFileProblemTest, NamesTheFileAndWhy)
{
    const Unreadable& c = GetParam();
    Sandbox box;
    const std::string xdg = box.file("xdg");
    // Either a folder sits where the options file should be, or the XDG path is itself a file, so
    // any path beneath it fails with the system's Not a directory text.
    if (std::string(c.make) == "folder")
        std::filesystem::create_directories(xdg + "/tessaro/Tessaro.ini");
    else
        WriteFileBytes(xdg, "a file where the configuration folder should be");
    // bin is never created, so nothing lies beside the program and the XDG location is chosen.
    const std::string found = OptionsFileLocation(box.file("bin"), xdg.c_str(), box.file("home").c_str());
    EXPECT_EQ(OptionsFileProblem(found), "The options file " + found + " cannot be read: " + c.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionsFileProblemTest,
                         ::testing::Values(Unreadable{"a folder of its name", "folder", "it is not a file"},
                                           Unreadable{"XDG_CONFIG_HOME is a file", "xdg-file", "Not a directory"}));

TEST(Settings, NoOptionsFileIsNoProblem)
{
    Sandbox box;
    // A path that does not exist is no problem, and neither is a readable file.
    EXPECT_EQ(OptionsFileProblem(box.file("tessaro/Tessaro.ini")), "");
    WriteFileBytes(box.file("Tessaro.ini"), "[Main]\r\n");
    EXPECT_EQ(OptionsFileProblem(box.file("Tessaro.ini")), "");
}

TEST(Settings, OptionsFileLocationReadsTheEnvironment)
{
    Sandbox box;
    // The string from getenv may not survive setenv, so its text is copied into restore before the
    // variable is changed.
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = savedXdg ? savedXdg : "";
    ::setenv("XDG_CONFIG_HOME", box.file("config").c_str(), 1);
    const std::string found = OptionsFileLocation(box.path());
    // The variable is put back before the check, so a failing EXPECT does not leave it changed for
    // later tests.
    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(found, box.file("config/tessaro/Tessaro.ini"));
}

TEST(Settings, EnsureOptionsFolderCreatesTheMissingFolders)
{
    Sandbox box;
    const std::string options = box.file("config/tessaro/Tessaro.ini");
    // Creates every missing folder up to the file's parent, but never the file itself.
    EnsureOptionsFolder(options);
    EXPECT_TRUE(std::filesystem::is_directory(box.file("config/tessaro")));
    EXPECT_FALSE(std::filesystem::exists(options));
    // A folder already there is fine.
    EnsureOptionsFolder(options);
    EXPECT_TRUE(std::filesystem::is_directory(box.file("config/tessaro")));
}
