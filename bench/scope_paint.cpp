// Complete paints of a scope graph: 16 channels of raw samples into 1600
// pixel columns, each against a baseline measured in the same run.
//
// - 16 x 40 000 samples: the paint against the per-pixel limit, a plain
//   program that clears a picture of the same size and stores the same
//   column spans as the paint (each channel's trace, worked out beforehand
//   with the graph's own column rule and checked against the paint's
//   picture), at the project's optimisation level. fixed_ratio= is the
//   median paint over the median limit (goal: at most 1.3); for reference,
//   fixed_ratio_to_vector= over the same program vectorised.
// - 16 x 400 000 samples: the paint's CPU on its threads (the painting
//   thread's clock and the workers', read from their schedstat) against the
//   same paint on one thread, in turns. thread_cpu_ratio= is the median
//   threaded CPU over the median one-thread CPU (goal: at most 1.3).
// - 16 x 400 000 samples, for reference: the paint's time against a plain
//   minimum/maximum scan of the same samples (ratio=, cpu_ratio=).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "graphs/ScopeRings.h"
#include "graphs/ScopeVControl.h"
#include "BenchFigures.h"

using namespace kv;

namespace {

constexpr int kChannels = 16;
constexpr int kColumns = 1600;

class Owner : public TGraphOwner {
public:
    TScopeData* GetDataSet() override { return &data; }
    TTrigger* GetGlobalTrigger() override { return &trigger; }
    TScopeData data;
    TTrigger trigger{nullptr};
};

QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_scope_paint";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

struct Scene {
    std::vector<std::unique_ptr<TBuffer>> buffers;   // outlive the channels
    Owner owner;
    std::unique_ptr<TScopeGraph> graph;
    int samples;
    bool ok = false;

    explicit Scene(int n) : samples(n)
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        auto* group = new TScopeChannelGroup();
        const float half = float(n / 2) * 1000.0f / 100000.0f;   // ms at 100 kHz
        group->PreTrigTime = half;
        group->PostTrigTime = half;
        group->LoadedDataEnd = half;
        owner.data.AddGroup(group);
        std::vector<int16_t> wave(static_cast<size_t>(n));
        for (int c = 0; c < kChannels; ++c) {
            auto b = std::make_unique<TBuffer>(n * 2, 1000, 1000);
            b->Reservemem();
            auto* ch = new TChannelData();
            ch->ReserveMem(b.get());
            ch->DataSet = &owner.data;
            ch->Group = group;
            ch->Used = 1;
            ch->Color = 0x0000FFFF;
            // A few periods of a sine with a small ripple, as a live signal.
            uint32_t r = 777u + c;
            for (int i = 0; i < n; ++i) {
                r = r * 1103515245u + 12345u;
                wave[size_t(i)] = int16_t(std::lround(1500.0 * std::sin(2 * M_PI * (c + 2) * i / n) + ((r >> 16) % 61) - 30));
            }
            ch->PutSamples(wave.data(), n);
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
        // Sized so that the plot is 1600 pixels wide (16 value scales take
        // their own room on the left).
        TScopeGraph& g = *graph;
        g.Paint();
        g.SetSize(g.Width() + kColumns - (g.PlotRight - g.PlotLeft), g.Height());
        g.Paint();
        ok = g.Level[1] == 0 && g.PlotRight - g.PlotLeft == kColumns;
    }

