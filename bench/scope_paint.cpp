// One complete paint of a scope graph: 16 channels of 400 000 raw samples
// each into 1600 pixel columns, against a plain minimum/maximum scan of the
// same samples in the same run. Reported: the paint time and the ratio
// scan time / paint time (goal: at least 0.8), the ratio of the paint's CPU
// time (all its threads) to the scan's (goal: at most 2), and for reference
// the ratio to the same scan vectorised. ratio= and cpu_ratio= are also
// printed on lines of their own.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "graphs/ScopeVControl.h"
#include "BenchFigures.h"

using namespace kv;

namespace {

constexpr int kChannels = 16;
constexpr int kSamples = 400000;
constexpr int kColumns = 1600;

class Owner : public TGraphOwner {
public:
    TScopeData* GetDataSet() override { return &data; }
    TTrigger* GetGlobalTrigger() override { return &trigger; }
    TScopeData data;
    TTrigger trigger{nullptr};
};

struct Scene {
    std::vector<std::unique_ptr<TBuffer>> buffers;   // outlive the channels
    Owner owner;
    std::unique_ptr<TScopeGraph> graph;

    Scene()
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        auto* group = new TScopeChannelGroup();
        group->PreTrigTime = 2000;   // 4 s at 100 kHz: 400 000 samples
        group->PostTrigTime = 2000;
        group->LoadedDataEnd = 2000;
        owner.data.AddGroup(group);
        std::vector<int16_t> wave(kSamples);
        for (int c = 0; c < kChannels; ++c) {
            auto b = std::make_unique<TBuffer>(kSamples * 2, 1000, 1000);
            b->Reservemem();
            auto* ch = new TChannelData();
            ch->ReserveMem(b.get());
            ch->DataSet = &owner.data;
            ch->Group = group;
            ch->Used = 1;
            ch->Color = 0x0000FFFF;
            // A few periods of a sine with a small ripple, as a live signal.
            uint32_t r = 777u + c;
            for (int i = 0; i < kSamples; ++i) {
                r = r * 1103515245u + 12345u;
                wave[i] = int16_t(std::lround(1500.0 * std::sin(2 * M_PI * (c + 2) * i / kSamples) + ((r >> 16) % 61) - 30));
            }
            ch->PutSamples(wave.data(), kSamples);
            owner.data.Channels.Add(ch);
            group->Add(ch);
            buffers.push_back(std::move(b));
        }
        owner.data.UpdateUsedChannels(false);
        graph = std::make_unique<TScopeGraph>(&owner);
        graph->SetSize(kColumns + 55 + 22, 600);
        graph->Loading = 1;
        for (TChannelData* ch : owner.data.Channels)
            graph->AddChannel(ch);
        graph->Loading = 0;
        graph->Initiate();
    }
};

// Minimum to maximum span of every channel's samples, summed: a plain
// loop as the project builds it, compiled into each scan below with that
// scan's optimisation level.
[[gnu::always_inline]] inline int32_t ScanSpans(const Scene& s)
{
    int32_t acc = 0;
    for (const TChannelData* ch : s.owner.data.Channels) {
        const int16_t* p = reinterpret_cast<const int16_t*>(ch->Buffer->RawBlock);
        int16_t mn = p[0], mx = p[0];
        for (int i = 0; i < kSamples; ++i) {
            mn = p[i] < mn ? p[i] : mn;
            mx = p[i] > mx ? p[i] : mx;
        }
        acc += mx - mn;
    }
    return acc;
}

// The baseline, at the project's optimisation level.
int32_t PlainScan(const Scene& s)
{
    return ScanSpans(s);
}

// The same loop vectorised: the memory-bound floor of any scan.
[[gnu::optimize("O3")]] int32_t VectorScan(const Scene& s)
{
    return ScanSpans(s);
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// CPU time of the whole process (the paint's workers with it), in seconds.
double ProcessCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_ScopePaint16x400k(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_scope_paint";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    Scene scene;
    // Size the graph so that its plot is 1600 pixels wide (16 value scales
    // take their own room on the left).
    TScopeGraph& g = *scene.graph;
    g.Paint();
    g.SetSize(g.Width() + kColumns - (g.PlotRight - g.PlotLeft), g.Height());
    g.Paint();
    if (scene.graph->Level[1] != 0 || scene.graph->PlotRight - scene.graph->PlotLeft != kColumns) {
        state.SkipWithError("not drawing raw samples into 1600 columns");
        return;
    }
    double paint = 0, scan = 0, vscan = 0, paintCpu = 0, scanCpu = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double c0 = ProcessCpu();
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainScan(scene));
        auto t1 = std::chrono::steady_clock::now();
        const double c1 = ProcessCpu();
        benchmark::DoNotOptimize(VectorScan(scene));
        auto t2 = std::chrono::steady_clock::now();
        const double c2 = ProcessCpu();
        g.Paint();
        auto t3 = std::chrono::steady_clock::now();
        const double c3 = ProcessCpu();
        scan += Seconds(t1 - t0);
        vscan += Seconds(t2 - t1);
        paint += Seconds(t3 - t2);
        scanCpu += c1 - c0;
        paintCpu += c3 - c2;
        ++n;
        state.SetIterationTime(Seconds(t3 - t2));
    }
    state.counters["paint_ms"] = paint / n * 1e3;
    state.counters["scan_ms"] = scan / n * 1e3;
    state.counters["ratio"] = scan / paint;   // goal >= 0.8
    state.counters["paint_cpu_ms"] = paintCpu / n * 1e3;
    state.counters["scan_cpu_ms"] = scanCpu / n * 1e3;
    state.counters["cpu_ratio"] = paintCpu / scanCpu;   // goal <= 2
    kvbench::PrintFigure("ratio", scan / paint);
    kvbench::PrintFigure("cpu_ratio", paintCpu / scanCpu);
    state.counters["vector_scan_ms"] = vscan / n * 1e3;
    state.counters["ratio_to_vector_scan"] = vscan / paint;
}
BENCHMARK(BM_ScopePaint16x400k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
