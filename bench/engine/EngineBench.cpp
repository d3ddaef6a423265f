// How fast the download engine is, with a window that processes events the
// way the real one does (QCoreApplication::processEvents, workers' reports taken
// in batches):
//  - MakeTileKey per call;
//  - the area scan alone, over about 1 x 1 degree at zoom 13 whose tiles are
//    all present, against the bare MakeTileUrl loop over the same points;
//  - whole download jobs of about 40 x 40 tiles against the local tile
//    service with 20 ms added to every request, with and without 20 ms added
//    to every new connection, as tiles per second and as a share of the
//    limit of 26 workers / 20 ms.
#include "DownloadChecks.h"
#include "DownloadJob.h"
#include "IniFile.h"
#include "ProjectPaths.h"
#include "ReferenceTileKey.h"
#include "Sandbox.h"
#include "TileServerProcess.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Times the job's events as they come, on the job's thread.
class BenchListener : public DownloadListener {
public:
    using Clock = std::chrono::steady_clock;
    // The scan runs from the job's second log line to the end of its last row;
    // the downloading from that line until the last tile was saved.
    Clock::time_point scanStart, lastRowEnd, lastTileSaved;
    int linesAdded = 0;
    long long events = 0;

    void onEvent(DownloadEvent event) override
    {
        ++events;
        if (std::holds_alternative<LogLineEvent>(event) && ++linesAdded == 2) scanStart = Clock::now();
        if (std::holds_alternative<RowsEvent>(event)) lastRowEnd = Clock::now();
        if (const auto* tiles = std::get_if<TilesEvent>(&event))
            for (const TileReport& report : tiles->tiles)
                if (report.outcome == TileOutcome::Saved) lastTileSaved = Clock::now();
    }
};

struct Area {
    double top, left, bottom, right;
    int zoom;
};

// The window's fields of the area, checked as the Download button checks them.
DownloadRequest RequestOf(const Area& area, const std::string& savePath, const std::string& optionsFile)
{
    const DownloadFields fields{std::to_string(area.top),
                                std::to_string(area.left),
                                std::to_string(area.bottom),
                                std::to_string(area.right),
                                "Bench",
                                savePath,
                                std::to_string(area.zoom)};
    RequestOrRefusal checked = RequestFromFields(fields, std::nullopt, optionsFile);
    if (const auto* refusal = std::get_if<DownloadRefusal>(&checked)) throw std::runtime_error(refusal->text);
    return std::get<DownloadRequest>(checked);
}

// One whole job, from its start to its end.
void RunJob(BenchListener& listener, const Area& area, const std::string& savePath, const std::string& optionsFile)
{
    listener.linesAdded = 0;
    DownloadJob job(RequestOf(area, savePath, optionsFile), listener);
    job.start();
    while (!job.waitFor(std::chrono::seconds(1))) {
    }
}

std::string OptionsFor(const Sandbox& sandbox, const std::string& host)
{
    const std::string path = sandbox.file("Tessaro.ini");
    WriteFileBytes(path, "[Main]\r\ntilehost=" + host + "\r\n");
    return path;
}

// Every tile URL the scan computes: one per point of each row, and one per
// latitude step below the top while it looks for the next row.
long long ScanPoints(const Area& area, int rows)
{
    long long perRow = 0;
    for (double lon = area.left; lon <= area.right; lon += 0.0001)
        ++perRow;
    long long latitudes = 0;
    for (double lat = area.top; lat >= area.bottom; lat -= 0.0001)
        ++latitudes;
    return rows * perRow + (latitudes - 1);
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_MakeTileKey(benchmark::State& state)
{
    const int zoom = static_cast<int>(state.range(0));
    double longitude = -75.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MakeTileKey(zoom, 40.0, longitude));
        longitude += 0.0001;
        if (longitude > -74.0) longitude = -75.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeTileKey)->Arg(13)->Arg(20);

// MakeTileUrl alone over the scan's points, best of three runs.
double BareUrlRate(const std::string& host, const Area& area, long long points)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        std::size_t sink = 0;
        const auto start = std::chrono::steady_clock::now();
        for (long long i = 0; i < points; ++i)
            sink +=
                MakeTileUrl(host, area.zoom, area.top - (i % 10000) * 0.0001, area.left + (i % 9973) * 0.0001).size();
        best = std::max(best, points / Seconds(std::chrono::steady_clock::now() - start));
        benchmark::DoNotOptimize(sink);
    }
    return best;
}