    // The paint on one thread, or on the paint workers as the graph picks.
    void OneThread(bool one)
    {
        graph->ParallelEntries = one ? INT64_MAX : int64_t(1) << 18;
        graph->ParallelStrokes = one ? INT64_MAX : 4096;
        graph->ParallelClearPixels = one ? INT64_MAX : int64_t(1) << 19;
    }
};

// ---- the per-pixel limit ----------------------------------------------------------

struct Span {
    int32_t x, ya, yb;
    uint32_t px;
};

// The column spans of every channel's trace as the last paint drew them,
// channel after channel: the graph's own column rule over its mapping.
// False when a trace needs a stroke other than to its neighbour column.
bool TraceSpans(const Scene& s, std::vector<Span>& spans)
{
    const TScopeGraph& g = *s.graph;
    spans.clear();
    bool plain = true;
    for (int k = 1; k <= kChannels; ++k) {
        TRingView ring;
        if (!TRingView::Open(g.Channels[size_t(k - 1)], 0, ring))
            return false;
        const int64_t start = g.StartPos[k];
        const int64_t jLo = std::max<int64_t>(0, 1 - int64_t(ring.Held) - start);
        const int64_t jHi = std::min<int64_t>(int64_t(g.Count[k]) - 1, -start);
        const TColumnRule rule(ring, g.XScale[k], g.XOffset[k], g.RawScale[k], g.RawOffset[k], g.PlotLeft, g.PlotTop,
                               g.PlotRight, g.PlotBottom);
        TColumnPlan plan;
        rule.Plan(jLo, jHi, plan);
        std::vector<TColumnRule::Column> cols;
        rule.CollectAll(plan, start, cols);
        const uint32_t px = 0xFF000000u | 0x00FFFF00u;   // the channels' colour, 0x0000FFFF as RGB
        TColumnRule::RawSpansIn(
            plan, cols, INT32_MIN, INT32_MAX, [&](int32_t x, int32_t ya, int32_t yb) { spans.push_back({x, ya, yb, px}); },
            [&](int32_t, int32_t, int32_t, int32_t, int32_t) { plain = false; });
    }
    return plain;
}

// Every pixel of the trace colour in the plot of the paint's picture lies in
// one of the spans or on a zero line, and every span pixel has that colour
// (or the white of the selected channel's zero line, drawn over it).
bool SpansMatch(const Scene& s, const std::vector<Span>& spans)
{
    const TScopeGraph& g = *s.graph;
    const QImage& img = g.Bitmap;
    std::vector<uint8_t> in(size_t(img.width()) * size_t(img.height()), 0);
    for (const Span& sp : spans)
        for (int32_t y = sp.ya; y <= sp.yb; ++y) {
            if (uint32_t(img.pixel(sp.x, y)) != sp.px && uint32_t(img.pixel(sp.x, y)) != 0xFFFFFFFFu) {
                std::fprintf(stderr, "span %d %d..%d: pixel %d is %08x, not %08x\n", sp.x, sp.ya, sp.yb, y, uint32_t(img.pixel(sp.x, y)), sp.px);
                return false;
            }
            in[size_t(y) * size_t(img.width()) + size_t(sp.x)] = 1;
        }
    for (int y = g.PlotTop + 1; y < g.PlotBottom; ++y) {
        int row = 0;
        for (int x = g.PlotLeft + 1; x < g.PlotRight; ++x)
            if (uint32_t(img.pixel(x, y)) == spans.front().px && !in[size_t(y) * size_t(img.width()) + size_t(x)])
                ++row;
        // A dotted zero line sets every other pixel of its row.
        if (row > 0 && row < (g.PlotRight - g.PlotLeft) / 3) {
            std::fprintf(stderr, "row %d: %d pixels outside the spans\n", y, row);
            return false;
        }
    }
    return true;
}

// A plain program of the paint's pixels: the picture cleared black, then the
// spans stored column by column; at the project's optimisation level, and
// vectorised (where the compiler makes the clear a vector loop).
[[gnu::always_inline]] inline void PlainPixelsBody(QImage& img, const std::vector<Span>& spans)
{
    auto* base = reinterpret_cast<uint32_t*>(img.bits());
    const size_t stride = size_t(img.bytesPerLine() / 4);
    std::fill_n(base, stride * size_t(img.height()), 0xFF000000u);
    for (const Span& sp : spans) {
        uint32_t* p = base + size_t(sp.ya) * stride + size_t(sp.x);
        for (int32_t y = sp.ya; y <= sp.yb; ++y, p += stride)
            *p = sp.px;
    }
    benchmark::DoNotOptimize(base);
}

[[gnu::noinline]] void PlainPixels(QImage& img, const std::vector<Span>& spans)
{
    PlainPixelsBody(img, spans);
}

[[gnu::noinline, gnu::optimize("O3")]] void VectorPixels(QImage& img, const std::vector<Span>& spans)
{
    PlainPixelsBody(img, spans);
}

// ---- clocks -------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double ClockSeconds(clockid_t id)
{
    timespec t{};
    ::clock_gettime(id, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds of the workers: their schedstat (ns on the CPU), by their
// thread name.
double WorkersCpu()
{
    double s = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return 0;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name != "kv worker")
            continue;
        std::ifstream stat(task + "/schedstat");
        double ns = 0;
        if (stat >> ns)
            s += ns * 1e-9;
    }
    ::closedir(d);
    return s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// ---- the benchmarks ---------------------------------------------------------------------

void BM_ScopePaintFixed16x40k(benchmark::State& state)
{
    App();
    Scene scene(40000);
    std::vector<Span> spans;
    if (!scene.ok || !TraceSpans(scene, spans) || spans.empty() || !SpansMatch(scene, spans)) {
        state.SkipWithError("the spans are not those of the paint");
        return;
    }
    QImage limit(scene.graph->Bitmap.size(), QImage::Format_RGB32);
    std::vector<double> paint, plain, vec;
    for (auto _ : state) {
        auto t0 = Clock::now();
        PlainPixels(limit, spans);
        auto t1 = Clock::now();
        scene.graph->Paint();
        auto t2 = Clock::now();
        VectorPixels(limit, spans);
        auto t3 = Clock::now();
        plain.push_back(Seconds(t1 - t0));
        paint.push_back(Seconds(t2 - t1));
        vec.push_back(Seconds(t3 - t2));
        state.SetIterationTime(Seconds(t2 - t1));
    }
    int64_t pixels = 0;
    for (const Span& sp : spans)
        pixels += sp.yb - sp.ya + 1;
    const double p = Median(paint), l = Median(plain), v = Median(vec);
    state.counters["paint_ms"] = p * 1e3;
    state.counters["pixel_limit_ms"] = l * 1e3;
    state.counters["vector_pixel_limit_ms"] = v * 1e3;
    state.counters["fixed_ratio"] = l > 0 ? p / l : 0;
    state.counters["fixed_ratio_to_vector"] = v > 0 ? p / v : 0;
    state.counters["span_pixels"] = double(pixels);
    state.counters["picture_pixels"] = double(limit.width()) * limit.height();
    kvbench::PrintFigure("fixed_ratio", l > 0 ? p / l : 0);
    kvbench::PrintFigure("fixed_ratio_to_vector", v > 0 ? p / v : 0);
    kvbench::PrintFigure("pixel_limit_ms", l * 1e3);
    kvbench::PrintFigure("vector_pixel_limit_ms", v * 1e3);
    kvbench::PrintFigure("paint_ms_40k", p * 1e3);
}
BENCHMARK(BM_ScopePaintFixed16x40k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScopePaintThreadCpu16x400k(benchmark::State& state)
{
    App();
    Scene scene(400000);
    if (!scene.ok) {
        state.SkipWithError("not drawing raw samples into 1600 columns");
        return;
    }
    std::vector<double> threaded, one, threadedWall, oneWall;
    int64_t round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool single = (round + k) % 2 == 1;
            scene.OneThread(single);
            const double w0 = WorkersCpu(), c0 = ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
            const auto t0 = Clock::now();
            scene.graph->Paint();
            const double wall = Seconds(Clock::now() - t0);
            const double cpu = ClockSeconds(CLOCK_THREAD_CPUTIME_ID) - c0 + WorkersCpu() - w0;
            (single ? one : threaded).push_back(cpu);
            (single ? oneWall : threadedWall).push_back(wall);
            if (!single)
                state.SetIterationTime(wall);
        }
        ++round;
    }
    const double t = Median(threaded), o = Median(one);
    state.counters["threads_cpu_ms"] = t * 1e3;
    state.counters["one_thread_cpu_ms"] = o * 1e3;
    state.counters["threads_ms"] = Median(threadedWall) * 1e3;
    state.counters["one_thread_ms"] = Median(oneWall) * 1e3;
    state.counters["thread_cpu_ratio"] = o > 0 ? t / o : 0;
    kvbench::PrintFigure("thread_cpu_ratio", o > 0 ? t / o : 0);
    kvbench::PrintFigure("paint_ms_400k", Median(threadedWall) * 1e3);
    kvbench::PrintFigure("paint_ms_400k_one_thread", Median(oneWall) * 1e3);
}
BENCHMARK(BM_ScopePaintThreadCpu16x400k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Minimum to maximum span of every channel's samples, summed: a plain
// loop as the project builds it, compiled into each scan below with that
// scan's optimisation level.
template <int Samples> [[gnu::always_inline]] inline int32_t ScanSpans(const Scene& s)
{
    int32_t acc = 0;
    for (const TChannelData* ch : s.owner.data.Channels) {
        const int16_t* p = reinterpret_cast<const int16_t*>(ch->Buffer->RawBlock);
        int16_t mn = p[0], mx = p[0];
        for (int i = 0; i < Samples; ++i) {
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
    return ScanSpans<400000>(s);
}

// The same loop vectorised: the memory-bound floor of any scan.
[[gnu::optimize("O3")]] int32_t VectorScan(const Scene& s)
{
    return ScanSpans<400000>(s);
}

void BM_ScopePaint16x400k(benchmark::State& state)
{
    App();
    Scene scene(400000);
    if (!scene.ok) {
        state.SkipWithError("not drawing raw samples into 1600 columns");
        return;
    }
    TScopeGraph& g = *scene.graph;
    double paint = 0, scan = 0, vscan = 0, paintCpu = 0, scanCpu = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double c0 = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(PlainScan(scene));
        auto t1 = Clock::now();
        const double c1 = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        benchmark::DoNotOptimize(VectorScan(scene));
        auto t2 = Clock::now();
        const double c2 = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
        g.Paint();
        auto t3 = Clock::now();
        const double c3 = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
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
    state.counters["ratio"] = scan / paint;
    state.counters["paint_cpu_ms"] = paintCpu / n * 1e3;
    state.counters["scan_cpu_ms"] = scanCpu / n * 1e3;
    state.counters["cpu_ratio"] = paintCpu / scanCpu;
    kvbench::PrintFigure("ratio", scan / paint);
    kvbench::PrintFigure("cpu_ratio", paintCpu / scanCpu);
    state.counters["vector_scan_ms"] = vscan / n * 1e3;
    state.counters["ratio_to_vector_scan"] = vscan / paint;
}
BENCHMARK(BM_ScopePaint16x400k)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
