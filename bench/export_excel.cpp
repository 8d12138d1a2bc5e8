// Excel export through LibreOffice Calc against the text export of the same
// record (8 channels x 20000 rows, one data folder), timed in turns in the
// same run. ratio_to_text_export is the Excel export's time as a multiple of
// the text export's; calc_start_s is the part of it that starting Calc
// takes (its own profile, its own process), ratio_without_start the rest
// (filling, saving as .xls, quitting) as a multiple of the text export
// (goal: at most 3).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "ExportObjects/ExcelCalc.h"
#include "ExportObjects/ExcelComm.h"
#include "ExportObjects/TextFileComm.h"
#include "support/Recording.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"

using namespace kv;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChannels = 8;
constexpr int64_t kRows = 20000;

// 100 kHz, 100 ms before and 100 ms after the trigger, all stored.
void Record(const std::string& path)
{
    std::vector<int> used;
    for (int c = 0; c < kChannels; ++c)
        used.push_back(c);
    kvtest::TestRecording rec({{kChannels, used, 2}}, 8200, 64);
    rec.group(0)->SetPreTrigTime(100.0f);
    rec.group(0)->SetPostTrigTime(100.0f);
    TStoreEngine engine;
    engine.FileName = path;
    engine.DataSet = &rec.data;
    engine.StartStoring();
    rec.data.WriteSetup(*engine.GetStoreStream("CHSETUP"));
    engine.FlushStore();
    for (int64_t done = 0; done < kRows; done += 2000) {
        rec.feed(0, 2000);
        engine.StoreBlocks(rec.group(0));
    }
    engine.StopStoring();
}

double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void ExcelVsTextExport(benchmark::State& state)
{
    kvtest::WidgetApp();
    const auto dir = std::filesystem::temp_directory_path() / ("kv_bench_excel_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "rec.KVd").string();
    Record(path);

    kvtest::Analysis analysis(4000, 64);
    TLoadEngine2 loader2;
    TLoadEngine loader;
    analysis.open(loader2, path);
    TExportEnvironment env;
    env.Data = &analysis.data;
    env.LoadEngine2 = &loader2;
    env.LoadEngine = &loader;
    env.ProgramFolder = dir.string();
    std::string failure;
    env.ShowError = [&](const std::string& t) { failure = t; };
    BindExportEnvironment(env);
    SetApplicationExceptionHandler([&](const Exception& e) { failure = e.Message; });
    double start = 0;
    BindExcelFactory([&] {
        const auto t0 = Clock::now();
        auto app = CreateCalcApplication();
        start += SecondsSince(t0);
        return app;
    });

    const float from = -analysis.data.MaxPreTrigTime(), to = analysis.data.MaxPostTrigTime();
    double text = 0, excel = 0;
    int turn = 0;
    for (auto _ : state) {
        const auto runText = [&] {
            TTextFileComm t;
            t.ExportFileName = (dir / "rec.txt").string();
            const auto t0 = Clock::now();
            t.Export(from, to);
            text += SecondsSince(t0);
        };
        const auto runExcel = [&] {
            std::filesystem::remove(dir / "rec.xls");
            TExcelComm e;
            e.ExportFileName = (dir / "rec.xls").string();
            const auto t0 = Clock::now();
            e.Export(from, to);
            const double s = SecondsSince(t0);
            excel += s;
            state.SetIterationTime(s);
        };
        if (turn++ % 2) {
            runText();
            runExcel();
        } else {
            runExcel();
            runText();
        }
        if (!failure.empty() || !std::filesystem::exists(dir / "rec.xls")) {
            state.SkipWithError(failure.empty() ? "no workbook written" : failure.c_str());
            break;
        }
    }
    state.counters["ratio_to_text_export"] = text > 0 ? excel / text : 0;
    state.counters["ratio_without_start"] = text > 0 ? (excel - start) / text : 0;
    state.counters["text_s"] = turn ? text / turn : 0;
    state.counters["excel_s"] = turn ? excel / turn : 0;
    state.counters["calc_start_s"] = turn ? start / turn : 0;

    BindExcelFactory(nullptr);
    SetApplicationExceptionHandler(nullptr);
    BindExportEnvironment(TExportEnvironment{});
    loader2.CloseDataFile();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

BENCHMARK(ExcelVsTextExport)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
