/*
 * Checks IniFile against byte-exact files in a sandbox. Reads match sections and keys without
 * regard to case and fall back to the caller's default for anything missing, malformed or
 * unreadable. Writes change only the line of an existing key, add a missing key after the last
 * line of its section or a missing section at the end, end the lines they add with CR LF, refuse
 * values holding a line end, and leave no temporaries. Most tests start from kMixedFixture, which
 * gathers the awkward layouts.
 */
#include "IniFile.h"

#include "Sandbox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace tessaro;
using tessaro::test::ReadFileBytes;
using tessaro::test::Sandbox;
using tessaro::test::WriteFileBytes;

namespace {

// Comments, blank lines, mixed-case names, a key before any section, LF and
// CR LF mixed, blanks around "=", a section at the end without a line end.
const std::string kMixedFixture = "orphan=before any section\n"
                                  "; a comment\r\n"
                                  "[Main]\r\n"
                                  "Project=MyProject.tqp\r\n"
                                  "  Scale = 13 \n"
                                  "\r\n"
                                  "[Pictures]\n"
                                  "Min=1000\n"
                                  "Max=1100\r\n"
                                  "x=2\n"
                                  "\n"
                                  "[last]\r\n"
                                  "key=value";

} // namespace

TEST(IniFileRead, FindsNamesWithoutRegardToCase)
{
    Sandbox box;
    WriteFileBytes(box.file("p.tqp"), kMixedFixture);
    IniFile ini(box.file("p.tqp"));
    // Section and key names match in any case, and the blanks around "  Scale = 13 " are dropped
    // from the value.
    EXPECT_EQ(ini.readString("main", "project", "-"), "MyProject.tqp");
    EXPECT_EQ(ini.readString("MAIN", "scale", "-"), "13");
    EXPECT_EQ(ini.readInteger("pictures", "max", 0), 1100);
    EXPECT_EQ(ini.readInteger("Pictures", "MIN", 0), 1000);
    // The final section has no line end, yet its key is still read.
    EXPECT_EQ(ini.readString("last", "KEY", "-"), "value");
}

