// Opening a 4 GB data file from a cold cache: TLoadEngine2::OpenDataFile with
// the file's pages dropped first (posix_fadvise DONTNEED), beside a plain
// program reading the same page headers one after another (pread of 24
// bytes at each header's place, in the order the streams' chains give, the
// pages dropped first too), and the open from a warm cache. The file is
// recorded by the store engine (8 channels, 64 blocks of 400 samples per
// call, so the raw and info streams' pages interleave as in a recording).
//
// Prints cold_open_s_per_gb=<x> on a line of its own (the median cold open
// over the file's size in GiB; the goal is at most 0.1).
//
// The file lies in $KV_BENCH_DIR, else in the temp folder, as
// kv_bench_open_cold/4GB.KVd; a file left there by a run with KV_BENCH_KEEP=1
// is used again, otherwise it is made and removed at the end. It needs 4 GB
// of disk (see df -h).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchDataSet.h"
#include "BenchFigures.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/StoreUnit.h"

using namespace kv;

namespace {

constexpr int32_t kChannels = 8;
constexpr int32_t kBlock = 400;
constexpr int32_t kPerCall = 64 * kBlock;
constexpr int64_t kFileBytes = int64_t(4) << 30;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void MakeFile(const std::string& path)
{
    kvbench::BenchDataSet rig(800000, 100000, kBlock, kChannels);
    TStoreEngine engine;
    engine.FileName = path;
    engine.DataSet = &rig.data;
    engine.StartStoring();
    std::mt19937 rng(7);
    std::vector<int16_t> samples(size_t(kPerCall) * kChannels);
    for (auto& s : samples)
        s = int16_t(rng());
    while (engine.BytesWritten < kFileBytes) {
        int c = 0;
        for (TChannelData* ch : rig.group->StoredChannels)
            ch->PutSamples(samples.data() + size_t(c++) * kPerCall, kPerCall);
        rig.group->StoredChannels.UpdateInfo();
        engine.StoreBlocks(rig.group);
    }
    engine.StopStoring();
    BindDataGlobals(TDataGlobals{});
}

// Every page header's place, stream by stream in the walk's order.
std::vector<int64_t> HeaderPlaces(TMultiStream64& c)
{
    std::vector<int64_t> out;
    for (const auto& s : c.Streams)
        for (int32_t i = 0; i < s->PageCount(); ++i) {
            s->Seek(int64_t(i) * s->PageSize, 0);
            out.push_back(s->CurrentPage.Position);
        }
    return out;
}

bool DropPages(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// Read requests the disk has completed, all processes together (the
// machine is shared, so this is an upper bound of one's own).
int64_t DiskReads(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    const std::string sys = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    for (const std::string& f : {sys + "/stat", sys + "/../stat"}) {
        std::ifstream in(f);
        int64_t reads = 0;
        if (in >> reads)
            return reads;
    }
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void ColdOpen4GB(benchmark::State& state)
{
    const char* where = std::getenv("KV_BENCH_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(where && *where ? where : std::filesystem::temp_directory_path().string()) /
        "kv_bench_open_cold";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "4GB.KVd").string();
    const char* keepText = std::getenv("KV_BENCH_KEEP");
    const bool keep = keepText && std::string(keepText) == "1";

    TLoadEngine2 engine;
    engine.FileName = path;
    std::vector<int64_t> places;
    const auto usable = [&] {
        try {
            engine.OpenDataFile();
            const bool whole = !engine.Container->IsDamaged() && engine.Container->GetStream("DB0") &&
                               engine.Container->GetStream("DB0")->Size() >= kFileBytes;
            places = HeaderPlaces(*engine.Container);
            engine.CloseDataFile();
            return whole;
        } catch (const std::exception&) {
            return false;
        }
    };
    double makeS = 0;
    if (!std::filesystem::exists(path) || !usable()) {
        const auto t0 = Clock::now();
        MakeFile(path);
        makeS = Seconds(Clock::now() - t0);
        if (!usable()) {
            state.SkipWithError("the recorded file does not open whole");
            return;
        }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const double gib = double(std::filesystem::file_size(path)) / double(int64_t(1) << 30);

    std::vector<double> cold, plain, warm, coldReads, plainReads;
    for (auto _ : state) {
        if (!DropPages(path)) {
            state.SkipWithError("cannot drop the file's pages");
            break;
        }
        int64_t r0 = DiskReads(path);
        auto t0 = Clock::now();
        uint8_t h[24];
        for (const int64_t p : places)
            if (::pread(fd, h, sizeof h, off_t(p)) != ssize_t(sizeof h))
                state.SkipWithError("a header read failed");
        plain.push_back(Seconds(Clock::now() - t0));
        plainReads.push_back(double(DiskReads(path) - r0));

        DropPages(path);
        r0 = DiskReads(path);
        t0 = Clock::now();
        engine.OpenDataFile();
        const double s = Seconds(Clock::now() - t0);
        coldReads.push_back(double(DiskReads(path) - r0));
        cold.push_back(s);
        state.SetIterationTime(s);
        engine.CloseDataFile();

        t0 = Clock::now();
        engine.OpenDataFile();
        warm.push_back(Seconds(Clock::now() - t0));
        engine.CloseDataFile();
    }
    ::close(fd);
    const double coldS = Median(cold), plainS = Median(plain), warmS = Median(warm);
    state.counters["cold_open_s"] = coldS;
    state.counters["plain_headers_s"] = plainS;
    state.counters["warm_open_s"] = warmS;
    state.counters["cold_to_plain"] = plainS > 0 ? coldS / plainS : 0;
    state.counters["headers"] = double(places.size());
    state.counters["cold_disk_reads"] = Median(coldReads);
    state.counters["plain_disk_reads"] = Median(plainReads);
    state.counters["file_GiB"] = gib;
    if (makeS > 0)
        state.counters["make_s"] = makeS;
    kvbench::PrintFigure("cold_open_s_per_gb", gib > 0 ? coldS / gib : 0.0);
    if (!keep)
        std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(ColdOpen4GB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
