// How fast the real main window downloads, against what `tessaro --download`
// takes for the same project and the floor that a bare fetcher of the same
// tiles sets, and how much memory the window's job grows by while its tiles
// arrive.
//
//   bench_window [--latency MS] [--connect-delay MS] [--tiles N] [--runs K] [--skip-bare]
//
// Run it under a real X server, as users see the window:
//   QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/bench_window
// It uses the display it is given (QT_QPA_PLATFORM, DISPLAY) and refuses to
// run without one.
//
// Defaults: 20 ms added to every tile request, 20 ms added to every new
// connection, about 1600 tiles (40 x 40 around 40 N 75 W at zoom 17), best
// and median of 3 runs. Each run, against the same local tile service:
//  - the window: a fresh save folder, the fields filled in, a click on
//    Download, timed until the box "All images has been downloaded!" opens;
//    its resident memory sampled meanwhile (before the click, when the first
//    tile file appears, and the peak);
//  - the command line: `tessaro --download P.tqp` of a project with the same
//    fields and the same options file, into a fresh save folder, timed from
//    its start to its exit;
//  - the bare floor: 26 threads of libcurl, each reusing one easy handle (so
//    its connections stay open), fetching the same URLs and storing each body
//    the way the window's workers do;
//  - `curl --parallel --parallel-max 26` over the same URLs, when curl is on
//    the PATH.
// --skip-bare leaves the two floors out.
#include "BoxAnswerer.h"
#include "FileDialogs.h"
#include "FileIo.h"
#include "Median.h"
#include "Messages.h"
#include "ProgramProcess.h"
#include "ReferenceTileKey.h"
#include "Sandbox.h"
#include "Shell.h"
#include "TfrmTQP.h"
#include "TileServerProcess.h"
#include "WebMercator.h"

// Qt
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

// The one file outside the download engine that includes libcurl: the bare
// fetcher is the floor the engine's own fetching is measured against, so it
// must not go through the engine.
#include <curl/curl.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tessaro;
using namespace tessaro::test;
using tessaro::bench::BoxAnswerer;
using tessaro::bench::Median;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kZoom = 17;
constexpr double kCentreLatitude = 40.0;
constexpr double kCentreLongitude = -75.0;
constexpr int kWorkers = 26; // the download job's limit, and the floors' thread count
constexpr double kPi = 3.14159265358979323846;
// The tile service keeps this many encoded tiles; a grid that fits is fetched
// once before the runs, so that no run pays for encoding and the first run
// is no slower than the others.
constexpr long long kServiceCachedTiles = 16384;

struct Options {
    int latencyMs = 20;
    int connectDelayMs = 20;
    long long tiles = 1600;
    int runs = 3;
    bool skipBare = false;
};

[[noreturn]] void Usage(const std::string& mistake)
{
    std::fprintf(stderr,
                 "bench_window: %s\nusage: bench_window [--latency MS] [--connect-delay MS] [--tiles N] [--runs K] "
                 "[--skip-bare]\n",
                 mistake.c_str());
    std::exit(2);
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--skip-bare") {
            options.skipBare = true;
            continue;
        }
        if (i + 1 >= argc) Usage("unknown option or missing value: " + arg);
        char* end = nullptr;
        const long long value = std::strtoll(argv[++i], &end, 10);
        if (*end != '\0' || value < 0) Usage("not a whole number >= 0: " + arg + " " + argv[i]);
        if (arg == "--latency")
            options.latencyMs = static_cast<int>(value);
        else if (arg == "--connect-delay")
            options.connectDelayMs = static_cast<int>(value);
        else if (arg == "--tiles" && value > 0)
            options.tiles = value;
        else if (arg == "--runs" && value > 0)
            options.runs = static_cast<int>(value);
        else
            Usage("unknown option or bad value: " + arg);
    }
    return options;
}

// --- The grid -------------------------------------------------------------------

struct Tile {
    std::string url;
    std::string fileName;
};

