/*
 * Checks how a project file is read into a ProjectDocument and how DownloadProblem and
 * PicturesProblem judge it. Each case writes raw bytes with CRLF line ends to P.tqp in a sandbox
 * and reads them back. It then compares the returned text with the expected message, where an
 * empty string means the project passes. The last test separates missing keys from empty ones and
 * shows how numbers are read.
 */
#include "ProjectDocument.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace tessaro;
using tessaro::test::Sandbox;
using tessaro::test::WriteFileBytes;

namespace {

// One table row: what names the case, file is the whole project text written as is, and problem
// must equal the returned message byte for byte.
struct ProjectCase {
    const char* what;
    const char* file;
    const char* problem; // "" when the project passes
};

// Lets googletest print a parameter as its label only, so failure output does not dump raw file
// bytes such as the escape character in one case.
void PrintTo(const ProjectCase& c, std::ostream* out)
{
    *out << c.what;
}

// Writes the bytes unchanged, so line ends and control characters reach the real reader, and
// parses the file while box is still in scope.
ProjectDocument DocumentOf(const std::string& bytes)
{
    Sandbox box;
    WriteFileBytes(box.file("P.tqp"), bytes);
    return ReadProjectDocument(box.file("P.tqp"));
}

class DownloadProblemTest : public ::testing::TestWithParam<ProjectCase> {};

TEST_P(DownloadProblemTest, NamesWhatKeepsTheCommandLineFromDownloading)
{
    EXPECT_EQ(DownloadProblem(DocumentOf(GetParam().file)), GetParam().problem);
}

// A missing Scale passes, and empty Project and SaveDirectory values count as present. With no
// Main section the Project message comes first, so Project is checked before SaveDirectory. A tab
// counts as a control character, and Scale passes only from 1 to 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadProblemTest,
    ::testing::Values(ProjectCase{"complete", "[Main]\r\nProject=P.tqp\r\nSaveDirectory=/d/\r\nScale=20\r\n", ""},
                      ProjectCase{"without Scale: 13", "[Main]\r\nProject=P.tqp\r\nSaveDirectory=/d/\r\n", ""},
                      ProjectCase{"empty values are there", "[Main]\r\nProject=\r\nSaveDirectory=\r\nScale=1\r\n", ""},
                      ProjectCase{"no Project", "[Main]\r\nSaveDirectory=/d/\r\n",
                                  "The project file has no Project in its Main section"},
                      ProjectCase{"no SaveDirectory", "[Main]\r\nProject=P.tqp\r\n",
                                  "The project file has no SaveDirectory in its Main section"},
                      ProjectCase{"no Main section", "[Area]\r\nProject=P.tqp\r\nSaveDirectory=/d/\r\n",
                                  "The project file has no Project in its Main section"},
                      ProjectCase{"a control character in Project",
                                  "[Main]\r\nProject=P\x1b.tqp\r\nSaveDirectory=/d/\r\n",
                                  "\"Project\" must not hold a line break or another control character"},
                      ProjectCase{"a tab in SaveDirectory", "[Main]\r\nProject=P.tqp\r\nSaveDirectory=/d\t/x\r\n",
                                  "\"SaveDirectory\" must not hold a line break or another control character"},
                      ProjectCase{"Scale 0", "[Main]\r\nProject=P.tqp\r\nSaveDirectory=/d/\r\nScale=0\r\n",
                                  "Zoom scale must be between 1 and 20"},
                      ProjectCase{"Scale 21", "[Main]\r\nProject=P.tqp\r\nSaveDirectory=/d/\r\nScale=21\r\n",
                                  "Zoom scale must be between 1 and 20"},
                      ProjectCase{"Scale no number", "[Main]\r\nProject=P.tqp\r\nSaveDirectory=/d/\r\nScale=abc\r\n",
                                  "'abc' is not a valid integer value"}));

class PicturesProblemTest : public ::testing::TestWithParam<ProjectCase> {};

TEST_P(PicturesProblemTest, NamesWhatKeepsTheGridFromBeingCombined)
{
    EXPECT_EQ(PicturesProblem(DocumentOf(GetParam().file)), GetParam().problem);
}

// No Pictures section means the download stopped early. An x that is no number reads as 0 and gets
// the same message as x=0, and a negative y keeps its sign in the message. Max equal to Min
// passes, as the one-tile case shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, PicturesProblemTest,
    ::testing::Values(ProjectCase{"finished", "[Pictures]\r\nMin=1000\r\nMax=1100\r\nx=3\r\ny=2\r\n", ""},
                      ProjectCase{"one tile", "[Pictures]\r\nMin=1000\r\nMax=1000\r\nx=1\r\ny=1\r\n", ""},
                      ProjectCase{"stopped download", "[Main]\r\nProject=P.tqp\r\n[Area]\r\nToplatitude=40\r\n",
                                  "The project file has no Pictures section: its download has not finished"},
                      ProjectCase{"no column", "[Pictures]\r\nMin=1000\r\nMax=1100\r\nx=0\r\ny=2\r\n",
                                  "The project file's grid has 0 columns (Pictures x); it needs at least 1"},
                      ProjectCase{"x no number", "[Pictures]\r\nMin=1000\r\nMax=1100\r\nx=three\r\ny=2\r\n",
                                  "The project file's grid has 0 columns (Pictures x); it needs at least 1"},
                      ProjectCase{"negative rows", "[Pictures]\r\nMin=1000\r\nMax=1100\r\nx=3\r\ny=-2\r\n",
                                  "The project file's grid has -2 rows (Pictures y); it needs at least 1"},
                      ProjectCase{
                          "Max below Min", "[Pictures]\r\nMin=1000\r\nMax=900\r\nx=3\r\ny=2\r\n",
                          "The project file's last row number (Pictures Max 900) is below its first (Min 1000)"}));

TEST(ProjectDocument, MissingKeysAreToldFromEmptyOnesAndNumbersReadAsTheProfileFunctionsDo)
{
    // Section and key names match without regard to case: [main], project and PICDIRECTORY are all
    // found.
    const ProjectDocument project =
        DocumentOf("[main]\r\nproject=\r\nPICDIRECTORY=/d/P/\r\n[Pictures]\r\nx=7\r\ny=z\r\n");
    // ASSERT stops the test here if Project is missing, since the next line dereferences it.
    ASSERT_TRUE(project.project);
    EXPECT_EQ(*project.project, "");
    EXPECT_FALSE(project.saveDirectory);
    EXPECT_EQ(ProjectDocument::text(project.picDirectory), "/d/P/");
    EXPECT_EQ(ProjectDocument::text(project.scale, "13"), "13");
    EXPECT_EQ(ProjectDocument::integer(project.x), 7);
    // y=z is no number and, like the absent Min, reads as 0 without an error.
    EXPECT_EQ(ProjectDocument::integer(project.y), 0);
    EXPECT_EQ(ProjectDocument::integer(project.min), 0);
    // A file that does not exist gives Project, PicDirectory and x all absent rather than an
    // error.
    const ProjectDocument none = ReadProjectDocument("/nonexistent/P.tqp");
    EXPECT_FALSE(none.project || none.picDirectory || none.x);
}

} // namespace
