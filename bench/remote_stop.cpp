// Stopping the remote-control server while a client asks for large replies
// and reads none of them (the connection thread is held in its write),
// against stopping it while a client is connected and idle (the thread
// waits in its read), in the same run. Counters: hog_ms, idle_ms and
// "hog/idle" (goal: at most 2; a write waited out to its limit would take
// minutes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "app/remote/EchoProtocol.h"
#include "app/remote/TcpIpUnit.h"
#include "support/RawTcpClient.h"

using namespace kv;
using namespace kv::remote;
using kvtest::RawClient;

namespace {

using Clock = std::chrono::steady_clock;

// The time of SetActive(false) in ms, with one client that floods or idles.
double StopMs(bool hog)
{
    TTcpIpServer server;
    server.SetPort(0);
    server.OnGetProtocol = [](TTcpIpServer*, std::unique_ptr<TProtocol>& p) { p = std::make_unique<kvtest::EchoProtocol>(); };
    server.ShowError = [](const std::string&) {};
    server.SetActive(true);
    RawClient client(server.BoundPort());
    if (hog) {
        client.FloodUntilHeld(RawClient::RemoteFrame("ECHO", std::string(60000, 'r')), 300);
    } else {
        // Served once, so that its thread runs and waits in its read.
        client.SendAll(RawClient::RemoteFrame("ECHO", "x"));
        client.ReadFrame(9, 5000);
    }
    const auto t0 = Clock::now();
    server.SetActive(false);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_RemoteServerStop(benchmark::State& state)
{
    kvbench::TimeAgainstBaseline(state, "hog", [] { return StopMs(true); }, "idle", [] { return StopMs(false); });
}

} // namespace

BENCHMARK(BM_RemoteServerStop)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
