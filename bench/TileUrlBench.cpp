// How many tile URLs the area scan can compute per second: it computes one
// for every 0.0001 degree of every row, so this bounds the scan's speed.
#include "TileUrl.h"

#include <benchmark/benchmark.h>

static void BM_MakeTileUrl(benchmark::State& state)
{
    const int zoom = static_cast<int>(state.range(0));
    double longitude = -75.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tessaro::MakeTileUrl("http://127.0.0.1:8080", zoom, 40.0, longitude));
        longitude += 0.0001;
        if (longitude > -74.0) longitude = -75.0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MakeTileUrl)->Arg(13)->Arg(20);

BENCHMARK_MAIN();
