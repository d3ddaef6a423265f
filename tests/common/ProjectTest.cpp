/*
 * Checks ReadProject and the checks built on a Project, whose fields keep what the file wrote, its
 * parsed value and any parse message. The download and pictures tables repeat the bytes and
 * messages used for ProjectDocument, so a file must be judged alike by both readers. The single
 * test shows how missing, empty and unparsable values are kept. CoordinateChecks calls
 * CoordinateProblem directly with a field label and a value.
 */
#include "Project.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

using namespace tessaro;
using tessaro::test::Sandbox;
using tessaro::test::WriteFileBytes;

namespace {

// Same shape as the row for ProjectDocument: file is written unchanged, and problem must match the
// returned message exactly.
struct ProjectCase {
    const char* what;
    const char* file;
    const char* problem; // "" when the project passes
};

void PrintTo(const ProjectCase& c, std::ostream* out)
{
    *out << c.what;
}

// Writes the bytes as given to P.tqp and reads them back with ReadProject before box leaves scope.
Project DocumentOf(const std::string& bytes)
{
    Sandbox box;
    WriteFileBytes(box.file("P.tqp"), bytes);
    return ReadProject(box.file("P.tqp"));
}

class DownloadProblemTest : public ::testing::TestWithParam<ProjectCase> {};

TEST_P(DownloadProblemTest, NamesWhatKeepsTheCommandLineFromDownloading)
{
    EXPECT_EQ(DownloadProblem(DocumentOf(GetParam().file)), GetParam().problem);
}

// Scale 1 and 20 both pass, so the range includes its ends, and Scale=abc fails with the integer
// parser's own message.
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

// x=three reads as 0, so the column message shows 0, and Max=Min=1000 is a single row that passes.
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

TEST(Project, MissingKeysAreToldFromEmptyOnesAndNumbersReadAsTheProfileFunctionsDo)
{
    const Project project = DocumentOf("[main]\r\nproject=\r\nPICDIRECTORY=/d/P/\r\n[Pictures]\r\nx=7\r\ny=z\r\n"
                                       "[Area]\r\nToplatitude= 40.50 \r\nLeftLongitude=-\r\n");
    // name is present though empty; saveDirectory is absent because PICDIRECTORY is a different
    // key.
    ASSERT_TRUE(project.name);
    EXPECT_EQ(*project.name, "");
    EXPECT_FALSE(project.saveDirectory);
    EXPECT_EQ(project.picDirectory.value_or(""), "/d/P/");
    // With no Scale key, the field holds no text at all.
    EXPECT_FALSE(project.scale.text);
    EXPECT_EQ(project.x.orZero(), 7);
    EXPECT_EQ(project.y.orZero(), 0);
    // A value that fails to parse gives 0 from orZero while keeping the parser's message in
    // problem.
    EXPECT_EQ(project.y.problem, "'z' is not a valid integer value");
    EXPECT_EQ(project.min.orZero(), 0);
    // A coordinate keeps its text as written, for the file's next writing.
    ASSERT_TRUE(project.topLatitude);
    // The spaces around " 40.50 " are trimmed from text while its trailing zero stays, and value
    // holds 40.5.
    EXPECT_EQ(project.topLatitude->text, "40.50");
    EXPECT_EQ(project.topLatitude->value, 40.5);
    ASSERT_TRUE(project.leftLongitude);
    // LeftLongitude=- is present, so the field exists, but it has no value and carries the
    // floating point message.
    EXPECT_FALSE(project.leftLongitude->value);
    EXPECT_EQ(project.leftLongitude->problem, "'-' is not a valid floating point value");
    // There is no BottomLatitude key at all, so unlike LeftLongitude the whole field is absent.
    EXPECT_FALSE(project.bottomLatitude);
    const Project none = ReadProject("/nonexistent/P.tqp");
    // A missing file yields a Project whose name, picDirectory and x text are all empty instead of
    // an error.
    EXPECT_FALSE(none.name || none.picDirectory || none.x.text);
}

// field is the label that starts the expected message; value is passed to CoordinateProblem as a
// double.
struct CoordinateCase {
    const char* field;
    double value;
    const char* problem;
};

// Prints the label with the value, since one label appears in several cases.
void PrintTo(const CoordinateCase& c, std::ostream* out)
{
    *out << c.field << " " << c.value;
}

class CoordinateChecks : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(CoordinateChecks, RefuseWhatLiesOffTheEarthOrWouldBePlacedElsewhere)
{
    EXPECT_EQ(CoordinateProblem(GetParam().field, GetParam().value), GetParam().problem);
}

// Latitudes pass from -90 to 90 inclusive, while 1e308 and even NaN fail. Longitudes pass from
// -180 to 180, and Right Longitude may be 180. Left Longitude at 180 gets its own message, because
// the map begins again there at -180.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoordinateChecks,
    ::testing::Values(CoordinateCase{"Top Latitude", 90, ""}, CoordinateCase{"Bottom Latitude", -90, ""},
                      CoordinateCase{"Top Latitude", 1e308, "Top Latitude must lie between -90 and 90"},
                      CoordinateCase{"Bottom Latitude", -90.5, "Bottom Latitude must lie between -90 and 90"},
                      CoordinateCase{"Top Latitude", std::nan(""), "Top Latitude must lie between -90 and 90"},
                      CoordinateCase{"Left Longitude", -180, ""}, CoordinateCase{"Right Longitude", 180, ""},
                      CoordinateCase{"Left Longitude", 180,
                                     "Left Longitude must lie below 180, where the map begins again at -180"},
                      CoordinateCase{"Left Longitude", -1e308, "Left Longitude must lie between -180 and 180"}));

} // namespace
