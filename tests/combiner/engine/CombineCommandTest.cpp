// The combine command without its window: bands planned within a size limit,
// each placed on the earth beside it when the project says where its tiles
// lie, and the command line's reading of the size limit.
#include "CombineCommand.h"

#include "BandPlacement.h"
#include "CombineJob.h"
#include "CombinePlan.h"
#include "CommandLineCombine.h"
#include "IniFile.h"
#include "MosaicFixtures.h"
#include "Sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <utility>

using namespace tessaro;
using namespace tessaro::test;

namespace {

constexpr long long kMegabyte = 1048576;

// What a run reported besides its lines: its output name, the files it
// started and ended, and the boxes of the runs so far.
struct RunRecord {
    std::string outputName;
    std::vector<std::string> started;
    std::vector<std::string> ended; // "<path>|made" or "<path>|not made"
    std::vector<std::string> boxes;
};

RunRecord RecordOf(CombineRecorder& recorder, const std::vector<CombineResult>& results)
{
    RunRecord record;
    for (const CombineEvent& event : recorder.events()) {
        if (const auto* name = std::get_if<CombineOutputName>(&event)) record.outputName = name->name;
        if (const auto* file = std::get_if<CombineFileStarted>(&event)) record.started.push_back(file->path);
        if (const auto* file = std::get_if<CombineFileEnded>(&event))
            record.ended.push_back(file->path + (file->created ? "|made" : "|not made"));
    }
    for (const CombineResult& result : results)
        if (!result.message.empty()) record.boxes.push_back(result.title + "|" + result.message);
    return record;
}

std::vector<double> WorldFile(const std::string& path)
{
    std::vector<double> numbers;
    std::istringstream in(ReadFileBytes(path));
    for (double number; in >> number;)
        numbers.push_back(number);
    return numbers;
}

class CombineCommandTest : public testing::Test {
protected:
    CombineCommandTest()
    {
        std::filesystem::create_directories(pictures());
        std::filesystem::create_directories(sandbox.file("program"));
        std::filesystem::create_directories(sandbox.file("out"));
        WriteFileBytes(sandbox.file("program/blank.bmp"), MakeBlankBitmap());
        options.programFolder = sandbox.file("program");
    }

    std::string pictures() const { return sandbox.file("MyProject") + "/"; }
    std::string band(int k) const { return sandbox.file("out/area" + std::to_string(k) + ".bmp"); }

    // Three rows of two tiles: with a limit of 1 MB, a band of two rows and
    // a band of one. `placed`: with the keys the download writes.
    std::string writeProject(bool placed)
    {
        const TileGrid grid{2, 3, {{1, 0}}};
        WriteTiles(pictures(), grid);
        const std::string path = sandbox.file(placed ? "placed.tqp" : "byhand.tqp");
        IniFile project(path);
        project.writeString("Main", "PicDirectory", pictures());
        if (placed) {
            project.writeString("Main", "Scale", "13");
            project.writeString("Area", "Toplatitude", "40.0");
            project.writeString("Area", "LeftLongitude", "-75.0");
        }
        project.writeStrings("Pictures", {{"Min", "1000"}, {"Max", "1200"}, {"x", "2"}, {"y", "3"}});
        return path;
    }

    // A run as the window starts it: the log cleared first.
    CombineResult combine(const std::string& project, const std::string& output)
    {
        recorder.lines().clear();
        results.push_back(RunCombine(MakeCombineRequest(project, output, kMegabyte, options), recorder.feedback));
        return results.back();
    }

    RunRecord record() { return RecordOf(recorder, results); }
    std::vector<std::string>& lines() { return recorder.lines(); }

