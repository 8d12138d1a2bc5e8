// The module check thread's walk over three channels with no module bus:
// the time from one channel to the next with every module check switched
// off, as a ratio to the same walk with checking on, in the same run.
// Counters: off_ms, on_ms and "off/on" (goal: between 5 and 12; the walk
// pauses 100 ms after a channel while nothing is checked, 10 ms otherwise).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "BenchRatio.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "modules/bus/RS485Thread.h"

using namespace kv;

namespace {

using Clock = std::chrono::steady_clock;

// The mean time between two channels of one walk, in ms.
double ChannelPeriod(bool checking, int channels)
{
    TScopeData data;
    for (int i = 0; i < 3; ++i) data.Channels.Add(new TChannelData());
    std::mutex moduleLock;
    TModuleCheckHost host;
    host.DataSet = [&] { return &data; };
    host.ModuleLock = &moduleLock;
    host.Settings.UseVyrp = checking;
    host.Settings.UseRmx = checking;
    host.Settings.UseAlgodue = false;

    std::mutex m;
    std::condition_variable cv;
    std::vector<Clock::time_point> seen;
    auto t = TThread::Create<TShowTimer>(host);
    // Without a Qt application the handlers run on the thread itself.
    t->OnAfterCheck = [&](TShowTimer*, int32_t) {
        std::lock_guard g(m);
        seen.push_back(Clock::now());
        cv.notify_all();
    };
    t->Resume();
    {
        std::unique_lock g(m);
        cv.wait_for(g, std::chrono::seconds(30), [&] { return int(seen.size()) > channels; });
    }
    t->TerminateAndWait();
    if (int(seen.size()) <= channels) return 0;
    return std::chrono::duration<double, std::milli>(seen[size_t(channels)] - seen[0]).count() / channels;
}

void BM_ModuleCheckPause(benchmark::State& state)
{
    kvbench::TimeAgainstBaseline(
        state, "off", [] { return ChannelPeriod(false, 6); }, "on", [] { return ChannelPeriod(true, 30); });
}

} // namespace

BENCHMARK(BM_ModuleCheckPause)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
