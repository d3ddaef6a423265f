// How many tile URLs the area scan can compute per second: it computes one
// tile for every 0.0001 degree of every row, so this bounds the scan's speed.
#include "TileSource.h"

#include <benchmark/benchmark.h>

static void BM_TileUrl(benchmark::State& state)
{
    const int zoom = static_cast<int>(state.range(0));
    const tessaro::TileUrlTemplate form("", "", "http://127.0.0.1:8080");
    double longitude = -75.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(form.url(zoom, tessaro::TileOnMap(zoom, 40.0, longitude)));
        longitude += 0.0001;
        if (longitude > -74.0) longitude = -75.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TileUrl)->Arg(13)->Arg(20);

BENCHMARK_MAIN();