    Sandbox sandbox;
    MosaicWriterOptions options;
    CombineRecorder recorder;
    std::vector<CombineResult> results;
};

TEST_F(CombineCommandTest, EachBandGetsItsPlaceAndNeighboursMeet)
{
    const CombineResult run = combine(writeProject(true), sandbox.file("out/area"));
    EXPECT_TRUE(run.complete());
    EXPECT_EQ(run.files, 2);
    const RunRecord reported = record();
    EXPECT_EQ(reported.outputName, sandbox.file("out/area.bmp"));
    EXPECT_EQ(reported.started, (std::vector<std::string>{band(1), band(2)}));
    EXPECT_EQ(reported.ended, (std::vector<std::string>{band(1) + "|made", band(2) + "|made"}));
    EXPECT_EQ(reported.boxes, std::vector<std::string>{"Info|Finish combining image files !"});

    // Placed silently: the log holds the writer's lines alone.
    for (const std::string& line : lines())
        EXPECT_EQ(line.find("world"), std::string::npos) << line;

    const std::vector<double> first = WorldFile(WorldFilePath(band(1)));
    const std::vector<double> second = WorldFile(WorldFilePath(band(2)));
    ASSERT_EQ(first.size(), 6u);
    ASSERT_EQ(second.size(), 6u);
    const double pixel = first[0];
    EXPECT_EQ(second[0], pixel);
    EXPECT_EQ(second[4], first[4]);
    // Band 1 is two tile rows, 512 pixels, high: band 2's first pixel row
    // follows its last.
    EXPECT_NEAR(second[5], first[5] - 512 * pixel, 1e-6);
    EXPECT_EQ(ReadFileBytes(AuxXmlPath(band(2))), AuxXmlText(PlaceBand({13, {2389, 3101}}, 1200)));
}

TEST_F(CombineCommandTest, ProjectMadeByHandGetsTheSameBandsOneLineAndNoSidecars)
{
    combine(writeProject(true), sandbox.file("out/area"));
    const std::string placedBand1 = ReadFileBytes(band(1));
    const std::string placedBand2 = ReadFileBytes(band(2));
    const std::vector<std::string> placedLines = lines();

    const CombineResult run = combine(writeProject(false), sandbox.file("out/area"));
    EXPECT_TRUE(run.complete());
    // The bands are those of a placed project, byte for byte.
    EXPECT_EQ(ReadFileBytes(band(1)), placedBand1);
    EXPECT_EQ(ReadFileBytes(band(2)), placedBand2);
    // The placed run's sidecars went with the bands they described.
    for (int k : {1, 2}) {
        EXPECT_FALSE(FileExists(WorldFilePath(band(k))));
        EXPECT_FALSE(FileExists(AuxXmlPath(band(k))));
    }
    // One line more, before the first band, saying why.
    ASSERT_EQ(lines().size(), placedLines.size() + 1);
    EXPECT_EQ(lines()[0], "No world files for the bands: the project file has no [Main] Scale, [Area] "
                          "Toplatitude and [Area] LeftLongitude.");
    EXPECT_EQ(lines()[1].rfind("Begin Image combine as ", 0), 0u);
    // The same lines as the placed run's, but for the times of each band's first.
    const std::string begin = "Begin Image combine as ";
    for (std::size_t i = 2; i < lines().size(); ++i) {
        if (placedLines[i - 1].rfind(begin, 0) == 0) {
            EXPECT_EQ(lines()[i].rfind(begin, 0), 0u);
        } else {
            EXPECT_EQ(lines()[i], placedLines[i - 1]);
        }
    }
}

TEST_F(CombineCommandTest, BandThatFailsGetsNoSidecarsAndTheRunIsIncomplete)
{
    const CombineResult run = combine(writeProject(true), sandbox.file("no folder/area"));
    EXPECT_TRUE(run.planned());
    EXPECT_EQ(run.end, CombineEnd::Incomplete);
    EXPECT_EQ(run.files, 2);
    EXPECT_EQ(run.created, 0);
    EXPECT_FALSE(run.complete());
    // Each failure with its cause, as the log says it.
    ASSERT_EQ(run.failures.size(), 2u);
    EXPECT_EQ(run.failures[1].path, sandbox.file("no folder/area2.bmp"));
    EXPECT_EQ(run.failures[1].cause,
              "Cannot create " + sandbox.file("no folder/area2.bmp") + ": No such file or directory");
    EXPECT_FALSE(FileExists(sandbox.file("no folder")));
    ASSERT_GE(lines().size(), 2u);
    EXPECT_EQ(lines()[lines().size() - 2], sandbox.file("no folder/area2.bmp") + " failed to save to the disk !");
}

// Each failed band is followed in the log by what went wrong.
struct FailureCase {
    const char* name;
    // Makes band 1 (rows 1000 and 1100, whose tile 1100-1 is missing) fail;
    // returns the output name and the cause expected.
    std::function<std::pair<std::string, std::string>(const Sandbox&)> make;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

class BandFailure : public CombineCommandTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(BandFailure, IsFollowedByItsCause)
{
    const std::string project = writeProject(true);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto [output, cause] = GetParam().make(sandbox);
    combine(project, output);
    setrlimit(RLIMIT_FSIZE, &old);

