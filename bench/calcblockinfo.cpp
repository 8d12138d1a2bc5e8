// Block summaries of a channel ring: CalcBlockInfo against a plain
// minimum/maximum/sum loop over the same int16 samples, timed alternately in
// the same run. ratio_to_plain_loop is the throughput as a ratio to that
// loop (1.0 = as fast; the goal is at least 0.95); ratio_to_plain_read the
// same against a plain read of the same bytes (the memory's limit), with
// both in GB/s.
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

// The memory's limit: every byte read once, nothing else done.
__attribute__((noinline)) uint64_t PlainRead(const uint64_t* p, size_t words)
{
    uint64_t a = 0, b = 0;
    size_t i = 0;
    for (; i + 2 <= words; i += 2) {
        a ^= p[i];
        b ^= p[i + 1];
    }
    for (; i < words; ++i)
        a ^= p[i];
    return a ^ b;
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
    const size_t bytes = size_t(blocks) * kBlock * 2;
    double plain = 0.0, calc = 0.0, read = 0.0;
    for (auto _ : state) {
        const auto r0 = clock::now();
        benchmark::DoNotOptimize(PlainRead(reinterpret_cast<const uint64_t*>(samples), bytes / 8));
        const auto t0 = clock::now();
        PlainLoop(samples, blocks, out.data());
        benchmark::DoNotOptimize(out.data());
        const auto t1 = clock::now();
        ch.Clear();
        ch.DBPos = ch.RingLength - 1;
        ch.CalcBlockInfo(true, withRms);
        const auto t2 = clock::now();
        read += std::chrono::duration<double>(t0 - r0).count();
        plain += std::chrono::duration<double>(t1 - t0).count();
        calc += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
        if (ch.InfoCount != blocks)
            state.SkipWithError("not every block was summarised");
    }
    state.counters["ratio_to_plain_loop"] = calc > 0 ? plain / calc : 0.0;
    state.counters["ratio_to_plain_read"] = calc > 0 ? read / calc : 0.0;
    const double total = double(state.iterations()) * double(bytes) / 1e9;
    state.counters["calc_GBps"] = calc > 0 ? total / calc : 0.0;
    state.counters["loop_GBps"] = plain > 0 ? total / plain : 0.0;
    state.counters["read_GBps"] = read > 0 ? total / read : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * blocks * kBlock * 2);
}

void BM_CalcBlockInfoWithRms(benchmark::State& state) { RunRatio(state, true); }
void BM_CalcBlockInfoNoRms(benchmark::State& state) { RunRatio(state, false); }

} // namespace

BENCHMARK(BM_CalcBlockInfoWithRms)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcBlockInfoNoRms)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
