// Remote-control peers that hold places without being served, against the
// real main window on the simulated card, with [General] RemoteIdleTimeout
// T (KV_BENCH_IDLE seconds, 2 by default):
// - setup_leavers: 32 peers each send SETU LOAD and close at once; the load
//   dialog (a stand-in with an event loop of its own, as a modal dialog has)
//   stays open for the bench. Reported: the time until a new client's TEST
//   is answered (goal: at most 2 s), the time until the server's connection
//   threads have all ended and the program's sockets are back to what they
//   were (goal: at most 2 x T, also as a ratio to T), the program's own
//   threads before and then (Qt's named threads left out), and the most
//   dialogs open at once (goal: 1).
// - stalled_readers: 32 peers each send MEAS, FILE of a 40 MB file and 200
//   SEND, and read nothing. Reported: the time until a new client, trying
//   every 100 ms, is answered (goal: at most T + 2 s, also as a ratio to T).
// Both report TEST on the idle server as the baseline. The figures also go
// out as one line of key=value pairs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchMainWindow.h"
#include "app/main/MainUnit.h"
#include "support/Files.h"
#include "support/ProcStats.h"
#include "support/RawTcpClient.h"
#include "support/TestSupport.h"

using namespace kv;
using namespace kvtest::window;
using kvbench::Clock;
using kvtest::RawClient;

namespace {

constexpr int kPeers = 32;

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one;
}

// TEST on a new connection, tried every 100 ms until answered or limit
// seconds have passed; the seconds it took, or -1.
double TestAnswered(int port, double limit)
{
    const auto t0 = Clock::now();
    while (kvbench::SecondsSince(t0) < limit) {
        RawClient c;
        if (c.Connect(port) && c.SendAll(RawClient::RemoteFrame("TEST")) && c.ReadFrame(9, 500))
            return kvbench::SecondsSince(t0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// The window's own event loop until done holds.
void LoopUntil(const std::atomic<bool>& done)
{
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done.load()) loop.quit();
    });
    look.start(20);
    loop.exec();
}

struct TWindow {
    explicit TWindow(double idle) : dir(QDir::currentPath() + "/kv_bench_XXXXXX")
    {
        // A box (a refused connection or command) is answered as a user
        // would.
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) m->done(QMessageBox::Ok);
        });
        closer.start(50);
        const std::string folder = dir.path().toStdString();
        kvtest::WriteAll(folder + "/Setup.ini",
                         "[General]\r\nRemoteIdleTimeout=" + std::to_string(int(idle)) + "\r\n");
        form = std::make_unique<TMainForm>(kvbench::ProgramIn(folder));
        TScopeChannelGroup* group = nullptr;
        ready = kvbench::ReadyToRecord(*form, 100, group) != nullptr;
    }
    ~TWindow() { form->close(); }
    QTimer closer;
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    bool ready = false;
};