TEST(IniFileRead, MissingThingsGiveTheDefault)
{
    Sandbox box;
    WriteFileBytes(box.file("p.tqp"), kMixedFixture);
    IniFile ini(box.file("p.tqp"));
    EXPECT_EQ(ini.readString("Main", "orphan", "dflt"), "dflt"); // keys before any section belong to none
    EXPECT_EQ(ini.readString("Area", "Toplatitude", "dflt"), "dflt");
    // A comment line is never a key, even when its whole text is asked for.
    EXPECT_EQ(ini.readString("Main", "; a comment", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("Pictures", "y", 0), 0);
    // A file that does not exist reads as all defaults.
    EXPECT_EQ(IniFile(box.file("missing.ini")).readString("Main", "scale", "13"), "13");
    EXPECT_FALSE(tessaro::test::FileExists(box.file("missing.ini"))); // reading never creates it
}

TEST(IniFileRead, BomAndNonIntegerValues)
{
    Sandbox box;
    // The mark named by the test comes before the first section header, and [Main] must still be
    // found behind it.
    WriteFileBytes(box.file("o.ini"), "\xEF\xBB\xBF[Main]\r\nscale=x\r\npsav=/data\r\n");
    IniFile ini(box.file("o.ini"));
    EXPECT_EQ(ini.readString("Main", "scale", "13"), "x");
    // readInteger falls back to its default when the stored text is not an integer, while
    // readString returns that text as it is.
    EXPECT_EQ(ini.readInteger("Main", "scale", 13), 13);
    EXPECT_EQ(ini.readString("Main", "psav", ""), "/data");
}

TEST(IniFileRead, BinaryOrMalformedFilesReadAsDefaults)
{
    Sandbox box;
    // The fixed seed makes the random junk the same on every run.
    std::mt19937 random(7);
    std::string junk(4096, '\0');
    for (char& c : junk)
        c = static_cast<char>(random());
    WriteFileBytes(box.file("junk.ini"), junk);
    // Broken section headers and a key without "=": none of these may yield a value for [Main]
    // scale.
    WriteFileBytes(box.file("bad.ini"), "[Main\n=\n[]\n]]==\n[Main]]\nscale\n");
    for (const char* name : {"junk.ini", "bad.ini"}) {
        IniFile ini(box.file(name));
        EXPECT_EQ(ini.readString("Main", "scale", "13"), "13") << name;
        EXPECT_EQ(ini.readInteger("Pictures", "x", 0), 0) << name;
    }
    // A folder in place of the file reads as defaults too.
    EXPECT_EQ(IniFile(box.path()).readString("Main", "scale", "13"), "13");
}

TEST(IniFileWrite, NewFileGetsSectionsInOrderWithCrLf)
{
    Sandbox box;
    // No file exists yet; the first write creates it.
    IniFile ini(box.file("new.tqp"));
    ini.writeString("Main", "Project", "MyProject.tqp");
    ini.writeString("Main", "Scale", "13");
    ini.writeString("Area", "Toplatitude", "40.0");
    // Logfile joins the other [Main] keys after Scale rather than following [Area], whatever the
    // order of the writes.
    ini.writeInteger("Main", "Logfile", 5);
    EXPECT_EQ(ReadFileBytes(box.file("new.tqp")), "[Main]\r\nProject=MyProject.tqp\r\nScale=13\r\nLogfile=5\r\n"
                                                  "[Area]\r\nToplatitude=40.0\r\n");
}

TEST(IniFileWrite, ReplacingAValueChangesThatLineOnly)
{
    Sandbox box;
    WriteFileBytes(box.file("p.tqp"), kMixedFixture);
    IniFile ini(box.file("p.tqp"));
    // The key is matched without regard to case. The line keeps its stored spelling "Max" and its
    // own CR LF, and every other byte, including the LF-only lines and the orphan key, stays the
    // same.
    ini.writeString("pictures", "max", "1200");
    std::string expected = kMixedFixture;
    expected.replace(expected.find("Max=1100"), 8, "Max=1200");
    EXPECT_EQ(ReadFileBytes(box.file("p.tqp")), expected);

    // A second write to the same key again changes that one line and nothing else.
    ini.writeString("PICTURES", "MAX", "1300");
    expected.replace(expected.find("Max=1200"), 8, "Max=1300");
    EXPECT_EQ(ReadFileBytes(box.file("p.tqp")), expected);
}

TEST(IniFileWrite, MissingKeyGoesAfterTheLastLineOfItsSection)
{
    Sandbox box;
    WriteFileBytes(box.file("p.tqp"), kMixedFixture);
    IniFile ini(box.file("p.tqp"));
    ini.writeString("Main", "Logfile", "/d/MyProject.log");
    ini.writeString("Pictures", "y", "2");
    ini.writeString("last", "more", "1");
    std::string expected = kMixedFixture;
    // 14 is the length of "  Scale = 13 \n". The new key, ended with CR LF, goes after Scale and
    // before the blank line, so a blank line does not count as the last line of its section.
    expected.insert(expected.find("  Scale = 13 \n") + 14, "Logfile=/d/MyProject.log\r\n");
    // "x=2\n" is 4 characters, so y goes after x and before the blank line that closes [Pictures].
    expected.insert(expected.find("x=2\n") + 4, "y=2\r\n");
    // [last] ended without a line end, so the writer first ends that line with CR LF and then adds
    // the key.
    expected += "\r\nmore=1\r\n";
    EXPECT_EQ(ReadFileBytes(box.file("p.tqp")), expected);
}

TEST(IniFileWrite, MissingSectionGoesAtTheEnd)
{
    Sandbox box;
    WriteFileBytes(box.file("p.tqp"), "[Main]\nProject=a.tqp");
    IniFile ini(box.file("p.tqp"));
    ini.writeString("Area", "Toplatitude", "40");
    // The last line had no line end, so CR LF is added before the new section header.
    EXPECT_EQ(ReadFileBytes(box.file("p.tqp")), "[Main]\nProject=a.tqp\r\n[Area]\r\nToplatitude=40\r\n");
    // The same IniFile object reads its own write back.
    EXPECT_EQ(ini.readString("area", "toplatitude", ""), "40");
}

TEST(IniFileWrite, UnwritablePlaceThrowsWithThePath)
{
    Sandbox box;
    WriteFileBytes(box.file("plainfile"), "x");
    // A path through a regular file cannot be created, even by root.
    const std::string path = box.file("plainfile/p.tqp");
    IniFile ini(path);
    try {
        ini.writeString("Main", "Project", "a");
        FAIL() << "no error";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        // reason() carries the system's text for the failure, apart from the message that names
        // the path.
        EXPECT_EQ(e.reason(), "Not a directory");
    }
}

class ValueWithALineEnd : public ::testing::TestWithParam<const char*> {};

// A value pasted with a line break would become a key of its own ("site=",
// which moves the area page elsewhere): the writer refuses it, whoever
// forgot to check it, and the file stays byte for byte.
TEST_P(ValueWithALineEnd, IsRefusedAndTheFileStaysAsItWas)
{
    Sandbox box;
    const std::string before = "[Main]\r\nuseragent=Old\r\nscale=13\r\n";
    WriteFileBytes(box.file("Tessaro.ini"), before);
    IniFile ini(box.file("Tessaro.ini"));
    try {
        // scale=4 comes first and is valid, yet the file must stay unchanged, so writeStrings
        // checks every value before writing anything.
        ini.writeStrings("Main", {{"scale", "4"}, {"useragent", GetParam()}});
        FAIL() << "written";
    } catch (const IniWriteError& e) {
        // The reason names the key whose value was refused.
        EXPECT_EQ(e.reason(), "the value of useragent holds a line end");
    }
    EXPECT_EQ(ReadFileBytes(box.file("Tessaro.ini")), before);
}

INSTANTIATE_TEST_SUITE_P(Values, ValueWithALineEnd,
                         ::testing::Values("Agent\r\nsite=http://elsewhere", "Agent\nsite=x", "Agent\rsite=x", "\n",
                                           "Agent\r\n"));

// Any bytes but a line end read back as written (the reader drops blanks at
// the ends), and no other key appears or changes.
TEST(IniFileWrite, AnyOtherBytesAsAValueReadBackAndAddNoKey)
{
    Sandbox box;
    IniFile ini(box.file("Tessaro.ini"));
    std::mt19937 random(19);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the same file, so one round's result cannot affect the next.
        WriteFileBytes(box.file("Tessaro.ini"), "[Main]\r\nscale=13\r\n[Area]\r\nx=1\r\n");
        std::string value;
        for (int i = length(random); i > 0; --i)
            value += static_cast<char>(byte(random));
        // Some of every kind of byte that could end, start or hide a line.
        value += std::string(1, "[]=;#\t \x01\x7f\xef\xbb\xbf"[round % 12]) + "site=x";
        const std::string before = ReadFileBytes(box.file("Tessaro.ini"));
        try {
            ini.writeString("Main", "referer", value);
        } catch (const IniWriteError&) {
            // Only a value holding CR or LF may be refused, and the file must then be byte for
            // byte as before.
            EXPECT_NE(value.find_first_of("\r\n"), std::string::npos);
            EXPECT_EQ(ReadFileBytes(box.file("Tessaro.ini")), before);
            continue;
        }
        const std::size_t first = value.find_first_not_of(" \t");
        // The expected text is the value with blanks and tabs removed at both ends; a value made
        // only of them reads back as "".
        const std::string trimmed =
            first == std::string::npos ? "" : value.substr(first, value.find_last_not_of(" \t") - first + 1);
        EXPECT_EQ(ini.readString("Main", "referer", "<none>"), trimmed);
        // A site key appearing would mean the value broke out of its line.
        EXPECT_EQ(ini.readString("Main", "site", "<none>"), "<none>");
        EXPECT_EQ(ini.readString("Main", "scale", "<none>"), "13");
        EXPECT_EQ(ini.readString("Area", "x", "<none>"), "1");
    }
}

