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
#include <filesystem>
#include <string>

#include "BenchExport.h"
#include "ExportObjects/ExcelCalc.h"
#include "ExportObjects/ExcelComm.h"
#include "ExportObjects/TextFileComm.h"
#include "support/TestSupport.h"

using namespace kv;
using kvbench::Clock;
using kvbench::SecondsSince;

namespace {

constexpr int kChannels = 8;
constexpr int64_t kRows = 20000;

void ExcelVsTextExport(benchmark::State& state)
{
    kvtest::WidgetApp();
    // 100 ms before and 100 ms after the trigger, all stored.
    kvbench::ExportRig rig("kv_bench_excel", {kChannels, kRows, 2000, 100.0f, {}});
    const auto& dir = rig.Dir;
    std::string& failure = rig.Failure;
    double start = 0;
    BindExcelFactory([&] {
        const auto t0 = Clock::now();
        auto app = CreateCalcApplication();
        start += SecondsSince(t0);
        return app;
    });

    const float from = rig.From(), to = rig.To();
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
}

} // namespace

BENCHMARK(ExcelVsTextExport)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
