// Opening a big recording in the real main window: the data-file browser's
// double click until the window shows the file and has painted it, against
// the engine's own warm open of the same file (TLoadEngine2::OpenDataFile)
// plus one paint of the same view, both in the same run. Two recordings of
// 8 int16 channels in blocks of 400 samples (as the record road stores
// them), 0.4 GiB and 4 GiB, opened in turns, each several times.
//
// Prints window_open_ratio=<x> (the 4 GiB file's median of window time over
// engine open plus paint; the goal is at most 2), window_open_ratio_small=
// (the same for 0.4 GiB) and ratio_large_to_small= (the two ratios' quotient;
// the goal is within 1.5 either way: the window's cost grows with the file
// as the engine's open does, not faster), and rss_MB_large= (resident memory
// once the 4 GiB record is open and painted).
//
// The files are made in a scratch folder in the working folder (the build
// tree) and removed at the end. With KV_BENCH_DIR set they lie in
// $KV_BENCH_DIR/kv_bench_open_window, and with KV_BENCH_KEEP=1 as well they
// are kept there and used again by the next run. They need 4.5 GB of disk.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchDataSet.h"
#include "BenchFigures.h"
#include "BenchMainWindow.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "graphs/DScopeFrame.h"
#include "graphs/ScopeVControl.h"
#include "recall/FileListView.h"
#include "support/TestSupport.h"

using namespace kv;
using kvbench::Clock;
using kvbench::SecondsSince;
using namespace kvtest::window;

