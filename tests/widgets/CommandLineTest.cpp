// Every program answers --help and --version on a machine without a display,
// before any window could open.
#include "ProgramProcess.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <string>

using namespace tessaro::test;

namespace {

// Each parameter is a bare program file name, joined to BinDir() to give the path that is run.
class ProgramCommandLine : public testing::TestWithParam<const char*> {};

TEST_P(ProgramCommandLine, VersionNamesTheProgramAndTheProjectsVersion)
{
    const ProgramResult result = RunProgram(BinDir() + "/" + GetParam(), {"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string(GetParam()) + " 1.2.5.0\n");
    EXPECT_EQ(result.err, "");
}

TEST_P(ProgramCommandLine, HelpShowsTheUsageAndTheOptionsEveryProgramHas)
{
    const std::string program = BinDir() + "/" + GetParam();
    const ProgramResult result = RunProgram(program, {"--help"});
    EXPECT_EQ(result.status, 0);
    // rfind at position 0 checks only that the output starts with the usage line, and that line
    // must carry the full path the program was started with, such as BinDir() + "/glimpr".
    EXPECT_EQ(result.out.rfind("Usage: " + program + " [options]", 0), 0u) << result.out;
    // These three options only need to appear somewhere in the help text.
    EXPECT_NE(result.out.find("--help"), std::string::npos);
    EXPECT_NE(result.out.find("--version"), std::string::npos);
    EXPECT_NE(result.out.find("--verbose"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

// The name generator uses the program name as the test suffix, so a failure reads as, for example,
// Programs/ProgramCommandLine.VersionNamesTheProgramAndTheProjectsVersion/tessaro.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramCommandLine, testing::Values("tessaro", "stitchr", "glimpr"),
                         [](const testing::TestParamInfo<const char*>& test) { return std::string(test.param); });

} // namespace
