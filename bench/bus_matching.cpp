// The module bus over a simulated rack of 16 amplifier modules on a
// pseudo-terminal: a full scan (status and serial number of every module)
// and a status pass, each against the same exchanges written and read on
// the line by a plain loop (the wire time) and against the bus master taking
// the first complete reply (no form matching), in the same run.
// Reported: "bus/wire" (the bus master's time over the wire time) and
// "matched/plain" (goal: at most 1.05).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Objects/Utils.h"
#include "modules/bus/RackModel.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

namespace {

constexpr int kModules = 16;
using Clock = std::chrono::steady_clock;

struct Scene {
    SimRack rack;
    RackModel model{rack};
    TVoskModules bus;
    std::vector<TVoskModule> records = std::vector<TVoskModule>(kModules);

    Scene()
    {
        for (int a = 0; a < kModules; ++a) {
            SimModule m;
            m.range = a % 6;
            m.serial = "SN" + std::to_string(100000 + a);
            model.Add(a, m);
        }
        bus.Ui.MessageBox = [](const std::string&, const std::string&) {};
        bus.PortName = rack.Path();
        bus.OpenComPort();
    }

    // The commands of a pass as the bus master sends them.
    static std::vector<std::string> Commands(bool scan)
    {
        std::vector<std::string> c;
        for (int a = 0; a < kModules; ++a) {
            c.push_back("??" + Hex(a, 2) + "\r");
            if (scan)
                c.push_back("##" + Hex(a, 2) + "SETB\r");
        }
        return c;
    }

    // The same exchanges by a plain loop on the line.
    double Wire(const std::vector<std::string>& commands)
    {
        bus.CloseComPort();
        const int fd = kvtest::OpenRawLine(rack.Path());
        const auto start = Clock::now();
        char buf[256];
        for (const std::string& c : commands) {
            (void)!::write(fd, c.data(), c.size());
            std::string in;
            while (in.find('\r') == std::string::npos) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 200) <= 0)
                    break;
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    in.append(buf, static_cast<size_t>(n));
            }
        }
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        ::close(fd);
        bus.OpenComPort();
        return s;
    }

    // The bus master taking the first complete reply of each command.
    double Plain(const std::vector<std::string>& commands)
    {
        bus.TimeOut = 200;
        const auto start = Clock::now();
        for (const std::string& c : commands) {
            bus.SendComand(c);
            if (c[0] == '?')
                records[0].DecodeStatus(bus.Answer);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The module checks as the scan and the check thread run them.
    double Matched(bool scan)
    {
        if (scan)
            for (TVoskModule& r : records)
                r = TVoskModule();
        const auto start = Clock::now();
        for (int a = 0; a < kModules; ++a) {
            bus.CurrentModule = &records[static_cast<size_t>(a)];
            bus.ModuleCheck(a);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void Run(benchmark::State& state, bool scan)
{
    Scene scene;
    const std::vector<std::string> commands = Scene::Commands(scan);
    scene.Matched(true);   // the modules known for the status pass
    double wire = 0, plain = 0, matched = 0;
    for (auto _ : state) {
        wire += scene.Wire(commands);
        plain += scene.Plain(commands);
        const double m = scene.Matched(scan);
        matched += m;
        state.SetIterationTime(m);
    }
    state.counters["bus/wire"] = matched / wire;
    state.counters["matched/plain"] = matched / plain;
}

void BM_FullScan(benchmark::State& state) { Run(state, true); }
void BM_StatusPass(benchmark::State& state) { Run(state, false); }

} // namespace

BENCHMARK(BM_FullScan)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StatusPass)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
