// The live display as the main window runs it: 8 channels of the simulated
// card (a block every 100 ms), a display frame and the 3 ms acquisition
// tick, for 10 s. Reported: the CPU time of the process as a fraction of one
// core, the pictures that reach the window and the new blocks per second
// (goal: at most 0.1 of a core, no more repaints than blocks), and as the
// baseline of the same run the same display painted on every tick (3 s):
// ratio = baseline CPU / CPU. KV_LIVE_SECONDS shortens the 10 s.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QTimer>

#include <cstdlib>

#include "support/TestSupport.h"
#include "graphs/window/LiveScope.h"

namespace {

kvlive::Figures Run(bool everyTick, double seconds)
{
    kvlive::LiveScope::Options opt;
    opt.channels = 8;
    opt.repaintEveryTick = everyTick;
    kvlive::LiveScope live(opt);
    live.Show();
    live.Start();
    auto spin = [](double s) {
        QEventLoop loop;
        QTimer::singleShot(int(s * 1000), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    };
    spin(1.0);   // the first blocks and the first paints
    live.Mark();
    spin(seconds);
    return live.Since();
}

void BM_LiveDisplay8Channels(benchmark::State& state)
{
    kvtest::WidgetApp();
    const char* env = std::getenv("KV_LIVE_SECONDS");
    const double seconds = env ? std::max(1.0, std::atof(env)) : 10.0;
    kvlive::Figures f, base;
    for (auto _ : state) {
        f = Run(false, seconds);
        base = Run(true, std::min(seconds, 3.0));
        state.SetIterationTime(f.seconds);
    }
    state.counters["cpu_fraction"] = f.cpuFraction;   // goal <= 0.1
    state.counters["repaints_per_s"] = f.repaintsPerSecond;
    state.counters["blocks_per_s"] = f.blocksPerSecond;
    state.counters["ticks_per_s"] = f.ticksPerSecond;
    state.counters["every_tick_cpu_fraction"] = base.cpuFraction;
    state.counters["every_tick_repaints_per_s"] = base.repaintsPerSecond;
    state.counters["ratio"] = f.cpuFraction > 0 ? base.cpuFraction / f.cpuFraction : 0;
}
BENCHMARK(BM_LiveDisplay8Channels)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