void BM_SetupLeavers(benchmark::State& state)
{
    kvtest::WidgetApp();
    const double idle = kvbench::EnvNumber("KV_BENCH_IDLE", 2);
    for (auto _ : state) {
        TWindow w(idle);
        if (!w.ready) {
            state.SkipWithError("the window has no simulated card");
            return;
        }
        TMainForm& f = *w.form;
        const int port = f.RemoteListeningPort();
        const std::string setup = w.dir.path().toStdString() + "/Setups/bench.KVs";
        Session(f).SetupFileName = setup;
        f.WriteSetupFile();
        Session(f).SetupFileName.clear();
        std::atomic<bool> done{false}, answer{false};
        double baseline = -1;
        {
            std::atomic<bool> quiet{false};
            std::thread settle([&] {
                baseline = TestAnswered(port, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                quiet = true;
            });
            LoopUntil(quiet);
            settle.join();
        }
        const int threads = kvtest::OwnThreadCount(), sockets = kvtest::SocketCount();
        int open = 0, most = 0;
        Ui(f).ChooseSetupFile = [&](bool, const std::string&, const std::string&) {
            most = std::max(most, ++open);
            LoopUntil(answer);
            --open;
            return setup;
        };
        double testAfter = -1, back = -1;
        int threadsAfter = 0;
        std::thread peers([&] {
            {
                std::vector<RawClient> leavers(kPeers);
                for (auto& c : leavers)
                    if (c.Connect(port)) c.SendAll(RawClient::RemoteFrame("SETU", "LOAD"));
            }
            const auto t0 = Clock::now();
            testAfter = TestAnswered(port, 30);
            // The server's threads are its connections' (the listener's count
            // of connection threads not yet ended); its descriptors sockets.
            const auto isBack = [&] { return TcpIpServer(f)->Connections() == 0 && kvtest::SocketCount() <= sockets; };
            while (kvbench::SecondsSince(t0) < 4 * idle + 10 && !isBack())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (isBack()) back = kvbench::SecondsSince(t0);
            threadsAfter = kvtest::OwnThreadCount();
            answer = true;
            done = true;
        });
        LoopUntil(done);
        peers.join();
        // The bench's answer arrives after the loop has gone.
        QApplication::processEvents();
        const std::string load = LoadAverage();
        state.counters["test_after_s"] = testAfter;
        state.counters["back_s"] = back;
        state.counters["back_per_idle"] = back / idle;
        state.counters["dialogs"] = most;
        state.counters["threads_before"] = threads;
        state.counters["threads_after"] = threadsAfter;
        state.counters["test_idle_s"] = baseline;
        std::printf("case=setup_leavers peers=%d idle_s=%.0f test_after_s=%.3f back_s=%.3f back_per_idle=%.2f "
                    "dialogs=%d threads_before=%d threads_after=%d test_idle_s=%.4f goal_test_s=2 goal_back_per_idle=2 met=%s "
                    "load=%s\n",
                    kPeers, idle, testAfter, back, back / idle, most, threads, threadsAfter, baseline,
                    testAfter >= 0 && testAfter <= 2 && back >= 0 && back <= 2 * idle && most == 1 ? "yes" : "no",
                    load.c_str());
        std::fflush(stdout);
    }
}

void BM_StalledReaders(benchmark::State& state)
{
    kvtest::WidgetApp();
    const double idle = kvbench::EnvNumber("KV_BENCH_IDLE", 2);
    for (auto _ : state) {
        TWindow w(idle);
        if (!w.ready) {
            state.SkipWithError("the window has no simulated card");
            return;
        }
        TMainForm& f = *w.form;
        const int port = f.RemoteListeningPort();
        const std::string file = f.DataFolder() + "big.bin";
        kvtest::WriteAll(file, std::string(40u << 20, 'x'));
        std::atomic<bool> done{false};
        double baseline = -1, served = -1;
        std::thread peers([&] {
            baseline = TestAnswered(port, 10);
            for (int i = 0; i < 500 && TcpIpServer(f)->Connections() > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::vector<RawClient> readers(kPeers);
            std::string batch = RawClient::RemoteFrame("MEAS") + RawClient::RemoteFrame("FILE", "big.bin");
            for (int i = 0; i < 200; ++i) batch += RawClient::RemoteFrame("SEND");
            std::vector<std::thread> sending;
            for (auto& c : readers)
                sending.emplace_back([&] {
                    if (c.Connect(port)) c.SendAll(batch);
                });
            for (auto& t : sending) t.join();
            // Every reader has its place.
            const auto t0 = Clock::now();
            while (TcpIpServer(f)->Connections() < kPeers && kvbench::SecondsSince(t0) < 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            served = TestAnswered(port, idle + 30);
            done = true;
        });
        LoopUntil(done);
        peers.join();
        const std::string load = LoadAverage();
        state.counters["served_s"] = served;
        state.counters["served_per_idle"] = served / idle;
        state.counters["test_idle_s"] = baseline;
        std::printf("case=stalled_readers peers=%d idle_s=%.0f served_s=%.3f served_per_idle=%.2f test_idle_s=%.4f "
                    "goal_served_s=%.0f met=%s load=%s\n",
                    kPeers, idle, served, served / idle, baseline, idle + 2,
                    served >= 0 && served <= idle + 2 ? "yes" : "no", load.c_str());
        std::fflush(stdout);
    }
}

} // namespace

BENCHMARK(BM_SetupLeavers)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_StalledReaders)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
