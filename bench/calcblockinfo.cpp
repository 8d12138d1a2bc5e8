// Block summaries of a channel ring: CalcBlockInfo against a plain
// minimum/maximum/sum loop over the same int16 samples, timed alternately in
// the same run. The counters report throughput as a ratio to that loop
// (1.0 = as fast; the goal is at least 0.8).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"

using namespace kv;

namespace {

constexpr int32_t kRingBytes = 800000;   // the default block of the pool
constexpr int32_t kBlock = 1000;

struct Summary {
    int32_t Min, Max;
    int64_t Sum;
};

// The baseline: what any summary has to do at least.
__attribute__((noinline)) void PlainLoop(const int16_t* p, int32_t blocks, Summary* out)
{
    for (int32_t b = 0; b < blocks; ++b, p += kBlock) {
        int32_t mn = p[0], mx = p[0];
        int64_t sum = 0;
        for (int32_t i = 0; i < kBlock; ++i) {
            const int32_t x = p[i];
            mn = x < mn ? x : mn;
            mx = x > mx ? x : mx;
            sum += x;
        }
        out[b] = {mn, mx, sum};
    }
}

void RunRatio(benchmark::State& state, bool withRms)
{
    TBuffer buffer(kRingBytes, 1000, 100);
    buffer.Reservemem();
    TScopeData ds;
    ds.BlockSize = kBlock;
    ds.ReductionFactor = 10;
    TChannelData ch;
    ch.ReserveMem(&buffer);
    ch.DataSet = &ds;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> d(-32768, 32767);
    for (int32_t i = 0; i < ch.RingLength; ++i)
        ch.SetSampleValue(i, d(rng));
    const int32_t blocks = (ch.RingLength - 1) / kBlock;
    std::vector<Summary> out(size_t(blocks) + 1);
    const auto* samples = reinterpret_cast<const int16_t*>(buffer.RawBlock);

    using clock = std::chrono::steady_clock;
    double plain = 0.0, calc = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        PlainLoop(samples, blocks, out.data());
        benchmark::DoNotOptimize(out.data());
        const auto t1 = clock::now();
        ch.Clear();
        ch.DBPos = ch.RingLength - 1;
        ch.CalcBlockInfo(true, withRms);
        const auto t2 = clock::now();
        plain += std::chrono::duration<double>(t1 - t0).count();
        calc += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        if (ch.InfoCount != blocks)
            state.SkipWithError("not every block was summarised");
    }
    state.counters["ratio_to_plain_loop"] = calc > 0 ? plain / calc : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * blocks * kBlock * 2);
}

void BM_CalcBlockInfoWithRms(benchmark::State& state) { RunRatio(state, true); }
void BM_CalcBlockInfoNoRms(benchmark::State& state) { RunRatio(state, false); }

} // namespace

BENCHMARK(BM_CalcBlockInfoWithRms)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcBlockInfoNoRms)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