// The scan of an area whose tiles are all present: no request is sent, so
// what remains is the URL of every point, the events and one short-lived
// worker per tile. Timed from the start of the scan to the end of its last
// row, without the project file's writes.
void BM_ScanAllTilesPresent(benchmark::State& state)
{
    const Area area{40.0, -75.0, 39.0, -74.0, static_cast<int>(state.range(0))};
    TileServerProcess server;
    Sandbox sandbox;
    BenchListener window;
    const std::string options = OptionsFor(sandbox, server.host());
    RunJob(window, area, sandbox.path(), options); // fetches every tile once
    const IniFile project(sandbox.file("Bench.tqp"));
    const int columns = project.readInteger("Pictures", "x", 0), rows = project.readInteger("Pictures", "y", 0);
    const long long points = ScanPoints(area, rows);
    const long requestsBefore = server.stats().requests;

    double best = 1e9;
    for (auto _ : state) {
        RunJob(window, area, sandbox.path(), options);
        const double seconds = Seconds(window.lastRowEnd - window.scanStart);
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    if (server.stats().requests != requestsBefore) state.SkipWithError("present tiles were fetched");

    const double scanRate = points / best;
    const double bareRate = BareUrlRate(server.host(), area, points);
    state.counters["tiles"] = columns * rows;
    state.counters["points"] = static_cast<double>(points);
    state.counters["scan_points_per_s"] = scanRate;
    state.counters["bare_urls_per_s"] = bareRate;
    state.counters["bare_to_scan"] = bareRate / scanRate;
}
BENCHMARK(BM_ScanAllTilesPresent)
    ->ArgName("zoom")
    ->Arg(13)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// A whole job of about 40 x 40 new tiles. Arguments: latency per request and
// delay per new connection, in milliseconds.
void BM_DownloadJob(benchmark::State& state)
{
    const int latencyMs = static_cast<int>(state.range(0));
    const int connectDelayMs = static_cast<int>(state.range(1));
    // At zoom 16 near 40 N a tile spans about 0.0055 x 0.0042 degrees.
    const Area area{40.0, -75.0, 39.8334, -74.7806, 16};
    TileServerProcess server({latencyMs, connectDelayMs, "", -1});
    {
        // The service encodes each tile once and keeps it: encoding is not
        // what this measures.
        Sandbox sandbox;
        BenchListener window;
        RunJob(window, area, sandbox.path(), OptionsFor(sandbox, server.host()));
    }
    const long connectionsBefore = server.stats().connections;

    long long tiles = 0;
    double seconds = 0, downloadSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto sandbox = std::make_unique<Sandbox>();
        BenchListener window;
        const std::string options = OptionsFor(*sandbox, server.host());
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        RunJob(window, area, sandbox->path(), options);
        seconds += Seconds(std::chrono::steady_clock::now() - start);
        downloadSeconds += Seconds(window.lastTileSaved - window.scanStart);
        state.counters["events"] = static_cast<double>(window.events);

        state.PauseTiming();
        const IniFile project(sandbox->file("Bench.tqp"));
        const int count = project.readInteger("Pictures", "x", 0) * project.readInteger("Pictures", "y", 0);
        tiles += count;
        const auto saved = std::distance(std::filesystem::directory_iterator(sandbox->file("Bench")),
                                         std::filesystem::directory_iterator());
        if (saved != count) state.SkipWithError("not every tile was saved");
        sandbox.reset();
        state.ResumeTiming();
    }
    const TileServerStats stats = server.stats();
    const double rate = tiles / seconds;
    state.counters["tiles"] = static_cast<double>(tiles) / state.iterations();
    state.counters["tiles_per_s"] = rate;
    // The whole job also writes the project file, a dozen synced writes.
    const double downloadRate = tiles / downloadSeconds;
    state.counters["download_tiles_per_s"] = downloadRate;
    if (latencyMs > 0) {
        state.counters["share_of_limit"] = rate / (26.0 * 1000.0 / latencyMs);
        state.counters["download_share_of_limit"] = downloadRate / (26.0 * 1000.0 / latencyMs);
    }
    state.counters["connections"] = static_cast<double>(stats.connections - connectionsBefore) / state.iterations();
    state.counters["max_open"] = static_cast<double>(stats.maxOpen);
}
BENCHMARK(BM_DownloadJob)
    ->ArgNames({"latency_ms", "connect_delay_ms"})
    ->Args({0, 0})
    ->Args({20, 0})
    ->Args({20, 20})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