    const std::string failed = MosaicFilePath(output + ".bmp", 1) + " failed to save to the disk !";
    const auto line = std::find(lines().begin(), lines().end(), failed);
    ASSERT_NE(line, lines().end());
    ASSERT_NE(line + 1, lines().end());
    EXPECT_EQ(*(line + 1), cause);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, BandFailure,
    testing::Values(FailureCase{"NoFolder",
                                [](const Sandbox& box) {
                                    return std::make_pair(box.file("no folder/area"),
                                                          "Cannot create " + box.file("no folder/area1.bmp") +
                                                              ": No such file or directory");
                                }},
                    FailureCase{"MissingBlankTile",
                                [](const Sandbox& box) {
                                    std::filesystem::remove(box.file("program/blank.bmp"));
                                    return std::make_pair(box.file("out/area"),
                                                          "Cannot read the blank tile " +
                                                              box.file("program/blank.bmp") +
                                                              ": there is no such file (needed for the missing tile " +
                                                              box.file("MyProject/1100-1.jpeg") + ")");
                                }},
                    // A file size limit stands in for a full disk: reserving the band fails.
                    FailureCase{"FullDisk",
                                [](const Sandbox& box) {
                                    std::signal(SIGXFSZ, SIG_IGN);
                                    rlimit small{};
                                    getrlimit(RLIMIT_FSIZE, &small);
                                    small.rlim_cur = 500000;
                                    setrlimit(RLIMIT_FSIZE, &small);
                                    return std::make_pair(box.file("out/area"), "Cannot reserve 786,486 bytes for " +
                                                                                    box.file("out/area1.bmp") +
                                                                                    ": File too large");
                                }}),
    [](const testing::TestParamInfo<FailureCase>& test) { return std::string(test.param.name); });

// Ctrl+C, SIGTERM or SIGPIPE during a band: the band and its temporary file
// go, no other band is started, no closing box; the signals' own actions are
// back afterwards. A cancel of the feedback (signal 0: a closed window) does
// the same and ends the run as stopped.
class CombineSignal : public CombineCommandTest, public testing::WithParamInterface<int> {};

TEST_P(CombineSignal, RemovesTheBandBeingWrittenAndEndsTheRun)
{
    const std::string project = writeProject(true);
    int batches = 0;
    recorder.onEvent = [&](const CombineEvent& event) {
        // Once the first band's first tile row is written.
        if (std::holds_alternative<CombineLogLines>(event) && ++batches == 2) {
            if (GetParam() == 0)
                recorder.feedback.cancel();
            else
                ::raise(GetParam());
        }
    };
    const CombineResult run = combine(project, sandbox.file("out/area"));

    EXPECT_EQ(run.end, GetParam() == 0 ? CombineEnd::Stopped : CombineEnd::Interrupted);
    EXPECT_EQ(run.signal, GetParam());
    EXPECT_FALSE(run.complete());
    EXPECT_EQ(run.created, 0);
    EXPECT_TRUE(run.message.empty());
    EXPECT_EQ(record().started, std::vector<std::string>{band(1)});
    EXPECT_TRUE(std::filesystem::is_empty(sandbox.file("out")));
    for (const std::string& line : lines())
        EXPECT_EQ(line.find("error"), std::string::npos) << line;
    for (const int signal : {SIGINT, SIGTERM, SIGPIPE}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CombineSignal, testing::Values(SIGINT, SIGTERM, SIGPIPE, 0),
                         [](const testing::TestParamInfo<int>& test) {
                             return std::string(test.param == SIGINT    ? "Interrupt"
                                                : test.param == SIGTERM ? "Terminate"
                                                : test.param == SIGPIPE ? "BrokenPipe"
                                                                        : "Cancel");
                         });

// What a killed combine left under temporary names in the output's folder
// goes with the next combine into that folder, whatever its output name;
// young ones (a combine still running) and other files stay.
TEST_F(CombineCommandTest, OldBandTemporariesInTheOutputFolderGo)
{
    const std::vector<std::string> old = {"area1.bmp.part-12-345-6789-0", "other3.bmp.part-1-2-3-4",
                                          "other3.bpw.part-1-2-3-4", "other3.bmp.aux.xml.part-1-2-3-4"};
    const std::vector<std::string> kept = {"young1.bmp.part-1-2-3-4", "notes.txt.part-1-2-3-4", "area1.bmp.part-x",
                                           "photo.bmp"};
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
    for (const std::string& name : old) {
        WriteFileBytes(sandbox.file("out/" + name), "left by a kill");
        std::filesystem::last_write_time(sandbox.file("out/" + name), past);
    }
    for (const std::string& name : kept) {
        WriteFileBytes(sandbox.file("out/" + name), "someone's");
        if (name != kept[0]) std::filesystem::last_write_time(sandbox.file("out/" + name), past);
    }

    EXPECT_TRUE(combine(writeProject(true), sandbox.file("out/area")).complete());
    for (const std::string& name : old)
        EXPECT_FALSE(FileExists(sandbox.file("out/" + name))) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(FileExists(sandbox.file("out/" + name))) << name;
}

TEST_F(CombineCommandTest, RefusedProjectOrNamePlansNothing)
{
    CombineResult run = combine(sandbox.file("none.tqp"), sandbox.file("out/area"));
    EXPECT_FALSE(run.planned());
    EXPECT_FALSE(run.complete());
    EXPECT_TRUE(record().outputName.empty()); // the name is not looked at
    run = combine(writeProject(true), "area");
    EXPECT_FALSE(run.planned());
    EXPECT_EQ(run.end, CombineEnd::Refused);
    const RunRecord reported = record();
    EXPECT_EQ(reported.outputName, "area.bmp");
    EXPECT_EQ(reported.boxes, (std::vector<std::string>{
                                  "Error|Project error,Please select another Project",
                                  "Error|Combine Image file name error,Please check the selected combine Image name"}));
    EXPECT_TRUE(reported.started.empty());
    EXPECT_TRUE(lines().empty());
}

struct SizeCase {
    const char* text;
    long long megabytes; // 0: refused
};

std::ostream& operator<<(std::ostream& out, const SizeCase& c)
{
    return out << "'" << c.text << "'";
}

class SizeLimitArgument : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeLimitArgument, IsAWholeNumberOfMegabytesUpToTheWindowsHighest)
{
    const SizeCase& c = GetParam();
    long long megabytes = -1;
    EXPECT_EQ(ReadSizeLimitMegabytes(c.text, megabytes), c.megabytes != 0);
    if (c.megabytes != 0) {
        EXPECT_EQ(megabytes, c.megabytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeLimitArgument,
                         testing::Values(SizeCase{"1000", 1000}, SizeCase{"1,000", 1000}, SizeCase{"1", 1},
                                         SizeCase{"250", 250}, SizeCase{"2,000", 2000}, SizeCase{"0", 0},
                                         SizeCase{"2001", 0}, SizeCase{"", 0}, SizeCase{"-5", 0}, SizeCase{"1e3", 0},
                                         SizeCase{"10,00", 0}, SizeCase{" 100", 0},
                                         SizeCase{"99999999999999999999", 0}));

} // namespace

namespace {

// Keeps the events and the thread each came on.
class ThreadRecorder : public CombineListener {
public:
    void onEvent(CombineEvent event) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        events.push_back(std::move(event));
    }
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<CombineEvent> events;
};

} // namespace

// The job runs the command off its owner's thread and reports every event
// from there, in order, its end last and once: the same lines and files as
// the command run in place.
TEST_F(CombineCommandTest, JobReportsFromItsOwnThreadAndEndsLast)
{
    const std::string project = writeProject(true);
    ThreadRecorder listener;
    {
        CombineJob job(MakeCombineRequest(project, sandbox.file("out/area"), kMegabyte, options), listener);
        EXPECT_FALSE(job.finished());
        job.start();
        ASSERT_TRUE(job.waitFor(std::chrono::seconds(60)));
        EXPECT_TRUE(job.finished());
    }
    ASSERT_FALSE(listener.events.empty());
    for (const std::thread::id& thread : listener.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
    const auto* ended = std::get_if<CombineEnded>(&listener.events.back());
    ASSERT_NE(ended, nullptr);
    EXPECT_TRUE(ended->result.complete());
    EXPECT_EQ(ended->result.message, "Finish combining image files !");
    std::vector<std::string> jobLines;
    for (const CombineEvent& event : listener.events) {
        EXPECT_TRUE(&event == &listener.events.back() || !std::holds_alternative<CombineEnded>(event));
        if (const auto* batch = std::get_if<CombineLogLines>(&event))
            jobLines.insert(jobLines.end(), batch->lines.begin(), batch->lines.end());
    }

    combine(project, sandbox.file("out/area"));
    ASSERT_EQ(jobLines.size(), lines().size());
    for (std::size_t i = 0; i < jobLines.size(); ++i) {
        // The first line of a band carries the time of its start.
        if (jobLines[i].rfind("Begin Image combine as ", 0) != 0) {
            EXPECT_EQ(jobLines[i], lines()[i]);
        }
    }
}