// A block of whole tiles at zoom 17 around 40 N 75 W. The area's edges run
// through the centres of its corner tiles, so that the window's scan (which
// steps through the area in small degree steps) meets exactly these tiles
// and no neighbour on a border.
struct Grid {
    long long firstColumn = 0, firstRow = 0;
    long long columns = 0, rows = 0;
    double top = 0, bottom = 0, left = 0, right = 0;
    std::vector<Tile> tiles;
};

double ColumnCentreLongitude(long long column)
{
    return (column + 0.5) / std::ldexp(1.0, kZoom) * 360.0 - 180.0;
}

// A tile's height in degrees shrinks towards the poles; the inverse of the
// Mercator projection gives the latitude of its centre.
double RowCentreLatitude(long long row)
{
    const double y = (row + 0.5) / std::ldexp(1.0, kZoom);
    return std::atan(std::sinh(kPi * (1.0 - 2.0 * y))) * 180.0 / kPi;
}

Grid MakeGrid(long long tiles, const std::string& host)
{
    Grid grid;
    grid.columns = std::max(1LL, std::llround(std::sqrt(static_cast<double>(tiles))));
    grid.rows = (tiles + grid.columns - 1) / grid.columns;
    const TileIndex centre = TileAt(kZoom, kCentreLatitude, kCentreLongitude);
    grid.firstColumn = centre.column - grid.columns / 2;
    grid.firstRow = centre.row - grid.rows / 2;
    grid.top = RowCentreLatitude(grid.firstRow);
    grid.bottom = RowCentreLatitude(grid.firstRow + grid.rows - 1);
    grid.left = ColumnCentreLongitude(grid.firstColumn);
    grid.right = ColumnCentreLongitude(grid.firstColumn + grid.columns - 1);
    grid.tiles.reserve(static_cast<std::size_t>(grid.columns * grid.rows));
    for (long long row = 0; row < grid.rows; ++row) {
        const double latitude = RowCentreLatitude(grid.firstRow + row);
        for (long long column = 0; column < grid.columns; ++column) {
            const double longitude = ColumnCentreLongitude(grid.firstColumn + column);
            const TileIndex tile = TileAt(kZoom, latitude, longitude);
            if (tile.column != grid.firstColumn + column || tile.row != grid.firstRow + row)
                throw std::logic_error("a tile centre fell into a neighbouring tile");
            grid.tiles.push_back({MakeTileUrl(host, kZoom, latitude, longitude),
                                  std::to_string(row) + "-" + std::to_string(column) + ".jpeg"});
        }
    }
    return grid;
}

// --- Memory ---------------------------------------------------------------------

// A "VmRSS:"-style line of /proc/self/status, in kB; -1 when missing.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::char_traits<char>::length(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

// Lets VmHWM start again from the present RSS (Linux 4.0 and later), so that
// each run's peak is its own.
bool ResetPeakRss()
{
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
}

bool HoldsTileFile(const std::string& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".jpeg") return true;
    return false;
}

long long CountTileFiles(const std::string& folder)
{
    long long count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().extension() == ".jpeg") ++count;
    return count;
}

// Samples the resident memory on a thread of its own, so that the figures do
// not depend on when the window's thread looks at its events: every 50 ms,
// and once when the first tile file appears in the picture folder (looked for
// every 2 ms until then).
class MemoryWatch {
public:
    MemoryWatch(std::string pictureFolder, Clock::time_point start)
        : pictureFolder_(std::move(pictureFolder)), start_(start)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~MemoryWatch() { finish(); }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    void finish()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Read after finish().
    long firstTileRssKb = -1;
    double firstTileSeconds = -1;
    long sampledPeakKb = 0;

private:
    void run()
    {
        auto nextSample = Clock::now();
        while (!stop_) {
            const auto now = Clock::now();
            if (firstTileRssKb < 0 && HoldsTileFile(pictureFolder_)) {
                firstTileRssKb = StatusKb("VmRSS:");
                firstTileSeconds = std::chrono::duration<double>(Clock::now() - start_).count();
                sampledPeakKb = std::max(sampledPeakKb, firstTileRssKb);
            }
            if (now >= nextSample) {
                sampledPeakKb = std::max(sampledPeakKb, StatusKb("VmRSS:"));
                nextSample = now + std::chrono::milliseconds(50);
            }
            // A sampling rate, not a wait for a condition.
            std::this_thread::sleep_for(std::chrono::milliseconds(firstTileRssKb < 0 ? 2 : 10));
        }
    }

