// A recording in the real main window: the simulated card's 8 channels at
// its highest rate (1 MHz) for 10 s after the trigger (KV_BENCH_SECONDS to
// change it), the window's event loop running its storing display all the
// while. Reported: the time from the end of the post-trigger time (the card
// waits to be read) to the file shown in Analyse, against writing the same
// bytes plainly to a file in the same folder and syncing them, and their
// ratio; of it the card's read-out into the file (card_readout_s, which
// makes the simulated samples as the card is read out) and the record
// road's own part after it (to_analyse_s); overruns, the ring overruns the
// store engine reported (goal: 0).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchMainWindow.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"
#include "support/TestSupport.h"

using namespace kv;
using kvbench::Clock;
using namespace kvtest::window;

namespace {

// Writes bytes in 1 MB pieces and syncs them: the plain way to the disk.
double PlainWrite(const std::string& file, int64_t bytes)
{
    std::vector<char> piece(1 << 20, 'x');
    const auto t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return -1;
    for (int64_t left = bytes; left > 0;) {
        const ssize_t n = ::write(fd, piece.data(), size_t(std::min<int64_t>(left, int64_t(piece.size()))));
        if (n <= 0) break;
        left -= n;
    }
    ::fsync(fd);
    ::close(fd);
    const double t = kvbench::SecondsSince(t0);
    std::filesystem::remove(file);
    return t;
}

void BM_MainWindowRecord(benchmark::State& state)
{
    kvtest::WidgetApp();
    const double post = kvbench::EnvNumber("KV_BENCH_SECONDS", 10.0) * 1000.0;
    for (auto _ : state) {
        QTemporaryDir dir(QDir::currentPath() + "/kv_bench_XXXXXX");
        const TStartInfo start = kvbench::ProgramIn(dir.path().toStdString());
        TMainForm form(start);
        TScopeChannelGroup* g = nullptr;
        TScopeCard* card = kvbench::ReadyToRecord(form, post, g);
        if (!card) {
            state.SkipWithError("no simulated card");
            return;
        }
        const kvbench::TRecordRun run = kvbench::RecordToAnalyse(form, *card, post, false);
        if (!run.failure.empty()) {
            state.SkipWithError(run.failure.c_str());
            return;
        }
        const double road = run.road, stored = run.stored;
        const std::string file = Session(form).Road.LastStoredFile;
        const int64_t bytes = int64_t(std::filesystem::file_size(file));
        const double plain = PlainWrite(form.DataFolder() + "plain.bin", bytes);
        state.counters["channels"] = Data(form)->UsedChannels.Count();
        state.counters["rate_hz"] = g->GetSampleRate();
        state.counters["file_MB"] = double(bytes) / 1e6;
        state.counters["road_s"] = road;
        state.counters["plain_write_sync_s"] = plain;
        state.counters["ratio"] = plain > 0 ? road / plain : 0;
        // Of the road: the card's read-out into the file, and the rest
        // (the end of storing, opening the file, the analyse screen).
        state.counters["card_readout_s"] = stored;
        state.counters["to_analyse_s"] = road - stored;
        state.counters["overruns"] = kvbench::CountLines(start.ProgramFolder + "/ErrorLog.txt", "overrun");
        state.counters["errors"] = kvbench::CountLines(start.ProgramFolder + "/ErrorLog.txt", "");
        form.SelectDataSet(true);
        form.close();
    }
}

BENCHMARK(BM_MainWindowRecord)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
