// What stitchr's window costs over its command line: the same combine of a
// grid of real JPEG tiles, timed in turn, round after round, as
//  - the window: the real combine window on the display it is given (run it
//    under xvfb-run, which sets QT_QPA_PLATFORM=xcb's DISPLAY; it never
//    chooses a platform itself), the project and output names filled in, a
//    click on "Combine Images...", timed until the box "Finish combining
//    image files !" opens, with the longest stall of its event loop meanwhile
//    (a timer due every millisecond; the goal is under 100 ms);
//  - the command line: `stitchr PROJECT.tqp OUTPUT.bmp`, the built program,
//    timed from its start to its end;
//  - the bare floor: every tile of a row decoded on every core, then the row
//    written with one positioned write, into a file reserved at its full size
//    (no log, no world files, no events);
//  - `vips arrayjoin` of the same tiles, when vips is on the PATH.
//
//   xvfb-run -a build/bench/bench_stitchr_window [columns rows [rounds]]   (default 40 x 40, 5 rounds)
//
// Prints each run, then best and median seconds and the ratios of the bests.
#include "BenchTiles.h"
#include "BoxAnswerer.h"
#include "FileDialogs.h"
#include "JpegDecoder.h"
#include "Median.h"
#include "Messages.h"
#include "MosaicGeometry.h"
#include "ProgramProcess.h"
#include "ProjectPaths.h"
#include "Sandbox.h"
#include "StallMeter.h"
#include "Tfrmcbine.h"

// Qt
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

// POSIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;
using tessaro::bench::BoxAnswerer;
using tessaro::bench::Median;
using tessaro::bench::StallMeter;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor seconds of this process (every thread) and of its ended
// children: on a shared machine they vary far less than wall-clock time.
double CpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ProcessorSeconds()
{
    return CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
}

struct Work {
    std::string project;
    std::string pictures;
    std::string output; // the name typed; band 1 is written as <stem>1.bmp
    std::string band;
    int columns = 0;
    int rows = 0;
};

// One run of the window: a fresh window, shown and painted, then the click.
// `stallMs` gets the longest stall of the event loop during the combine.
double RunWindow(const Work& work, BoxAnswerer& answerer, std::vector<double>& stallMs)
{
    QtMessages messages;
    QtFileDialogs dialogs;
    Tfrmcbine window(messages, dialogs, QString::fromStdString(BinDir()));
    messages.setParent(&window);
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("Edit1"))->setText(QString::fromStdString(work.project));
    window.findChild<QLineEdit*>(QStringLiteral("Edit2"))->setText(QString::fromStdString(work.output));
    auto* button = window.findChild<QPushButton*>(QStringLiteral("Button1"));
    // The window is on the screen before the clock starts, as for a user.
    const auto shown = Clock::now() + std::chrono::milliseconds(200);
    while (Clock::now() < shown)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    answerer.arm();
    StallMeter stalls;
    stalls.start();
    const auto start = Clock::now();
    button->click();
    // The job runs off the window's thread; the box is answered in its own loop.
    answerer.waitForEnd();
    // Up to the end box: making and showing it is no stall of the combine.
    stallMs.push_back(stalls.stop(answerer.endShownAt.value_or(Clock::now())));
    std::printf("         the window's event loop stalled at most %.1f ms\n", stallMs.back());
    for (const std::string& box : answerer.others)
        std::fprintf(stderr, "bench_stitchr_window: the window showed an unexpected box: %s\n", box.c_str());
    if (answerer.failed()) return -1;
    return std::chrono::duration<double>(*answerer.endShownAt - start).count();
}

double RunCommandLine(const Work& work)
{
    const auto start = Clock::now();
    const ProgramResult result = RunProgram(BinDir() + "/stitchr", {work.project, work.output});
    const double seconds = SecondsSince(start);
    if (result.status != 0) {
        std::fprintf(stderr, "bench_stitchr_window: stitchr ended with %d: %s\n", result.status, result.err.c_str());
        return -1;
    }
    return seconds;
}

// Decoding every tile of a row on every core, then writing the row, bottom
// row of the picture first: what stitchr's writing comes to without its
// pipeline, its log, its world files and its events.
double RunBareFloor(const Work& work, unsigned cores)
{
    const auto start = Clock::now();
    const MosaicGeometry geometry{work.columns, work.rows};
    const int fd = ::open(work.band.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::posix_fallocate(fd, 0, geometry.fileSize()) != 0) return -1;
    const auto header = MosaicHeader(geometry);
    bool failed = ::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size());
    std::vector<std::uint8_t> row(static_cast<std::size_t>(geometry.tileRowSize()));
    const std::size_t stride = static_cast<std::size_t>(work.columns) * kTilePixelRowBytes;
    for (int k = 1; k <= work.rows && !failed; ++k) {
        const int rowNumber = RowNumberOfRow(work.rows - k + 1);
        std::atomic<int> next{0};
        std::atomic<bool> bad{false};
        const auto decode = [&] {
            for (int c = next++; c < work.columns; c = next++) {
                try {
                    const BgrImage tile = DecodeJpegFile(TileFilePath(work.pictures, rowNumber, c + 1));
                    for (int i = 0; i < kTileSize; ++i)
                        std::memcpy(row.data() + i * stride + c * kTilePixelRowBytes, tile.row(kTileSize - 1 - i),
                                    kTilePixelRowBytes);
                } catch (const std::exception&) {
                    bad = true;
                }
            }
        };
        std::vector<std::thread> helpers;
        for (unsigned t = 1; t < cores; ++t)
            helpers.emplace_back(decode);
        decode();
        for (std::thread& helper : helpers)
            helper.join();
        failed = bad || ::pwrite(fd, row.data(), row.size(), geometry.pixelRowOffset(k, 1, 1)) !=
                            static_cast<ssize_t>(row.size());
    }
    failed = ::close(fd) != 0 || failed;
    return failed ? -1 : SecondsSince(start);
}

