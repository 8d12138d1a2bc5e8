// Storing a recording: TStoreEngine::StoreBlocks against a plain sequential
// write of the same bytes to a file of its own, each followed by fdatasync as
// StoreBlocks does once per call, timed in turns in the same run. The counter
// ratio_to_plain_write is the engine's throughput as a ratio to the plain
// write (1.0 = as fast; the goal is at least 0.8). ratio_to_layout_write
// compares with plain writes of the same bytes to the three places a data
// file keeps them (raw data, block information, index entries; the goal is
// at least 0.9): what the file layout itself costs is the difference
// between the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchDataSet.h"
#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"

using namespace kv;

namespace {

constexpr int32_t kRingBytes = 800000;   // the pool's default block
constexpr int32_t kChannels = 4;
constexpr int32_t kBlock = 400;          // samples per block while recording

void StoreVsPlainWrite(benchmark::State& state)
{
    const auto perCall = int32_t(state.range(0));   // new samples per channel and call
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kv_bench_store_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    kvbench::BenchDataSet rig(kRingBytes, 1000000, kBlock, kChannels);
    TScopeData& data = rig.data;
    TScopeChannelGroup* group = rig.group;

    TStoreEngine engine;
    engine.FileName = (dir / "rec.KVd").string();
    engine.DataSet = &data;
    engine.StartStoring();
    const std::string plainName = (dir / "plain.bin").string();
    const int plain = ::open(plainName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string layoutName = (dir / "layout.bin").string();
    const int layout = ::open(layoutName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    std::mt19937 rng(1);
    std::vector<int16_t> samples(static_cast<size_t>(perCall));
    for (auto& s : samples)
        s = int16_t(rng());
    const int32_t blocksPerCall = perCall / kBlock;
    const size_t rawBytes = size_t(blocksPerCall) * kChannels * kBlock * 2;
    const size_t infoBytes = size_t(blocksPerCall) * kChannels * 16;
    const size_t callBytes = rawBytes + infoBytes;
    std::vector<uint8_t> plainBuf(callBytes, 0x5A);
    // The second baseline writes the bytes where the data file has them:
    // raw data at the end, block information in a region of its own, the
    // two 16-byte entries near the start.
    off_t layoutRaw = off_t(64) << 20, layoutInfo = 4096;

    // Each writer, timed; they take turns going first, since the files share
    // the file system's journal.
    const auto writeStore = [&] { engine.StoreBlocks(group); };
    const auto writePlain = [&] {
        if (::write(plain, plainBuf.data(), callBytes) != ssize_t(callBytes) || ::fdatasync(plain) != 0)
            state.SkipWithError("plain write failed");
    };
    const auto writeLayout = [&] {
        bool ok = ::pwrite(layout, plainBuf.data(), rawBytes, layoutRaw) == ssize_t(rawBytes) &&
                  ::pwrite(layout, plainBuf.data(), infoBytes, layoutInfo) == ssize_t(infoBytes) &&
                  ::pwrite(layout, plainBuf.data(), 16, 400) == 16 &&
                  ::pwrite(layout, plainBuf.data(), 16, 444) == 16 && ::fdatasync(layout) == 0;
        layoutRaw += off_t(rawBytes);
        layoutInfo += off_t(infoBytes);
        if (!ok)
            state.SkipWithError("layout write failed");
    };
    const std::function<void()> writers[3] = {writeStore, writePlain, writeLayout};

    using clock = std::chrono::steady_clock;
    double total[3] = {0, 0, 0};
    std::vector<double> toPlain, toLayout;
    int64_t bytes = 0;
    int64_t round = 0;
    for (auto _ : state) {
        // The driver's part, not timed: new samples and their summaries.
        for (TChannelData* ch : group->StoredChannels)
            ch->PutSamples(samples.data(), perCall);
        group->StoredChannels.UpdateInfo();

        double t[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int w = int((round + k) % 3);
            const auto t0 = clock::now();
            writers[w]();
            t[w] = std::chrono::duration<double>(clock::now() - t0).count();
        }
        ++round;
        for (int w = 0; w < 3; ++w)
            total[w] += t[w];
        if (t[0] > 0) {
            toPlain.push_back(t[1] / t[0]);
            toLayout.push_back(t[2] / t[0]);
        }
        state.SetIterationTime(t[0]);
        bytes += int64_t(callBytes);
    }
    // Medians of the per-call ratios: the disk is shared, and a stall of one
    // writer in one call must not decide the figure.
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["ratio_to_plain_write"] = median(toPlain);
    state.counters["ratio_to_layout_write"] = median(toLayout);
    state.counters["store_MBps"] = total[0] > 0 ? double(bytes) / total[0] / 1e6 : 0.0;
    state.counters["plain_MBps"] = total[1] > 0 ? double(bytes) / total[1] / 1e6 : 0.0;
    state.SetBytesProcessed(bytes);

    ::close(layout);
    ::close(plain);
    engine.StopStoring();
    BindDataGlobals(TDataGlobals{});
    std::filesystem::remove_all(dir);
}

} // namespace

// 10 and 100 blocks of 4 channels per call (4 ms and 40 ms at 1 MHz).
BENCHMARK(StoreVsPlainWrite)->Arg(4000)->Arg(40000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
