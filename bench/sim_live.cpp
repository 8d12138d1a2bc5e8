// The simulated card's live delivery: 64 channels at its top rate (1 MHz in
// total, 15625 Hz per channel), one block of 100 ms per call as the tick
// pulls it, against a memcpy of the same bytes into the same rings in the
// same run. Reported: the delivery time per block and the ratio
// memcpy time / delivery time (goal: at least 0.25).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "platform/Clock.h"

using namespace kv;

namespace {

constexpr int kChannels = 64;

struct Scene {
    int64_t ns = int64_t(1000) * 1000000;
    TBufferManager pool{800000, 5000, 5000};
    TScopeData data;
    TScopeData* current = &data;
    TScopeTestDaq daq;
    std::vector<int16_t> source;
    int32_t block = 0;

    Scene()
    {
        SetClockSource({[this] { return ns; }, 1000000000});
        BindDataGlobals({&current, nullptr, nullptr, {}});
        data.Pool = &pool;
        daq.DataSet = &data;
        daq.GetDeviceType();
        // Seven more groups of eight: 64 channels, as eight cards give them.
        for (int g = 1; g < kChannels / 8; ++g) daq.CreateGroup(8);
        daq.ChannelCount = kChannels;
        data.Channels.ReserveBuffers(pool);
        for (TChannelData* ch : data.Channels) ch->Used = 1;
        data.UpdateUsedChannels(false);
        const int32_t rate = daq.SetSR(daq.MaxTotalRate, kChannels, {});
        data.SampleRate = rate;
        data.BlockSize = rate / 10;   // a block every 100 ms keeps up with the rate
        data.Mode = dmLive;
        daq.Initiate();
        ns += int64_t(100) * 1000000;   // the first block is due 200 ms after the start
        block = daq.Count;
        source.assign(size_t(block), 1234);
    }
    ~Scene()
    {
        daq.Clear();
        BindDataGlobals({});
        ResetClockSource();
    }
    void Deliver()
    {
        ns += int64_t(100) * 1000000;
        daq.GetMonitorData();
    }
    // The same bytes into the same rings, at the same positions.
    void Copy()
    {
        for (TChannelData* ch : data.Channels) {
            const int32_t pos = ch->DBPos.load();
            const int32_t first = std::min(block, ch->RingLength - pos);
            uint8_t* raw = ch->Buffer->RawBlock;
            std::memcpy(raw + size_t(pos) * 2, source.data(), size_t(first) * 2);
            if (first < block) std::memcpy(raw, source.data() + first, size_t(block - first) * 2);
        }
        benchmark::ClobberMemory();
    }
};

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_SimLive64Channels(benchmark::State& state)
{
    Scene scene;
    if (scene.daq.ActiveCount != kChannels || scene.block != 1562) {
        state.SkipWithError("the scene does not hold 64 channels of 1562 samples per block");
        return;
    }
    double copy = 0, deliver = 0;
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        scene.Copy();
        auto t1 = std::chrono::steady_clock::now();
        scene.Deliver();
        auto t2 = std::chrono::steady_clock::now();
        if (scene.daq.Status != 1) {
            state.SkipWithError("no block delivered");
            return;
        }
        copy += Seconds(t1 - t0);
        deliver += Seconds(t2 - t1);
        ++n;
        state.SetIterationTime(Seconds(t2 - t1));
    }
    state.counters["memcpy_us"] = copy / double(n) * 1e6;
    state.counters["deliver_us"] = deliver / double(n) * 1e6;
    state.counters["ratio"] = copy / deliver;
    state.SetBytesProcessed(n * int64_t(kChannels) * scene.block * 2);
}

BENCHMARK(BM_SimLive64Channels)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