namespace {

constexpr int32_t kChannels = 8;
constexpr int32_t kBlock = 400;
constexpr int32_t kRate = 100000;
constexpr int32_t kBlocksPerCall = 64;   // as bench_open_cold records its file
constexpr int64_t kLargeBytes = int64_t(4) << 30;
constexpr int64_t kSmallBytes = kLargeBytes / 10;
constexpr double kPreMs = 100;

struct TRecordFile {
    std::string name;   // in the data folder
    int64_t bytes = 0;  // raw bytes of the record
};

// Blocks of a record of about the given raw bytes.
int64_t BlocksOf(int64_t bytes)
{
    return bytes / (int64_t(kChannels) * kBlock * 2);
}

// A recording as the record road stores one: the channel setup and trigger
// first, then the samples (a sine of a few periods and some noise on each
// channel) with their block summaries.
void MakeRecording(const std::string& path, int64_t blocks)
{
    kvbench::BenchDataSet rig(int32_t(kBlocksPerCall) * kBlock * 2 * 2, kRate, kBlock, kChannels);
    rig.group->SetPreTrigTime(float(kPreMs));
    // 4 ms a block: whole milliseconds, which the single-precision times hold.
    rig.group->SetPostTrigTime(float(double(blocks) * kBlock * 1000.0 / kRate - kPreMs));
    for (int c = 0; c < kChannels; ++c) {
        TChannelData* ch = rig.group->StoredChannels[c];
        ch->Name = "Ch. " + std::to_string(c + 1);
        ch->Color = int32_t(0x00FFFF - 0x1F00 * c);
    }
    TStoreEngine engine;
    engine.FileName = path;
    engine.DataSet = &rig.data;
    engine.StartStoring();
    rig.data.WriteSetup(*engine.GetStoreStream("CHSETUP"));
    TTrigger trigger(nullptr);
    trigger.WriteToStream(*engine.GetStoreStream("TRIGGER"));
    engine.FlushStore();
    const int32_t perCall = kBlocksPerCall * kBlock;
    std::vector<int16_t> samples(size_t(perCall) * kChannels);
    uint32_t r = 7;
    for (int c = 0; c < kChannels; ++c)
        for (int32_t i = 0; i < perCall; ++i) {
            r = r * 1103515245u + 12345u;
            samples[size_t(c) * size_t(perCall) + size_t(i)] =
                int16_t(std::lround(8000.0 * std::sin(2 * M_PI * (c + 1) * i / perCall) + double((r >> 16) % 801) - 400));
        }
    for (int64_t done = 0; done < blocks; done += kBlocksPerCall) {
        const auto n = int32_t(std::min<int64_t>(kBlocksPerCall, blocks - done) * kBlock);
        int c = 0;
        for (TChannelData* ch : rig.group->StoredChannels)
            ch->PutSamples(samples.data() + size_t(c++) * size_t(perCall), n);
        rig.group->StoredChannels.UpdateInfo();
        engine.StoreBlocks(rig.group);
    }
    engine.StopStoring();
    BindDataGlobals(TDataGlobals{});
}

// The file holds the whole record (a file left by an earlier run with
// KV_BENCH_KEEP=1 is used again).
bool Whole(const std::string& path, int64_t blocks)
{
    try {
        TLoadEngine2 e;
        e.FileName = path;
        e.OpenDataFile();
        TVirtualStream64* s = e.GetDataStream("DB0");
        return !e.IsDamaged() && s && s->Size() == blocks * kChannels * kBlock * 2;
    } catch (const std::exception&) {
        return false;
    }
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double ResidentMB()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Runs the event loop until ready() holds, at most ms milliseconds.
template <class F> bool PumpUntil(F ready, int ms)
{
    const auto limit = Clock::now() + std::chrono::milliseconds(ms);
    while (!ready()) {
        if (Clock::now() > limit)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct TOpenTimes {
    std::string failure;
    double window = 0;   // s from the double click to the file shown and painted
    double engine = 0;   // s of the engine's warm open
    double paint = 0;    // s of one paint of the view the window shows
};

TOpenTimes OpenInWindow(TMainForm& form, const std::string& name)
{
    TOpenTimes r;
    Ui(form).AnalyseToolButton->click();
    TMarlowinFileListView* list = AnalyseUi(form).FileListView;
    if (!PumpUntil([&] { return list->InfoComplete() && !list->Busy() && list->topLevelItemCount() >= 2; }, 60000)) {
        r.failure = "the browser did not list the files";
        return r;
    }
    QTreeWidgetItem* item = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).toStdString() == name) item = list->topLevelItem(i);
    if (!item) {
        r.failure = "the browser does not list " + name;
        return r;
    }
    // The click selects the file (its preview reads the header streams),
    // the double click opens it.
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    const std::string title = "Kestrovan - Datafile: " + name;
    const auto t0 = Clock::now();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    r.window = SecondsSince(t0);
    if (form.windowTitle().toStdString() != title) {
        r.failure = "the window does not show " + name + " (" + form.windowTitle().toStdString() + ")";
        return r;
    }
    auto* frame = dynamic_cast<TDisplayMScopeFrame*>(CurrentFrame(form));
    if (!frame || frame->Graph(1)->ChannelCount() != kChannels) {
        r.failure = "the scope graph does not show the channels";
        return r;
    }
    TLoadEngine2 engine;
    engine.FileName = LoadEngine2(form)->FileName;
    const auto t1 = Clock::now();
    engine.OpenDataFile();
    r.engine = SecondsSince(t1);
    engine.CloseDataFile();
    const auto t2 = Clock::now();
    frame->Graph(1)->Paint();
    r.paint = SecondsSince(t2);
    return r;
}

void OpenInWindowVsEngine(benchmark::State& state)
{
    kvtest::WidgetApp();
    const char* where = std::getenv("KV_BENCH_DIR");
    const char* keepText = std::getenv("KV_BENCH_KEEP");
    const bool fixed = where && *where;
    const bool keep = fixed && keepText && std::string(keepText) == "1";
    std::unique_ptr<QTemporaryDir> scratch;
    std::string folder;
    if (fixed) {
        folder = (std::filesystem::path(where) / "kv_bench_open_window").string();
    } else {
        scratch = std::make_unique<QTemporaryDir>(QDir::currentPath() + "/kv_bench_open_window_XXXXXX");
        folder = scratch->path().toStdString();
    }
    const std::string data = folder + "/Data";
    std::filesystem::create_directories(data);
    const TRecordFile files[2] = {{"Small.KVd", kSmallBytes}, {"Large.KVd", kLargeBytes}};
    double makeS = 0;
    for (const TRecordFile& f : files) {
        const std::string path = data + "/" + f.name;
        if (Whole(path, BlocksOf(f.bytes)))
            continue;
        const auto t0 = Clock::now();
        MakeRecording(path, BlocksOf(f.bytes));
        makeS += SecondsSince(t0);
        if (!Whole(path, BlocksOf(f.bytes))) {
            state.SkipWithError("the recorded file does not open whole");
            return;
        }
    }
    {
        const TStartInfo start = kvbench::ProgramIn(folder);
        TMainForm form(start);
        Modules(form)->Ui.MessageBox = [](const std::string&, const std::string&) {};
        form.resize(1280, 900);
        form.show();
        QApplication::processEvents();
        std::vector<double> window[2], engine[2], paint[2], ratio[2];
        double rss = 0;
        int64_t round = 0;
        for (auto _ : state) {
            for (int k = 0; k < 2; ++k) {
                const int f = int((round + k) % 2);
                const TOpenTimes t = OpenInWindow(form, files[f].name);
                if (!t.failure.empty()) {
                    state.SkipWithError(t.failure.c_str());
                    break;
                }
                window[f].push_back(t.window);
                engine[f].push_back(t.engine);
                paint[f].push_back(t.paint);
                ratio[f].push_back(t.window / (t.engine + t.paint));
                if (f == 1)
                    rss = std::max(rss, ResidentMB());
                if (f == 1)
                    state.SetIterationTime(t.window);
            }
            ++round;
        }
        const char* size[2] = {"small", "large"};
        for (int f = 0; f < 2; ++f) {
            state.counters[std::string("window_s_") + size[f]] = Median(window[f]);
            state.counters[std::string("engine_open_s_") + size[f]] = Median(engine[f]);
            state.counters[std::string("paint_s_") + size[f]] = Median(paint[f]);
            state.counters[std::string("ratio_") + size[f]] = Median(ratio[f]);
        }
        if (makeS > 0)
            state.counters["make_s"] = makeS;
        const double large = Median(ratio[1]), small = Median(ratio[0]);
        kvbench::PrintFigure("window_open_ratio", large);
        kvbench::PrintFigure("window_open_ratio_small", small);
        kvbench::PrintFigure("ratio_large_to_small", small > 0 ? large / small : 0.0);
        kvbench::PrintFigure("rss_MB_large", rss);
        form.close();
    }
    if (!keep)
        std::filesystem::remove_all(fixed ? folder : data);
}

} // namespace

BENCHMARK(OpenInWindowVsEngine)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