    std::string pictureFolder_;
    Clock::time_point start_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// --- The window -------------------------------------------------------------------

struct Run {
    long long tiles = 0;
    double seconds = 0;
    long connections = 0;
    // The window's only.
    double firstTileSeconds = -1;
    long rssBeforeKb = 0, rssFirstTileKb = 0, peakKb = 0;
    bool failed = false;
};

double TilesPerSecond(const Run& run)
{
    return run.seconds > 0 ? run.tiles / run.seconds : 0;
}

QString Degrees(double value)
{
    return QString::number(value, 'f', 7);
}

Run RunWindow(const Grid& grid, const std::string& programFolder, const TileServerProcess& server,
              BoxAnswerer& answerer)
{
    Sandbox save;
    const std::string saveFolder = save.file("projects");
    const std::string pictureFolder = saveFolder + "/Bench";

    // The program's own services: real boxes, modal over the window.
    QtMessages messages;
    QtFileDialogs fileDialogs;
    QtShell shell;
    auto window =
        std::make_unique<TfrmTQP>(QString::fromStdString(programFolder), WindowServices{messages, fileDialogs, shell});
    messages.setParent(window.get());
    window->show();
    window->Edit7->setText(QStringLiteral("Bench"));
    window->Edit8->setText(QString::fromStdString(saveFolder));
    window->Edit3->setText(Degrees(grid.top));
    window->Edit1->setText(Degrees(grid.bottom));
    window->Edit2->setText(Degrees(grid.left));
    window->Edit4->setText(Degrees(grid.right));
    window->Edit6->setText(QString::number(kZoom));
    QCoreApplication::processEvents();

    // What earlier runs freed goes back to the system first, so that the
    // memory before the click and at the first tile is this run's own.
    ::malloc_trim(0);
    Run run;
    const bool peakReset = ResetPeakRss();
    run.rssBeforeKb = StatusKb("VmRSS:");
    const long connectionsBefore = server.stats().connections;
    answerer.arm();

    const auto start = Clock::now();
    MemoryWatch watch(pictureFolder, start);
    window->Button1->click();
    // The job runs inside the click's handler; should it ever return earlier,
    // the end box is still to come.
    answerer.waitForEnd();
    watch.finish();

    // Without a fresh VmHWM the sampled peak stands in: it may miss a spike
    // shorter than its period, but it is this run's.
    run.peakKb = peakReset ? StatusKb("VmHWM:") : watch.sampledPeakKb;
    run.rssFirstTileKb = watch.firstTileRssKb;
    run.firstTileSeconds = watch.firstTileSeconds;
    run.tiles = CountTileFiles(pictureFolder);
    run.connections = server.stats().connections - connectionsBefore - 1; // less the /stats query itself
    if (answerer.endShownAt) run.seconds = std::chrono::duration<double>(*answerer.endShownAt - start).count();
    if (answerer.confirmations > 0)
        std::printf("the window asked %d times to confirm the area's size; answered Yes\n", answerer.confirmations);
    for (const std::string& box : answerer.others)
        std::fprintf(stderr, "bench_window: the window showed an unexpected box: %s\n", box.c_str());
    run.failed = answerer.failed();

    window->close();
    window.reset();
    QCoreApplication::processEvents();
    return run;
}

// --- The command line ---------------------------------------------------------------

// `tessaro --download` of a project with the window's fields, from a copy of
// the program beside the window's options file, so that both read the same
// one.
Run RunCommandLine(const Grid& grid, const std::string& program, const TileServerProcess& server)
{
    Sandbox save;
    const std::string saveFolder = save.file("projects");
    std::filesystem::create_directory(saveFolder);
    const std::string project = saveFolder + "/Bench.tqp";
    WriteFileBytes(project, "[Main]\r\nProject=Bench.tqp\r\nSaveDirectory=" + saveFolder + "/\r\nScale=" +
                                std::to_string(kZoom) + "\r\n[Area]\r\nToplatitude=" + Degrees(grid.top).toStdString() +
                                "\r\nBottomlatitude=" + Degrees(grid.bottom).toStdString() +
                                "\r\nLeftLongitude=" + Degrees(grid.left).toStdString() +
                                "\r\nRightLongitude=" + Degrees(grid.right).toStdString() + "\r\n");
    const long connectionsBefore = server.stats().connections;
    QProcess process;
    // Its log lines go to a file, as a user's redirection would take them.
    process.setStandardOutputFile(QString::fromStdString(save.file("out.txt")));
    process.setStandardErrorFile(QString::fromStdString(save.file("err.txt")));
    const auto start = Clock::now();
    process.start(QString::fromStdString(program), {QStringLiteral("--download"), QString::fromStdString(project)});
    process.waitForFinished(-1);
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.tiles = CountTileFiles(saveFolder + "/Bench");
    run.connections = server.stats().connections - connectionsBefore - 1;
    run.failed = process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
    if (run.failed)
        std::fprintf(stderr, "bench_window: tessaro --download ended with %d: %s\n", process.exitCode(),
                     ReadFileBytes(save.file("err.txt")).c_str());
    return run;
}

// --- The bare floor -----------------------------------------------------------------

std::size_t AppendBody(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Fetches every tile on kWorkers threads, each reusing its one easy handle
// and so its connection; with a folder, stores each body as the window's
// workers do (a temporary file renamed over the tile, not flushed).
Run FetchBare(const Grid& grid, const std::string& folder, const TileServerProcess& server)
{
    const long connectionsBefore = server.stats().connections;
    std::atomic<std::size_t> next{0};
    std::atomic<long long> saved{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
        if (!easy) {
            failed = true;
            return;
        }
        std::string body;
        curl_easy_setopt(easy.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
        for (std::size_t i = next++; i < grid.tiles.size(); i = next++) {
            body.clear();
            curl_easy_setopt(easy.get(), CURLOPT_URL, grid.tiles[i].url.c_str());
            long status = 0;
            if (curl_easy_perform(easy.get()) != CURLE_OK ||
                curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
                failed = true;
                continue;
            }
            if (folder.empty())
                ++saved;
            else if (ReplaceFileAtomically(folder + "/" + grid.tiles[i].fileName, body, Durability::Buffered))
                ++saved;
        }
    };

    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kWorkers; ++i)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.tiles = folder.empty() ? saved.load() : CountTileFiles(folder);
    run.connections = server.stats().connections - connectionsBefore - 1;
    run.failed = failed;
    return run;
}

// The curl program's own parallel transfers over the same URLs, from a
// config file (a command line of 100,000 URLs would be too long).
Run FetchWithCurl(const QString& curl, const Grid& grid, const std::string& folder, const Sandbox& scratch,
                  const TileServerProcess& server)
{
    const std::string config = scratch.file("curl.config");
    {
        std::ofstream out(config, std::ios::trunc);
        for (const Tile& tile : grid.tiles)
            out << "url = \"" << tile.url << "\"\noutput = \"" << folder << "/" << tile.fileName << "\"\n";
    }
    const long connectionsBefore = server.stats().connections;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const auto start = Clock::now();
    process.start(curl, {QStringLiteral("--parallel"), QStringLiteral("--parallel-max"), QString::number(kWorkers),
                         QStringLiteral("--parallel-immediate"), QStringLiteral("--silent"),
                         QStringLiteral("--no-progress-meter"), QStringLiteral("--fail"), QStringLiteral("--config"),
                         QString::fromStdString(config)});
    process.waitForFinished(-1);
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.tiles = CountTileFiles(folder);
    run.connections = server.stats().connections - connectionsBefore - 1;
    run.failed = process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0;
    return run;
}

// --- Figures ---------------------------------------------------------------------------

struct Series {
    std::string name;
    std::vector<Run> runs;
};

struct Summary {
    double bestSeconds = 0, medianSeconds = 0;
    double bestRate = 0, medianRate = 0;
    long long fewestTiles = 0;
};

Summary Summarize(const Series& series)
{
    std::vector<double> seconds, rates;
    Summary summary;
    summary.fewestTiles = series.runs.front().tiles;
    for (const Run& run : series.runs) {
        seconds.push_back(run.seconds);
        rates.push_back(TilesPerSecond(run));
        summary.fewestTiles = std::min(summary.fewestTiles, run.tiles);
    }
    summary.bestSeconds = *std::min_element(seconds.begin(), seconds.end());
    summary.medianSeconds = Median(seconds);
    summary.bestRate = *std::max_element(rates.begin(), rates.end());
    summary.medianRate = Median(rates);
    return summary;
}

double Mb(long kb)
{
    return kb / 1024.0;
}

void PrintRun(int index, const std::string& name, const Run& run)
{
    std::printf("run %d  %-18s %8lld tiles  %8.3f s  %9.1f tiles/s  %5ld connections", index, name.c_str(), run.tiles,
                run.seconds, TilesPerSecond(run), run.connections);
    if (run.rssBeforeKb > 0)
        std::printf("  first tile %.3f s  RSS %.1f MB before, %.1f MB at first tile, %.1f MB peak",
                    run.firstTileSeconds, Mb(run.rssBeforeKb), Mb(run.rssFirstTileKb), Mb(run.peakKb));
    std::printf("%s\n", run.failed ? "  FAILED" : "");
    std::fflush(stdout);
}

void PrintTable(const Options& options, long long expected, const std::vector<Series>& all)
{
    const double bound = options.latencyMs > 0 ? kWorkers * 1000.0 / options.latencyMs : 0;
    std::printf("\n%-18s %9s %9s %9s %10s %10s %9s %9s %9s %10s %12s\n", "fetcher", "tiles", "best s", "median s",
                "best t/s", "median t/s", "s/command", "/bare", "/bound", "peak MB", "peak-1st MB");
    const Summary command = Summarize(all[1]);
    for (const Series& series : all) {
        const Summary s = Summarize(series);
        std::printf("%-18s %9lld %9.3f %9.3f %10.1f %10.1f", series.name.c_str(), s.fewestTiles, s.bestSeconds,
                    s.medianSeconds, s.bestRate, s.medianRate);
        std::printf(" %9.3f", s.medianSeconds / command.medianSeconds);
        if (all.size() > 2)
            std::printf(" %9.3f", s.bestRate / Summarize(all[2]).bestRate);
        else
            std::printf(" %9s", "-");
        if (bound > 0)
            std::printf(" %9.3f", s.bestRate / bound);
        else
            std::printf(" %9s", "-");
        if (&series == &all.front()) {
            // The worst run: memory is a limit, not a speed.
            long peak = 0, growth = 0;
            for (const Run& run : series.runs) {
                peak = std::max(peak, run.peakKb);
                growth = std::max(growth, run.peakKb - run.rssFirstTileKb);
            }
            std::printf(" %10.1f %12.1f", Mb(peak), Mb(growth));
        }
        std::printf("\n");
    }
    std::printf("\ntiles: the fewest saved in any run (%lld asked). s/command: median seconds over those of "
                "tessaro --download.",
                expected);
    if (all.size() > 2) std::printf(" /bare: best tiles/s over the bare libcurl fetcher's best.");
    std::printf("\n");
    if (bound > 0)
        std::printf("/bound: best tiles/s over %d workers / %d ms = %.1f tiles/s.\n", kWorkers, options.latencyMs,
                    bound);
    std::printf(
        "peak MB: the window's VmHWM during a run; peak-1st MB: that peak less the RSS when the first tile file "
        "appeared (worst run of %zu).\n",
        all.front().runs.size());
}

// libcurl's process-wide set-up, before any thread uses it.
class CurlGlobal {
public:
    CurlGlobal()
    {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

int Main(const Options& options)
{
    const CurlGlobal curlGlobal;
    TileServerProcess server({options.latencyMs, options.connectDelayMs, "", -1});

    // The window takes a writable Tessaro.ini beside its program folder as
    // its options file; no confirmation for the bench's large areas.
    Sandbox programFolder;
    WriteFileBytes(programFolder.file("Tessaro.ini"),
                   "[Main]\r\ntilehost=" + server.host() + "\r\nconfirmtiles=1000000000\r\n");
    // Nothing of the window should reach the real user's configuration.
    Sandbox configHome;
    ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);

    const Grid grid = MakeGrid(options.tiles, server.host());
    const long long expected = static_cast<long long>(grid.tiles.size());
    std::printf("bench_window: %lld tiles (%lld x %lld) at zoom %d, top %.7f bottom %.7f left %.7f right %.7f\n",
                expected, grid.columns, grid.rows, kZoom, grid.top, grid.bottom, grid.left, grid.right);
    std::printf("tile service: latency %d ms, connect delay %d ms; %d runs; platform %s\n", options.latencyMs,
                options.connectDelayMs, options.runs, qPrintable(QGuiApplication::platformName()));
    if (expected <= kServiceCachedTiles) {
        const Run warm = FetchBare(grid, "", server);
        std::printf("warm-up: the service encoded %lld tiles in %.3f s (not counted)\n", warm.tiles, warm.seconds);
    } else {
        std::printf("no warm-up: the service keeps only %lld encoded tiles, so every run includes encoding\n",
                    kServiceCachedTiles);
    }
    std::fflush(stdout);

    const QString curl = options.skipBare ? QString() : QStandardPaths::findExecutable(QStringLiteral("curl"));
    const std::string program = PlaceProgram("tessaro", programFolder.path());
    std::vector<Series> all{{"window", {}}, {"tessaro --download", {}}};
    if (!options.skipBare) all.push_back({"bare libcurl", {}});
    if (!curl.isEmpty()) all.push_back({"curl --parallel", {}});

    BoxAnswerer answerer([](const QMessageBox& box) {
        return box.windowTitle() == QStringLiteral("Infomation") &&
               box.text() == QStringLiteral("All images has been downloaded!");
    });
    bool failed = false;
    const auto record = [&](int index, Series& series, Run run) {
        PrintRun(index, series.name, run);
        failed = failed || run.failed;
        series.runs.push_back(run);
    };
    for (int index = 1; index <= options.runs; ++index) {
        record(index, all[0], RunWindow(grid, programFolder.path(), server, answerer));
        record(index, all[1], RunCommandLine(grid, program, server));
        if (!options.skipBare) {
            const Sandbox folder;
            record(index, all[2], FetchBare(grid, folder.path(), server));
        }
        if (!curl.isEmpty()) {
            const Sandbox scratch;
            const std::string folder = scratch.file("tiles");
            std::filesystem::create_directory(folder);
            record(index, all[3], FetchWithCurl(curl, grid, folder, scratch, server));
        }
    }
    PrintTable(options, expected, all);
    for (const Series& series : all)
        for (const Run& run : series.runs)
            failed = failed || run.tiles != expected;
    if (failed)
        std::printf("\nSome run failed or saved fewer tiles than asked: the figures above are not comparable.\n");
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    // The window is measured as users see it, on the display it is given.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "bench_window: no display; run it under X, for example: QT_QPA_PLATFORM=xcb xvfb-run -a "
                             "bench_window\n");
        return 2;
    }
    // As the program does: the area-selection window's web view wants the GL
    // contexts shared before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaro"));
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        return Main(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_window: %s\n", error.what());
        return 1;
    }
}
