// Abort (the driver's Clear) of a recording on the simulated card, timed
// from the call to its return: while the card waits for its trigger, and
// while it writes a long record into a data file. Baselines in the same run:
// a bare thread woken from its Sleep and awaited (Terminate, WaitFor), the
// least an abort can cost; and one pass of the record (16 blocks made,
// stored and flushed to disk), the most the card thread may have left to
// finish when the abort comes. Counters: abort_ms and the ratio to the
// baseline (goals: at most 10 while waiting, at most 2 while reading).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "DaqObjects/DaqRig.h"
#include "DaqObjects/DaqTestApp.h"
#include "Objects/StoreUnit.h"
#include "platform/Thread.h"

using namespace kv;
using Clock = std::chrono::steady_clock;

namespace {

// A recording as the main window starts one, on one channel.
struct Recording {
    explicit Recording(int32_t rate, float preMs, float postMs)
    {
        storePtr = &store;
        BindDaqGlobals({&storePtr, nullptr, nullptr});
        rig = std::make_unique<kvtest::SimRig>(std::initializer_list<int>{0});
        rig->data.Mode = dmRecording;
        rig->data.BlockSize = 400;
        rig->data.SampleRate = rate;
        rig->Group()->SetPreTrigTime(preMs);
        rig->Group()->SetPostTrigTime(postMs);
        path = kvtest::TempPath("kv_bench_abort") + ".KVd";
        store.FileName = path;
        store.DataSet = &rig->data;
        store.StartStoring();
        rig->data.WriteSetup(*store.GetStoreStream("CHSETUP"));
        store.FlushStore();
        rig->daq.Initiate();
    }
    ~Recording()
    {
        rig->daq.Clear();
        if (store.IsStoring()) store.StopStoring();
        rig.reset();
        BindDaqGlobals({});
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    bool Reach(int s) const
    {
        return kvtest::PumpUntil([&] { return rig->Card()->GetCardState() == s; }, 20000);
    }
    // Clear, in ms.
    double Abort() const
    {
        const auto t0 = Clock::now();
        rig->daq.Clear();
        return kvtest::MsSince(t0);
    }
    int64_t Samples() const { return rig->data.UsedChannels[0]->SampleCounter.load(); }

    TStoreEngine store;
    TStoreEngine* storePtr = nullptr;
    std::unique_ptr<kvtest::SimRig> rig;
    std::string path;
};

class Sleeper : public TThread {
protected:
    void Execute() override { Sleep(600000); }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void Report(benchmark::State& state, const std::vector<double>& abort, const std::vector<double>& base)
{
    state.counters["abort_ms"] = Median(abort);
    state.counters["baseline_ms"] = Median(base);
    state.counters["ratio_to_baseline"] = Median(abort) / std::max(Median(base), 1e-6);
}

void BM_AbortWaitingForTrigger(benchmark::State& state)
{
    kvtest::EnsureApp();
    std::vector<double> abort, base;
    for (auto _ : state) {
        {
            auto t = TThread::Create<Sleeper>();
            t->Resume();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const auto t0 = Clock::now();
            t->Terminate();
            t->WaitFor(-1);
            base.push_back(kvtest::MsSince(t0));
        }
        Recording r(10000, 10.0f, 100.0f);
        if (!r.Reach(csWaitTrigger)) {
            state.SkipWithError("the card did not reach its trigger wait");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        abort.push_back(r.Abort());
        state.SetIterationTime(abort.back() / 1000.0);
        if (r.rig->Card()->GetCardState() != csWaitTrigger) state.SkipWithError("the wait was not cut short");
    }
    Report(state, abort, base);
}

void BM_AbortWritingTheRecord(benchmark::State& state)
{
    kvtest::EnsureApp();
    constexpr int32_t kPass = 16 * 400;   // samples per pass and channel
    std::vector<double> abort, base;
    for (auto _ : state) {
        // 24.8 million samples: the record is still being written at the abort.
        Recording r(80000000, 10.0f, 300.0f);
        if (!r.Reach(csReading) || !kvtest::PumpUntil([&] { return r.Samples() > 0; }, 20000)) {
            state.SkipWithError("the card did not start writing");
            return;
        }
        // The time of a pass, from the passes made in 200 ms.
        const int64_t s0 = r.Samples();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const int64_t s1 = r.Samples();
        const double passes = double(s1 - s0) / kPass;
        base.push_back(kvtest::MsSince(t0) / std::max(passes, 1.0));
        abort.push_back(r.Abort());
        state.SetIterationTime(abort.back() / 1000.0);
        if (r.rig->Card()->Progress.load() >= 100) state.SkipWithError("the record was finished");
    }
    Report(state, abort, base);
}

BENCHMARK(BM_AbortWaitingForTrigger)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AbortWritingTheRecord)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
