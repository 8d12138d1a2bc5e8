// How long the module bus waits, against the simulated rack on a
// pseudo-terminal: a silent module costs its time-out once, and a reply ends
// the wait as soon as it is in.
// Reported: "silent/timeout" (a silent command's time over its time-out;
// goal: at most 1.1) and "answered/reply" (a command answered after the
// rack's pause, under a time-out of ten times that, over a plain loop's
// exchange on the same line with the same pause; goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "modules/bus/SimRack.h"
#include "modules/bus/VoskModules.h"

using namespace kv;
using namespace kvtest;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeOut = 100;    // ms, the silent module's wait
constexpr int kReplyAfter = 40;  // ms, the answering module's pause

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Scene {
    SimRack rack;
    TVoskModules bus;

    Scene()
    {
        rack.OnText([](const std::string& c) {
            return c == "??01" ? Reply{{kReplyAfter, "!0100\r"}} : kvtest::Silent();
        });
        bus.Ui.MessageBox = [](const std::string&, const std::string&) {};
        bus.PortName = rack.Path();
        bus.OpenComPort();
    }

    double SilentCommand()
    {
        bus.TimeOut = kTimeOut;
        const auto start = Clock::now();
        bus.SendComand("??02\r");
        return Since(start);
    }

    double Answered()
    {
        bus.TimeOut = 10 * kReplyAfter;
        const auto start = Clock::now();
        bus.SendComand("??01\r");
        return Since(start);
    }

    // The same exchange by a plain loop on the line.
    double Plain()
    {
        bus.CloseComPort();
        const int fd = kvtest::OpenRawLine(rack.Path());
        const auto start = Clock::now();
        (void)!::write(fd, "??01\r", 5);
        std::string in;
        char buf[64];
        while (in.find('\r') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10 * kReplyAfter) <= 0)
                break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                in.append(buf, static_cast<size_t>(n));
        }
        const double s = Since(start);
        ::close(fd);
        bus.OpenComPort();
        return s;
    }
};

void BM_SilentModule(benchmark::State& state)
{
    Scene scene;
    double waited = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const double s = scene.SilentCommand();
        waited += s;
        ++n;
        state.SetIterationTime(s);
    }
    state.counters["silent/timeout"] = waited / static_cast<double>(n) / (kTimeOut / 1000.0);
}

void BM_AnsweredModule(benchmark::State& state)
{
    Scene scene;
    double answered = 0, plain = 0;
    for (auto _ : state) {
        plain += scene.Plain();
        const double s = scene.Answered();
        answered += s;
        state.SetIterationTime(s);
    }
    state.counters["answered/reply"] = answered / plain;
}

} // namespace

BENCHMARK(BM_SilentModule)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AnsweredModule)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
