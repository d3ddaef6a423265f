#include "ProjectPaths.h"

#include <gtest/gtest.h>

using namespace tessaro;

TEST(ExtensionRule, AppendsUnlessExactlyTqp)
{
    EXPECT_EQ(EnsureProjectExtension("Area"), "Area.tqp");
    EXPECT_EQ(EnsureProjectExtension("Area.tqp"), "Area.tqp");
    EXPECT_EQ(EnsureProjectExtension("Area.TQP"), "Area.TQP.tqp");
    EXPECT_EQ(EnsureProjectExtension(""), ".tqp");
    EXPECT_EQ(EnsureProjectExtension("qp"), "qp.tqp");
    EXPECT_EQ(EnsureProjectExtension(".tqp"), ".tqp");
}

TEST(ProjectNameRule, RefusesTheNineCharactersOnly)
{
    for (const char* bad : {"North/South", "a:b", "a\"b", "a*b", "a<b", "a>b", "a?b", "a\\b", "a|b"})
        EXPECT_FALSE(IsValidProjectName(bad)) << bad;
    for (const char* good : {"", "MyProject.tqp", "tab\there", "Zürich", "\x7f", "a b.tqp", "[x]=1;"})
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
    EXPECT_EQ(SaveFolderOf("/data/"), "/data/");
    EXPECT_EQ(SaveFolderOf("/data"), "/data/");
    EXPECT_EQ(SaveFolderOf(""), "/");
}

TEST(ProjectPathsTest, EmptyProjectNameGivesDotTqp)
{
    const ProjectPaths p = FormProjectPaths("/data", EnsureProjectExtension(""));
    EXPECT_EQ(p.projectFile, "/data/.tqp");
    EXPECT_EQ(p.pictureFolder, "/data//");
    EXPECT_EQ(p.logFile, "/data/.log");
}

TEST(ProjectPathsTest, UpperCaseExtensionNamesThePictureFolder)
{
    const ProjectPaths p = FormProjectPaths("/d", EnsureProjectExtension("Area.TQP"));
    EXPECT_EQ(p.pictureFolder, "/d/Area.TQP/");
}

TEST(TileNaming, RowNumbersAndNames)
{
    EXPECT_EQ(RowNumberOfRow(1), 1000);
    EXPECT_EQ(RowNumberOfRow(3), 1200);
    EXPECT_EQ(TileFileName(1200, 7), "1200-7.jpeg");
}