double RunVips(const std::string& command)
{
    const auto start = Clock::now();
    return std::system(command.c_str()) == 0 ? SecondsSince(start) : -1;
}

struct Series {
    const char* name;
    std::function<double()> run;
    std::vector<double> seconds = {};
    std::vector<double> processorSeconds = {};
    bool failed = false;
};

double Best(const Series& series)
{
    return series.seconds.empty() ? 0 : *std::min_element(series.seconds.begin(), series.seconds.end());
}

int Main(int columns, int rows, int rounds)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    Sandbox sandbox;
    Work work;
    work.columns = columns;
    work.rows = rows;
    work.pictures = sandbox.file("Bench") + "/";
    work.project = sandbox.file("Bench.tqp");
    std::filesystem::create_directories(work.pictures);
    std::filesystem::create_directories(sandbox.file("out"));
    work.output = sandbox.file("out/mosaic.bmp");
    work.band = sandbox.file("out/mosaic1.bmp");
    bench::MakeTiles(work.pictures, columns, rows);
    bench::WriteProject(work.project, work.pictures, columns, rows);
    const double megabytes = MosaicGeometry{columns, rows}.fileSize() / 1e6;
    std::printf("bench_stitchr_window: %d x %d tiles, %.1f MB of output, %u cores, platform %s, %d rounds\n", columns,
                rows, megabytes, cores, qPrintable(QGuiApplication::platformName()), rounds);

    BoxAnswerer answerer(
        [](const QMessageBox& box) { return box.text() == QStringLiteral("Finish combining image files !"); });
    std::vector<double> stallMs;
    std::vector<Series> all = {
        {"window", [&] { return RunWindow(work, answerer, stallMs); }},
        {"command line", [&] { return RunCommandLine(work); }},
        {"bare floor", [&] { return RunBareFloor(work, cores); }},
    };
    if (!QStandardPaths::findExecutable(QStringLiteral("vips")).isEmpty()) {
        std::string command = "vips arrayjoin \"";
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                command += TileFilePath(work.pictures, RowNumberOfRow(r + 1), c + 1) + " ";
        command += "\" " + sandbox.file("out/vips.v") + " --across " + std::to_string(columns);
        all.push_back({"vips arrayjoin", [command] { return RunVips(command); }});
    }

    RunBareFloor(work, cores); // the tiles into the page cache, not counted
    for (int round = 1; round <= rounds; ++round)
        for (Series& series : all) {
            std::filesystem::remove(work.band);
            const double processorBefore = ProcessorSeconds();
            const double seconds = series.run();
            const double processor = ProcessorSeconds() - processorBefore;
            if (seconds < 0) {
                series.failed = true;
            } else {
                series.seconds.push_back(seconds);
                series.processorSeconds.push_back(processor);
            }
            std::printf("round %d  %-16s %8.3f s  (processor %6.3f s)%s\n", round, series.name, seconds, processor,
                        seconds < 0 ? "  FAILED" : "");
            std::fflush(stdout);
        }

    const double window = Best(all[0]), commandLine = Best(all[1]), floor = Best(all[2]);
    const double commandProcessor = Median(all[1].processorSeconds);
    std::printf("\n%-16s %9s %9s %10s %10s %14s %12s\n", "", "best s", "median s", "/command", "/floor", "processor s",
                "/command");
    for (const Series& series : all)
        std::printf("%-16s %9.3f %9.3f %10.3f %10.3f %14.3f %12.3f\n", series.name, Best(series),
                    Median(series.seconds), Best(series) / commandLine, Best(series) / floor,
                    Median(series.processorSeconds), Median(series.processorSeconds) / commandProcessor);
    std::printf("\nthe window takes %.1f %% more than the command line (best against best), %.1f %% more "
                "processor time (median against median; the X server's own is in neither)\n",
                (window / commandLine - 1) * 100, (Median(all[0].processorSeconds) / commandProcessor - 1) * 100);
    if (!stallMs.empty())
        std::printf("the window's event loop stalled at most %.1f ms during a combine (median of the runs' longest "
                    "%.1f ms; goal under 100 ms)\n",
                    *std::max_element(stallMs.begin(), stallMs.end()), Median(stallMs));
    bool failed = false;
    for (const Series& series : all)
        failed = failed || series.failed;
    if (failed) std::printf("Some run failed: the figures above are not comparable.\n");
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int columns = argc > 2 ? std::atoi(argv[1]) : 40;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 40;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (columns < 1 || rows < 1) {
        std::fprintf(stderr, "usage: bench_stitchr_window [columns rows [rounds]]\n");
        return 2;
    }
    // The window is measured on a real display, never a stand-in.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "bench_stitchr_window: needs a display; run it under xvfb-run -a\n");
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("stitchr"));
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        return Main(columns, rows, rounds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_stitchr_window: %s\n", error.what());
        return 1;
    }
}