TEST(IniFileWrite, LeavesNoTemporaryFilesBehind)
{
    Sandbox box;
    IniFile ini(box.file("p.tqp"));
    for (int i = 0; i < 5; ++i)
        ini.writeInteger("Main", "n", i);
    int files = 0;
    // Counts every entry; after five rewrites only p.tqp may remain.
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(box.path()))
        ++files;
    EXPECT_EQ(files, 1);
}

// Files cut after a CR, or written by tools that end lines with CR alone.
struct LoneCrCase {
    const char* name;
    std::string before;
    std::string after; // once "psav=/x" has been written into [Main]
};

class LoneCarriageReturn : public ::testing::TestWithParam<LoneCrCase> {};

TEST_P(LoneCarriageReturn, EndsALineWhenReadingAndWriting)
{
    Sandbox box;
    WriteFileBytes(box.file("T.ini"), GetParam().before);
    IniFile ini(box.file("T.ini"));
    EXPECT_EQ(ini.readString("Main", "scale", "?"), "13");
    ini.writeString("Main", "psav", "/x");
    // The expected bytes show a lone CR treated as a full line end: no extra break is added before
    // psav, and psav itself ends in CR LF, placed before the next section in CrOnly.
    EXPECT_EQ(ReadFileBytes(box.file("T.ini")), GetParam().after);
    EXPECT_EQ(ini.readString("Main", "scale", "?"), "13");
    EXPECT_EQ(ini.readString("Main", "psav", "?"), "/x");
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoneCarriageReturn,
    ::testing::Values(LoneCrCase{"CutAfterCr", "[Main]\r\nscale=13\r", "[Main]\r\nscale=13\rpsav=/x\r\n"},
                      LoneCrCase{"CrOnly", "[Main]\rscale=13\r[Other]\rk=v\r",
                                 "[Main]\rscale=13\rpsav=/x\r\n[Other]\rk=v\r"},
                      LoneCrCase{"CrBeforeCrLf", "[Main]\r\r\nscale=13\r\n", "[Main]\r\r\nscale=13\r\npsav=/x\r\n"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(IniFileRead, ProjectGridWithLoneCrLineEndsReadsBack)
{
    Sandbox box;
    WriteFileBytes(box.file("P.tqp"), "[Pictures]\rMin=1000\rMax=1200\rx=3\ry=3\r");
    IniFile project(box.file("P.tqp"));
    // With lone CR line ends, the grid size keys are still found.
    EXPECT_EQ(project.readInteger("Pictures", "x", 0), 3);
    EXPECT_EQ(project.readInteger("Pictures", "y", 0), 3);
}

TEST(IniFileWrite, SeveralKeysAtOnceGiveTheBytesOfOneWriteAfterAnother)
{
    Sandbox box;
    const std::string start = "[Main]\r\nProject=P.tqp\r\n\r\n[Area]\r\nToplatitude=40\r\n";
    WriteFileBytes(box.file("one.tqp"), start);
    WriteFileBytes(box.file("all.tqp"), start);
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"Min", "1000"}, {"Max", "1200"}, {"x", "4"}, {"y", "3"}};
    IniFile one(box.file("one.tqp"));
    for (const auto& [key, value] : keys)
        one.writeString("Pictures", key, value);
    // Four keys in one writeStrings call must give the same bytes as four writeString calls in
    // turn, including where the new [Pictures] section lands.
    IniFile(box.file("all.tqp")).writeStrings("Pictures", keys);
    EXPECT_EQ(ReadFileBytes(box.file("all.tqp")), ReadFileBytes(box.file("one.tqp")));
}
