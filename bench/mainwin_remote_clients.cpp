// Thirty remote-control clients against the real main window on the
// simulated card, for 30 s (KV_BENCH_SECONDS to change it): each sends, one
// after another and at random, MEAS, SETM, MSQT, SETR, FSCR, GSET, TEST and
// REC? (MEAS when its connection is in the start state, where the others
// but TEST, REC?, GSET, SETR and FSCR are not taken), the window's event
// loop running as the program's own. Reported: the waits of the commands
// the main thread runs (every one but TEST), their 99th percentile and
// their maximum (goal: at most 2 s), the commands not answered within 60 s
// (goal: 0), and TEST's 99th percentile as the baseline of a command the
// connection thread answers by itself. The figures also go out as one line
// of key=value pairs.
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
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchMainWindow.h"
#include "app/main/MainUnit.h"
#include "support/RawTcpClient.h"
#include "support/TestSupport.h"

using namespace kv;
using kvbench::Clock;
using kvtest::RawClient;

namespace {

constexpr int kClients = 30;
constexpr int kNoReplyMs = 60000;

struct TWaits {
    std::mutex M;
    std::vector<double> Main, Test;   // seconds
    int Unanswered = 0;
    int Commands = 0;
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

std::string LoadAverage()
{
    std::ifstream f("/proc/loadavg");
    std::string one;
    f >> one;
    return one;
}

// One client until the end: its commands one after another, each waited
// for (at most kNoReplyMs).
void Client(int port, int seed, Clock::time_point end, TWaits& w)
{
    RawClient c;
    if (!c.Connect(port)) return;
    std::mt19937 pick{uint32_t(seed)};
    bool measuring = false;
    while (Clock::now() < end) {
        static const char* const inMeasure[] = {"SETM", "MSQT", "SETR", "FSCR", "GSET", "TEST", "REC?"};
        std::string code = measuring ? inMeasure[pick() % 7] : (pick() % 3 ? "MEAS" : "TEST");
        std::string data;
        if (code == "SETM") data = std::string(1, char('1' + pick() % 4));
        if (code == "SETR") data = pick() % 2 ? "1" : "0";
        if (code == "FSCR") data = pick() % 2 ? "Y" : "N";
        const auto t0 = Clock::now();
        if (!c.SendAll(RawClient::RemoteFrame(code, data))) return;
        const auto reply = c.ReadFrame(9, kNoReplyMs);
        const double s = kvbench::SecondsSince(t0);
        std::lock_guard lock(w.M);
        ++w.Commands;
        if (!reply) {
            ++w.Unanswered;
            return;
        }
        (code == "TEST" ? w.Test : w.Main).push_back(s);
        const bool ok = reply->size() >= 5 && reply->compare(1, 2, "OK") == 0;
        if (ok && code == "MEAS") measuring = true;
        if (ok && code == "MSQT") measuring = false;
    }
}

void BM_RemoteClients(benchmark::State& state)
{
    kvtest::WidgetApp();
    const double seconds = kvbench::EnvNumber("KV_BENCH_SECONDS", 30);
    for (auto _ : state) {
        QTemporaryDir dir(QDir::currentPath() + "/kv_bench_XXXXXX");
        TMainForm form(kvbench::ProgramIn(dir.path().toStdString()));
        TScopeChannelGroup* group = nullptr;
        if (!kvbench::ReadyToRecord(form, 100, group)) {
            state.SkipWithError("the window has no simulated card");
            return;
        }
        // A box (a refused command, an error) is answered as a user would.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) m->done(QMessageBox::Ok);
        });
        closer.start(50);
        const std::string load = LoadAverage();
        TWaits w;
        const auto end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
        std::vector<std::thread> clients;
        std::atomic<int> running{kClients};
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                Client(form.RemoteListeningPort(), 1000 + i, end, w);
                --running;
            });
        // The program's own event loop (not processEvents), until every
        // client has had its last reply.
        QEventLoop loop;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (running.load() == 0) loop.quit();
        });
        look.start(20);
        loop.exec();
        for (auto& t : clients) t.join();
        closer.stop();
        const double p99 = Percentile(w.Main, 0.99);
        const double most = w.Main.empty() ? 0 : *std::max_element(w.Main.begin(), w.Main.end());
        const double test99 = Percentile(w.Test, 0.99);
        state.counters["clients"] = kClients;
        state.counters["commands"] = w.Commands;
        state.counters["main_thread_p99_s"] = p99;
        state.counters["main_thread_max_s"] = most;
        state.counters["test_p99_s"] = test99;
        state.counters["unanswered"] = w.Unanswered;
        std::printf("clients=%d seconds=%.0f commands=%d main_thread_commands=%zu main_thread_p99_s=%.3f "
                    "main_thread_max_s=%.3f test_p99_s=%.4f unanswered=%d goal_max_s=2 met=%s load=%s\n",
                    kClients, seconds, w.Commands, w.Main.size(), p99, most, test99, w.Unanswered,
                    most <= 2.0 && w.Unanswered == 0 ? "yes" : "no", load.c_str());
        std::fflush(stdout);
        form.close();
    }
}

} // namespace

BENCHMARK(BM_RemoteClients)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_MAIN();
