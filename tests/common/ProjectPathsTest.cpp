/*
 * Checks the rules that turn a project name and save folder into file paths. These rules add the
 * .tqp extension, refuse names unsafe as file names, form each path by joining strings, name tiles
 * by row number and column, and limit the name's length.
 */
#include "ProjectPaths.h"

#include <gtest/gtest.h>

using namespace tessaro;

// Only an exact, case-sensitive .tqp ending is kept: Area.TQP gains a second extension, and an
// empty name becomes .tqp.
TEST(ExtensionRule, AppendsUnlessExactlyTqp)
{
    EXPECT_EQ(EnsureProjectExtension("Area"), "Area.tqp");
    EXPECT_EQ(EnsureProjectExtension("Area.tqp"), "Area.tqp");
    EXPECT_EQ(EnsureProjectExtension("Area.TQP"), "Area.TQP.tqp");
    EXPECT_EQ(EnsureProjectExtension(""), ".tqp");
    EXPECT_EQ(EnsureProjectExtension("qp"), "qp.tqp");
    EXPECT_EQ(EnsureProjectExtension(".tqp"), ".tqp");
}

TEST(ProjectNameRule, RefusesTheNineCharactersAndNamesThatLeaveTheSaveFolder)
{
    for (const char* bad : {"North/South", "a:b", "a\"b", "a*b", "a<b", "a>b", "a?b", "a\\b", "a|b"})
        EXPECT_FALSE(IsValidProjectName(bad)) << bad;
    // After the extension rule: the stems "", "." and ".." would put the
    // project's files into the save folder itself or its parent.
    for (const char* name : {"", ".", "..", "../x", "./x"})
        EXPECT_FALSE(IsValidProjectName(EnsureProjectExtension(name))) << name;
    // Accepted: non-ASCII letters, DEL, spaces, brackets, and a stem of three dots, which is
    // neither . nor ..
    for (const char* good : {"MyProject.tqp", "Zürich", "\x7f", "a b.tqp", "[x]=1;", "....tqp", ".hidden.tqp"})
        EXPECT_TRUE(IsValidProjectName(good)) << good;
    EXPECT_TRUE(ContainsReservedNameCharacter("/home/u/area.bmp"));
    EXPECT_FALSE(ContainsReservedNameCharacter("area.bmp"));
}

TEST(ProjectPathsTest, FormsEveryPathByConcatenation)
{
    const ProjectPaths p = FormProjectPaths("/home/u/duzivuvav", "MyProject.tqp");
    EXPECT_EQ(p.saveFolder, "/home/u/duzivuvav/");
    EXPECT_EQ(p.projectStem, "MyProject");
    EXPECT_EQ(p.projectFile, "/home/u/duzivuvav/MyProject.tqp");
    EXPECT_EQ(p.pictureFolder, "/home/u/duzivuvav/MyProject/");
    EXPECT_EQ(p.logFile, "/home/u/duzivuvav/MyProject.log");
    EXPECT_EQ(TileFilePath(p.pictureFolder, 1000, 1), "/home/u/duzivuvav/MyProject/1000-1.jpeg");
}

TEST(ProjectPathsTest, SaveFolderRules)
{
    // A slash is added only when it is missing, so an empty folder becomes the root.
    EXPECT_EQ(SaveFolderOf("/data/"), "/data/");
    EXPECT_EQ(SaveFolderOf("/data"), "/data/");
    EXPECT_EQ(SaveFolderOf(""), "/");
}

TEST(ProjectPathsTest, EmptyProjectNameGivesDotTqp)
{
    const ProjectPaths p = FormProjectPaths("/data", EnsureProjectExtension(""));
    EXPECT_EQ(p.projectFile, "/data/.tqp");
    // The stem is empty here, so the picture folder path ends in two slashes.
    EXPECT_EQ(p.pictureFolder, "/data//");
    EXPECT_EQ(p.logFile, "/data/.log");
}

TEST(ProjectPathsTest, UpperCaseExtensionNamesThePictureFolder)
{
    const ProjectPaths p = FormProjectPaths("/d", EnsureProjectExtension("Area.TQP"));
    // The stem keeps .TQP because only .tqp is stripped, so the picture folder is Area.TQP.
    EXPECT_EQ(p.pictureFolder, "/d/Area.TQP/");
}

TEST(TileNaming, RowNumbersAndNames)
{
    // Rows count from 1 and step by 100 from 1000: row 3 gives 1000 + 2 × 100 = 1200.
    EXPECT_EQ(RowNumberOfRow(1), 1000);
    EXPECT_EQ(RowNumberOfRow(3), 1200);
    EXPECT_EQ(TileFileName(1200, 7), "1200-7.jpeg");
}

TEST(ProjectNameRule, LongestNameLeavesRoomForEveryFileAndItsTemporaryName)
{
    const std::string longest = std::string(kLongestProjectName - 4, 'n') + ".tqp";
    EXPECT_FALSE(IsProjectNameTooLong(longest));
    EXPECT_TRUE(IsProjectNameTooLong("n" + longest));
    // "<stem>.failed" under the longest temporary suffix still fits.
    const std::string stem = longest.substr(0, longest.size() - 4);
    // With the 219-byte limit named in the message, the stem has 215 bytes and this suffix 40,
    // exactly 255.
    EXPECT_LE((stem + ".failed.part-4194304-999999-999999999-99").size(), 255u);
    EXPECT_EQ(ProjectNameTooLongText(), "The project name is too long,please use a name of at most 219 bytes");
}
