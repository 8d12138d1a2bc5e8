// Loading the blocks around a shown window: TLoadEngine2::LoadViewBlocks of
// one window (a whole ring of four channels, 3.2 MB) from a 16 MB data file
// and from a 4 GB one, timed in turns in the same run. The counter
// ratio_4GB_to_16MB is the time in the large file as a ratio to the small
// one (the goal is at most 1.5: seeking in a stream must not depend on its
// length). The files are sparse: the container and its streams are real,
// the raw-data stream's pages are linked page headers over holes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchDataSet.h"
#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/StoreUnit.h"

using namespace kv;

namespace {

constexpr int32_t kChannels = 4;
constexpr int32_t kBlock = 400;
constexpr int32_t kRate = 100000;
constexpr int64_t kBlockBytes = int64_t(kChannels) * kBlock * 2;

template <class T> void put(uint8_t* p, T v) { std::memcpy(p, &v, sizeof(T)); }

// A data file whose raw-data stream DB0 holds `blocks` blocks of four int16
// channels: the streams are made by the container, then DB0's chain is
// extended by hand (page headers only) and its entry set.
void MakeDataFile(const std::string& path, int64_t blocks)
{
    int64_t first = 0;
    {
        TMultiStream64 c;
        c.Description = kDataFileDescription;
        c.Open(path, fmCreate);
        c.CreateStream("CHSETUP", 4096);
        c.CreateStream("TRIGGER", 1024);
        c.CreateStream("D_SCOPE", 1024);
        c.CreateStream("GLHEADER", 1024);
        first = c.CreateStream("DB0", kRawPageSize)->FirstPage;
        c.CreateStream("IB0", kInfoPageSize);
    }
    const int64_t bytes = blocks * kBlockBytes;
    const auto pages = int32_t((bytes + kRawPageSize - 1) / kRawPageSize);
    const auto used = int32_t(bytes - int64_t(pages - 1) * kRawPageSize);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    const int64_t end = ::lseek(fd, 0, SEEK_END);
    const int64_t span = 24 + kRawPageSize;
    const auto pagePos = [&](int32_t i) { return i == 0 ? first : end + int64_t(i - 1) * span; };
    bool ok = ::ftruncate(fd, end + int64_t(pages - 1) * span) == 0;
    for (int32_t i = 0; i < pages && ok; ++i) {
        uint8_t h[24];
        std::memcpy(h, "PAGE", 4);
        put<int32_t>(h + 4, i);
        put<int64_t>(h + 8, i == 0 ? -1 : pagePos(i - 1));
        put<int64_t>(h + 16, i + 1 < pages ? pagePos(i + 1) : -1);
        ok = ::pwrite(fd, h, 24, pagePos(i)) == 24;
    }
    // DB0 is stream 4: its entry lies at 4 + 44 x 4 in the index data, which
    // starts behind the index page's header at 170.
    uint8_t e[16];
    put<int64_t>(e, pagePos(pages - 1));
    put<int32_t>(e + 8, used);
    put<int32_t>(e + 12, pages - 1);
    ok = ok && ::pwrite(fd, e, 16, 170 + 24 + 4 + 44 * 4 + 24) == 16;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

void LoadWindow16MBvs4GB(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kv_bench_load_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const int64_t blocks[2] = {(int64_t(16) << 20) / kBlockBytes, (int64_t(4) << 30) / kBlockBytes};
    const std::string names[2] = {(dir / "small.KVd").string(), (dir / "large.KVd").string()};

    kvbench::BenchDataSet rig(800000, kRate, kBlock, kChannels);
    TScopeChannelGroup* group = rig.group;
    group->PreTrigTime = 0;

    TLoadEngine2 engines[2];
    double openMs[2] = {0, 0};
    for (int f = 0; f < 2; ++f) {
        MakeDataFile(names[f], blocks[f]);
        engines[f].FileName = names[f];
        const auto t0 = std::chrono::steady_clock::now();
        engines[f].OpenDataFile();
        openMs[f] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }

    // A window a third of a ring wide in the middle of the record: the
    // whole ring is loaded around it.
    const double ringMs = double(group->StoredChannels.GetRingLength()) / kRate * 1000.0;
    std::vector<double> ratios;
    double total[2] = {0, 0};
    int64_t round = 0;
    for (auto _ : state) {
        double t[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int f = int((round + k) % 2);
            group->PostTrigTime = float(blocks[f] * kBlock * 1000.0 / kRate);
            const double mid = group->PostTrigTime / 2;
            group->LoadedDataStart = group->LoadedDataEnd = 0;
            const auto t0 = std::chrono::steady_clock::now();
            engines[f].LoadViewBlocks(group, mid - ringMs / 6, mid + ringMs / 6);
            t[f] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (group->StoredChannels[0]->ValidCount != group->StoredChannels.GetRingLength())
                state.SkipWithError("the window did not fill the ring");
        }
        ++round;
        total[0] += t[0];
        total[1] += t[1];
        if (t[0] > 0)
            ratios.push_back(t[1] / t[0]);
        state.SetIterationTime(t[1]);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio_4GB_to_16MB"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["load_ms_16MB"] = total[0] / double(std::max<int64_t>(round, 1)) * 1000.0;
    state.counters["load_ms_4GB"] = total[1] / double(std::max<int64_t>(round, 1)) * 1000.0;
    state.counters["open_ms_16MB"] = openMs[0];
    state.counters["open_ms_4GB"] = openMs[1];

    for (auto& e : engines)
        e.CloseDataFile();
    BindDataGlobals(TDataGlobals{});
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(LoadWindow16MBvs4GB)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
