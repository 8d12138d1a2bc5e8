// The real main window live on the simulated card's 8 channels for 10 s
// (KV_BENCH_SECONDS to change it): the refresh rate the 3 ms tick reaches
// and the CPU the program takes, against a bare 3 ms timer of the same kind
// in the same run. Reported: ticks per second of both, their ratio (goal:
// 1, the tick held) and the CPU use as a fraction of one core (goal: at
// most 0.25). Runs offscreen unless QT_QPA_PLATFORM says otherwise (under
// xvfb-run with QT_QPA_PLATFORM=xcb the window goes to the X server too).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdlib>
#include <sys/resource.h>

#include "Objects/DataUnit.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"
#include "support/TestSupport.h"
#include "support/WindowAccess.h"

using namespace kv;
using namespace kvtest::window;

namespace {

double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds()
{
    const char* s = std::getenv("KV_BENCH_SECONDS");
    const double v = s ? std::atof(s) : 10.0;
    return v > 0 ? v : 10.0;
}

// Counts the ticks that reached the display.
class CountingForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    bool DrawCurrentFrame() override
    {
        ++Draws;
        return TMainForm::DrawCurrentFrame();
    }
    int64_t Draws = 0;
};

struct Run {
    double ticksPerSecond = 0, cpu = 0;
};

// Runs the event loop for the time given, with what is set up running.
Run Measure(double seconds, const std::function<int64_t()>& ticks)
{
    const int64_t t0 = ticks();
    const double c0 = CpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    // The loop sleeps between events, as the program's own does.
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    return {double(ticks() - t0) / wall, (CpuSeconds() - c0) / wall};
}

void BM_MainWindowLive(benchmark::State& state)
{
    kvtest::WidgetApp();
    const double seconds = Seconds();
    for (auto _ : state) {
        // Baseline: a bare 3 ms precise timer doing nothing.
        int64_t bare = 0;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(3);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++bare; });
        timer.start();
        const Run base = Measure(std::min(seconds, 3.0), [&] { return bare; });
        timer.stop();

        QTemporaryDir dir(QDir::currentPath() + "/kv_bench_XXXXXX");
        ::setenv("KV_COM1", (dir.path() + "/no-port").toLocal8Bit().constData(), 1);
        TStartInfo start;
        start.ProgramFolder = dir.path().toStdString();
        start.Args = {"/P", "0"};
        CountingForm form(start);
        Modules(form)->Ui.MessageBox = [](const std::string&, const std::string&) {};
        form.resize(1280, 900);
        form.show();
        QApplication::processEvents();
        Ui(form).MeasureToolButton->click();
        Ui(form).DisplayScopeButton->click();
        Measure(0.5, [&] { return form.Draws; });   // settle
        const Run live = Measure(seconds, [&] { return form.Draws; });
        state.counters["channels"] = Data(form)->UsedChannels.Count();
        state.counters["ticks_per_s"] = live.ticksPerSecond;
        state.counters["baseline_ticks_per_s"] = base.ticksPerSecond;
        state.counters["tick_ratio"] = base.ticksPerSecond > 0 ? live.ticksPerSecond / base.ticksPerSecond : 0;
        state.counters["cpu_of_one_core"] = live.cpu;
        state.counters["baseline_cpu_of_one_core"] = base.cpu;
        form.close();
    }
}

BENCHMARK(BM_MainWindowLive)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
