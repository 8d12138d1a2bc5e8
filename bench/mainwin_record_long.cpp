// Long recordings of the real main window on the simulated card, straight
// to disk: 16 channels at the card's highest rate (1 MHz) for 60 s after the
// trigger (KV_BENCH_SECONDS to change it). The simulated card has one card
// of eight channels, so the 16 channels are two programs recording at the
// same time (KV_BENCH_PROGRAMS to change it), each in a process and a
// program folder of its own, as two instances of the program would.
// Reported, for all programs together: the ring overruns and other errors
// the programs logged (goal: 0), the files the independent reader of
// recordings accepted, every block and sample checked (goal: all), the CPU
// the programs took as cores (over the whole run and while the cards write
// out their records) and the busiest single thread (one core at most), the
// resident memory at the start of the recording, a second later, when the
// cards start writing out, its growth from that second until the cards have
// stored their records (the pool's rings become resident as they are first
// written, up to their size) and over the second half of the write-out,
// when every ring has been written once (goal: flat, no growth), its
// highest over the whole run and at the end (the file shown in Analyse). A benchmark, not a test:
// it takes minutes and gigabytes of disk; it is not registered with CTest.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchMainWindow.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainUnit.h"
#include "modules/bus/VoskModules.h"
#include "support/ProcStats.h"
#include "support/TestSupport.h"

using namespace kv;
using kvbench::Clock;
using kvbench::EnvNumber;
using kvbench::SecondsSince;
using namespace kvtest::window;

