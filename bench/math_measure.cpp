// One record's measurements: 20 math channels, each measuring its own input
// channel of 400 000 int16 samples (the kinds Min .. Period in turn), against
// a plain loop over the same samples in the same run (physical value, then
// minimum, maximum and a double sum). Reported: the measurement time and the
// ratio loop time / measurement time (goal: at least 0.95, every result bit
// for bit what the value-by-value loops give).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "MathObjects/ConnObjects.h"
#include "MathObjects/ScopeMathUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"

using namespace kv;

namespace {

constexpr int kChannels = 20;
constexpr int kSamples = 400000;

struct Scene {
    TBufferManager pool{kSamples * 2, 16, 16};
    TScopeData data;
    std::vector<std::unique_ptr<TScopeMathCalc>> measurements;

    Scene()
    {
        data.Pool = &pool;
        data.SampleRate = 1000000;
        auto* group = new TScopeChannelGroup();
        group->PreTrigTime = 100;   // 400 ms at 1 MHz: 400 000 samples
        group->PostTrigTime = 300;
        for (int c = 0; c < kChannels; ++c)
            group->Add(new TChannelData());
        data.AddGroup(group);
        std::vector<int16_t> wave(kSamples);
        int c = 0;
        for (TChannelData* ch : data.Channels) {
            ch->ReserveMem(pool.GetBuffer());
            ch->Used = 1;
            // A square wave of a few periods with some noise, as a live signal.
            uint32_t r = 777u + c;
            for (int i = 0; i < kSamples; ++i) {
                r = r * 1103515245u + 12345u;
                const double sq = std::sin(2 * M_PI * (c + 3) * i / kSamples) >= 0 ? 1500.0 : -1500.0;
                wave[i] = int16_t(std::lround(sq + ((r >> 16) % 61) - 30));
            }
            ch->PutSamples(wave.data(), kSamples);
            auto m = std::make_unique<TScopeMathCalc>();
            m->Kind = c % 8;   // Min, Max, Peak-peak, Ave, RMS, Cross. time, Frequency, Period
            m->Level = 1000.0f;
            m->SetChannel(ch);
            measurements.push_back(std::move(m));
            ++c;
        }
    }
};

// The baseline: one pass over each channel's samples in physical units.
double PlainLoop(const Scene& s)
{
    double acc = 0;
    for (const TChannelData* ch : s.data.Channels) {
        const int16_t* p = reinterpret_cast<const int16_t*>(ch->Buffer->RawBlock);
        const float o = ch->RawToValue(0.0);
        const float g = ch->RawToValue(1.0) - o;
        float mn = INFINITY, mx = -INFINITY;
        double sum = 0;
        for (int i = 0; i < kSamples; ++i) {
            const float v = static_cast<float>(p[i]) * g + o;
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
            sum += v;
        }
        acc += sum / kSamples + mx - mn;
    }
    return acc;
}

double Measure(Scene& s)
{
    double acc = 0;
    for (auto& m : s.measurements) {
        m->Calculate();
        acc += m->Value;
    }
    return acc;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_Measurements20x400k(benchmark::State& state)
{
    Scene scene;
    for (auto& m : scene.measurements) {
        if (m->Connection->AvailableCount() != kSamples) {
            state.SkipWithError("the measurements do not see 400 000 samples");
            return;
        }
    }
    double loop = 0, measure = 0;
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainLoop(scene));
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Measure(scene));
        auto t2 = std::chrono::steady_clock::now();
        loop += Seconds(t1 - t0);
        measure += Seconds(t2 - t1);
        ++n;
        state.SetIterationTime(Seconds(t2 - t1));
    }
    state.counters["measure_ms"] = measure / n * 1e3;
    state.counters["loop_ms"] = loop / n * 1e3;
    state.counters["ratio"] = loop / measure;   // goal >= 0.95
}
BENCHMARK(BM_Measurements20x400k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