namespace {

// What a program reports to the benchmark: one line of fields.
struct TProgramResult {
    std::string file;
    int pre = 0, total = 0, channels = 0, overruns = -1, errors = -1;
    double rate = 0, stored = 0, road = 0;
    int64_t bytes = 0;
    long rssEndKb = -1, rssPeakKb = -1;
};

// Phases a program passes, written to its pipe as they come: 'T' the card
// waits to be read (the post-trigger time is over), 'S' the card has stored
// its record, then the result line.
int RunProgram(const std::string& folder, double postMs, int out)
{
    const auto say = [out](const std::string& s) {
        const ssize_t n = ::write(out, s.data(), s.size());
        return n == ssize_t(s.size());
    };
    kvtest::WidgetApp();
    const TStartInfo start = kvbench::ProgramIn(folder);
    TMainForm form(start);
    TScopeChannelGroup* g = nullptr;
    TScopeCard* card = kvbench::ReadyToRecord(form, postMs, g);
    if (!card) return say("E no simulated card\n") ? 2 : 3;
    // The event loop runs as in the program: it sleeps until an event comes
    // (the storing page's timers, the card thread's hand-overs).
    const kvbench::TRecordRun run =
        kvbench::RecordToAnalyse(form, *card, postMs, true, [&](char phase) { say(std::string(1, phase) + "\n"); });
    if (!run.failure.empty()) return say("E " + run.failure + "\n") ? 2 : 3;
    TProgramResult r;
    r.road = run.road;
    r.stored = run.stored;
    r.file = Session(form).Road.LastStoredFile;
    r.bytes = int64_t(std::filesystem::file_size(r.file));
    r.channels = Data(form)->UsedChannels.Count();
    r.rate = g->GetSampleRate();
    r.pre = card->PreSamples;
    r.total = card->TotalSamples;
    r.overruns = kvbench::CountLines(folder + "/ErrorLog.txt", "overrun");
    r.errors = kvbench::CountLines(folder + "/ErrorLog.txt", "");
    r.rssEndKb = kvtest::ProcStatusKb("VmRSS");
    r.rssPeakKb = kvtest::ProcStatusKb("VmHWM");
    std::ostringstream line;
    line << "D " << r.pre << " " << r.total << " " << r.channels << " " << r.overruns << " " << r.errors << " "
         << r.rate << " " << r.stored << " " << r.road << " " << r.bytes << " " << r.rssEndKb << " " << r.rssPeakKb
         << " " << r.file << "\n";
    say(line.str());
    form.SelectDataSet(true);
    form.close();
    return 0;
}

// CPU seconds of a process (its threads together) or of one thread, from
// /proc; -1 when it is gone.
double CpuSeconds(const std::string& statFile)
{
    std::ifstream f(statFile);
    std::string s;
    if (!std::getline(f, s)) return -1;
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(s.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

std::map<std::string, double> ThreadCpu(pid_t pid)
{
    std::map<std::string, double> m;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') m[e->d_name] = CpuSeconds(dir + "/" + e->d_name + "/stat");
        ::closedir(d);
    }
    return m;
}

struct TProgram {
    pid_t pid = -1;
    int in = -1;
    std::string folder, buffer;
    bool triggered = false, stored = false, ended = false;
    TProgramResult result;
    std::string failure;
    long rssAtStart = -1, rssMax = -1, rssEnd = -1, rssRecording = -1;
    // A second into the recording (what its start made is there), and at
    // the end of the post-trigger time (the card starts writing out).
    long rssSettled = -1, rssAtReadout = -1;
    double wallAtStart = 0;
    // (time, resident kB) while the card writes out its record.
    std::vector<std::pair<double, long>> readout;
    std::map<std::string, double> threadsAtTrigger, threadsLast;
    double wallAtTrigger = 0;
};

void BM_Record16ChannelsLong(benchmark::State& state)
{
    const double post = EnvNumber("KV_BENCH_SECONDS", 60.0) * 1000.0;
    const int programs = int(EnvNumber("KV_BENCH_PROGRAMS", 2.0));
    for (auto _ : state) {
        QTemporaryDir base(QDir::currentPath() + "/kv_bench_long_XXXXXX");
        // KV_BENCH_KEEP keeps the programs' folders (files, logs) to look at.
        base.setAutoRemove(std::getenv("KV_BENCH_KEEP") == nullptr);
        std::vector<TProgram> p(static_cast<size_t>(programs));
        const auto t0 = Clock::now();
        for (int i = 0; i < programs; ++i) {
            p[size_t(i)].folder = (base.path() + "/program" + QString::number(i)).toStdString();
            std::filesystem::create_directories(p[size_t(i)].folder);
            int fds[2];
            if (::pipe(fds) != 0) {
                state.SkipWithError("no pipe");
                return;
            }
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                ::_exit(RunProgram(p[size_t(i)].folder, post, fds[1]));
            }
            ::close(fds[1]);
            p[size_t(i)].pid = pid;
            p[size_t(i)].in = fds[0];
        }

        // Watch the programs: their phases, memory every tenth of a second
        // (and each program's own peak at its end), CPU at the phases.
        double cpuAtTrigger = 0, wallAtTrigger = 0, cpuAtStored = 0, wallAtStored = 0;
        double busiest = 0;   // the busiest thread's cores while its card wrote out
        const auto totalCpu = [&] {
            double c = 0;
            for (const TProgram& q : p) c += std::max(0.0, CpuSeconds("/proc/" + std::to_string(q.pid) + "/stat"));
            return c;
        };
        double cpuEnd = 0;
        for (;;) {
            bool running = false;
            for (TProgram& q : p) {
                if (q.ended) continue;
                running = true;
                char buf[4096];
                fd_set set;
                FD_ZERO(&set);
                FD_SET(q.in, &set);
                timeval tv{0, 0};
                while (::select(q.in + 1, &set, nullptr, nullptr, &tv) > 0) {
                    const ssize_t n = ::read(q.in, buf, sizeof buf);
                    if (n <= 0) {
                        q.ended = true;
                        break;
                    }
                    q.buffer.append(buf, size_t(n));
                    tv = {0, 0};
                }
                const long rss = kvtest::ProcStatusKb("VmRSS", std::to_string(q.pid));
                for (size_t nl; (nl = q.buffer.find('\n')) != std::string::npos; q.buffer.erase(0, nl + 1)) {
                    const std::string line = q.buffer.substr(0, nl);
                    if (line == "R") {
                        q.rssAtStart = rss;
                        q.wallAtStart = SecondsSince(t0);
                    } else if (line == "T") {
                        q.triggered = true;
                        q.rssAtReadout = rss;
                        q.threadsAtTrigger = ThreadCpu(q.pid);
                        q.wallAtTrigger = SecondsSince(t0);
                    } else if (line == "S") {
                        q.stored = true;
                        // A card thread that has ended is gone from /proc:
                        // its last figure seen counts.
                        for (const auto& [tid, cpu] : ThreadCpu(q.pid)) q.threadsLast[tid] = cpu;
                        const double span = SecondsSince(t0) - q.wallAtTrigger;
                        for (const auto& [tid, cpu] : q.threadsLast) {
                            const auto at = q.threadsAtTrigger.find(tid);
                            const double used = cpu - (at != q.threadsAtTrigger.end() ? at->second : 0);
                            if (span > 0) busiest = std::max(busiest, used / span);
                        }
                    } else if (line.rfind("D ", 0) == 0) {
                        std::istringstream in(line.substr(2));
                        TProgramResult& r = q.result;
                        in >> r.pre >> r.total >> r.channels >> r.overruns >> r.errors >> r.rate >> r.stored >> r.road >>
                            r.bytes >> r.rssEndKb >> r.rssPeakKb;
                        std::getline(in >> std::ws, r.file);
                        q.rssEnd = r.rssEndKb;
                        q.rssMax = std::max(q.rssMax, r.rssPeakKb);
                    } else if (line.rfind("E ", 0) == 0) {
                        q.failure = line.substr(2);
                    }
                }
                if (rss > q.rssMax) q.rssMax = rss;
                if (q.triggered && !q.stored)
                    for (const auto& [tid, cpu] : ThreadCpu(q.pid))
                        if (cpu >= 0) q.threadsLast[tid] = cpu;
                if (q.rssAtStart >= 0 && q.rssSettled < 0 && SecondsSince(t0) - q.wallAtStart >= 1.0) q.rssSettled = rss;
                if (q.rssSettled >= 0 && !q.stored && rss > q.rssRecording) q.rssRecording = rss;
                if (q.triggered && !q.stored && rss >= 0) q.readout.emplace_back(SecondsSince(t0), rss);
            }
            const bool allTriggered = std::all_of(p.begin(), p.end(), [](const TProgram& q) { return q.triggered; });
            const bool allStored = std::all_of(p.begin(), p.end(), [](const TProgram& q) { return q.stored; });
            if (allTriggered && wallAtTrigger == 0) {
                wallAtTrigger = SecondsSince(t0);
                cpuAtTrigger = totalCpu();
            }
            if (allStored && wallAtStored == 0) {
                wallAtStored = SecondsSince(t0);
                cpuAtStored = totalCpu();
            }
            if (!running) break;
            cpuEnd = std::max(cpuEnd, totalCpu());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const double wall = SecondsSince(t0);
        for (TProgram& q : p) {
            int status = 0;
            ::waitpid(q.pid, &status, 0);
            ::close(q.in);
            if (q.failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                q.failure = "the program ended with status " + std::to_string(status);
        }

        // The files, through the independent reader of recordings.
        int accepted = 0, channels = 0, overruns = 0, errors = 0;
        int64_t bytes = 0;
        double stored = 0, road = 0;
        long rssStart = 0, rssMax = 0, rssEnd = 0, rssRecording = 0, rssSettled = 0, rssAtReadout = 0;
        long lateGrowth = 0;
        std::string failures;
        for (TProgram& q : p) {
            if (!q.failure.empty()) {
                failures += q.failure + "; ";
                continue;
            }
            const TProgramResult& r = q.result;
            channels += r.channels;
            overruns += r.overruns;
            errors += r.errors;
            bytes += r.bytes;
            stored = std::max(stored, r.stored);
            road = std::max(road, r.road);
            rssStart += q.rssAtStart;
            rssMax += q.rssMax;
            rssEnd += q.rssEnd;
            rssSettled += q.rssSettled >= 0 ? q.rssSettled : q.rssAtStart;
            rssRecording += std::max(q.rssRecording, q.rssSettled >= 0 ? q.rssSettled : q.rssAtStart);
            rssAtReadout += q.rssAtReadout;
            // The second half of the write-out: by then the pool's rings, which
            // become resident as they are first written, have all been written.
            if (q.readout.size() >= 4) {
                const double mid = (q.readout.front().first + q.readout.back().first) / 2;
                long atMid = -1, late = 0;
                for (const auto& [t, kb] : q.readout) {
                    if (t < mid) continue;
                    if (atMid < 0) atMid = kb;
                    late = std::max(late, kb);
                }
                if (atMid >= 0) lateGrowth += late - atMid;
            }
            const std::string out = q.folder + "/check.txt";
            const std::string cmd = "/usr/bin/python3 " KV_TESTS_DIR "/app/record_check.py '" + r.file + "' " +
                                    std::to_string(r.pre) + " " + std::to_string(r.total) + " > '" + out + "' 2>&1";
            const bool ok = std::system(cmd.c_str()) == 0;
            std::ifstream f(out);
            std::string verdict;
            std::getline(f, verdict);
            if (ok && verdict.rfind("ok channels " + std::to_string(r.channels) + " blocks " +
                                        std::to_string(r.total / 400), 0) == 0)
                ++accepted;
            else
                failures += r.file + ": " + verdict + "; ";
        }
        if (!failures.empty()) state.SkipWithError(failures.c_str());
        const double burst = wallAtStored - wallAtTrigger;
        state.counters["programs"] = programs;
        state.counters["channels"] = channels;
        state.counters["rate_hz"] = p.empty() ? 0 : p[0].result.rate;
        state.counters["post_trigger_s"] = post / 1000.0;
        state.counters["files_MB"] = double(bytes) / 1e6;
        state.counters["files_accepted"] = accepted;
        state.counters["overruns"] = overruns;
        state.counters["errors"] = errors;
        state.counters["card_readout_s"] = stored;
        state.counters["road_s"] = road;
        state.counters["cpu_cores_run"] = wall > 0 ? cpuEnd / wall : 0;
        state.counters["cpu_cores_readout"] = burst > 0 ? (cpuAtStored - cpuAtTrigger) / burst : 0;
        state.counters["busiest_thread_cores_readout"] = busiest;
        state.counters["rss_start_MB"] = double(rssStart) / 1024.0;
        state.counters["rss_max_MB"] = double(rssMax) / 1024.0;
        state.counters["rss_end_MB"] = double(rssEnd) / 1024.0;
        state.counters["rss_settled_MB"] = double(rssSettled) / 1024.0;
        state.counters["rss_at_readout_MB"] = double(rssAtReadout) / 1024.0;
        // Flat: what the recording adds from a second after its start until
        // the cards have stored their records (the start's own allocations
        // are made by then; the analysis that follows loads data).
        state.counters["rss_growth_recording_MB"] = double(rssRecording - rssSettled) / 1024.0;
        state.counters["rss_growth_late_readout_MB"] = double(lateGrowth) / 1024.0;
        state.counters["wall_s"] = wall;
    }
}

BENCHMARK(BM_Record16ChannelsLong)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
