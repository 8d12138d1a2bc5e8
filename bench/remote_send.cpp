// Download of a 200 MB data file over loopback with the remote command SEND
// (FILE, then SEND until EOFR), against a plain loopback server that answers
// the same request frames with the same reply frames read from the same
// file, timed alternately in the same run. The counter is the download's
// throughput as a ratio to the plain one (goal: at least 0.8).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/remote/QuietScopeHost.h"
#include "app/remote/ScopeServerProto.h"
#include "platform/Thread.h"
#include "recall/FileNameData.h"
#include "BenchSockets.h"

using namespace kv;
using namespace kv::remote;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kFileBytes = 200ll << 20;

using BenchHost = kvtest::QuietScopeHost;

std::string Frame(const char* code, const std::string& data = {}) { return Frame(std::string(code), data, 4); }

// One request, one reply: the reply code, and the data in data.
std::string Ask(int fd, const std::string& request, std::string& data)
{
    std::string head;
    if (!SendAll(fd, request) || !RecvExactly(fd, head, 9)) throw std::runtime_error("connection closed");
    int32_t n = 0;
    std::memcpy(&n, head.data() + 5, 4);
    if (n < 0 || !RecvExactly(fd, data, size_t(n) + 1)) throw std::runtime_error("connection closed");
    data.pop_back();
    return head.substr(1, 4);
}

// SEND until EOFR; the number of bytes received.
int64_t Download(int fd)
{
    const std::string send = Frame("SEND");
    std::string data;
    int64_t total = 0;
    for (;;) {
        const std::string code = Ask(fd, send, data);
        if (code == kReplyEOFR) return total;
        if (code != kReplyOK) throw std::runtime_error("SEND refused");
        total += int64_t(data.size());
    }
}

// The baseline: a plain blocking server answering each request frame with
// the next block of the file in a reply frame.
class PlainServer {
public:
    explicit PlainServer(std::string file) : File(std::move(file))
    {
        Listen = ListenLoopback(Port);
        Worker = std::thread([this] { serve(); });
    }
    ~PlainServer()
    {
        ::shutdown(Listen, SHUT_RDWR);
        ::close(Listen);
        Worker.join();
    }
    int Port = 0;

private:
    void serve()
    {
        for (;;) {
            const int c = ::accept(Listen, nullptr, nullptr);
            if (c < 0) return;
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int f = ::open(File.c_str(), O_RDONLY);
            std::vector<char> block(kTransferBlockSize);
            std::string req;
            try {
                for (;;) {
                    if (!RecvExactly(c, req, 10)) break;
                    const ssize_t n = ::read(f, block.data(), block.size());
                    char head[9] = {'\x02'};
                    std::memcpy(head + 1, n > 0 ? kReplyOK.data() : kReplyEOFR.data(), 4);
                    const int32_t len = int32_t(std::max<ssize_t>(n, 0));
                    std::memcpy(head + 5, &len, 4);
                    const char etx = '\x03';
                    iovec iov[3] = {{head, 9}, {block.data(), size_t(len)}, {const_cast<char*>(&etx), 1}};
                    const ssize_t want = 10 + len;
                    if (::writev(c, iov, 3) != want) break;
                }
            } catch (const std::exception&) {
            }
            ::close(f);
            ::close(c);
        }
    }
    std::string File;
    int Listen = -1;
    std::thread Worker;
};

struct Fixture {
    Fixture()
    {
        Dir = fs::temp_directory_path() / ("kv_bench_send_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        File = (Dir / "big.KVd").string();
        std::ofstream f(File, std::ios::binary);
        std::mt19937_64 rng(7);
        std::vector<uint64_t> chunk(1 << 17);
        for (int64_t done = 0; done < kFileBytes; done += int64_t(chunk.size() * 8)) {
            for (auto& x : chunk) x = rng();
            f.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 8));
        }
        Host.Folder = Dir.string() + "/";
        Server.SetPort(0);
        Server.OnGetProtocol = [this](TTcpIpServer*, std::unique_ptr<TProtocol>& p) {
            p = std::make_unique<TScopeServerProto>(Remote);
        };
        Server.SetActive(true);
    }
    ~Fixture()
    {
        Server.SetActive(false);
        fs::remove_all(Dir);
    }
    fs::path Dir;
    std::string File;
    BenchHost Host;
    TFileNameData Naming;
    TRemoteControl Remote{Host, Naming, "bench"};
    TTcpIpServer Server;
};

// Runs f on a client thread while the main thread serves Synchronize.
template <class F> void OnClient(F&& f)
{
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread t([&] {
        try {
            f();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    while (!done) {
        CheckSynchronize();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    t.join();
    if (error) std::rethrow_exception(error);
}

void BM_RemoteSendDownload(benchmark::State& state)
{
    Fixture fx;
    PlainServer plain(fx.File);
    double ours = 0.0, base = 0.0;
    int64_t bytes = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // FILE asks the main thread for the data folder; SEND does not, so the
        // timed download runs here while nothing else does.
        int ofd = -1;
        OnClient([&] {
            ofd = Connect(fx.Server.BoundPort());
            std::string data;
            if (Ask(ofd, Frame("MEAS"), data) != kReplyOK || Ask(ofd, Frame("FILE", fx.File), data) != kReplyOK)
                throw std::runtime_error("FILE refused");
        });
        auto t0 = clock::now();
        bytes = Download(ofd);
        const double t = std::chrono::duration<double>(clock::now() - t0).count();
        ::close(ofd);
        const int fd = Connect(plain.Port);
        t0 = clock::now();
        const int64_t plainBytes = Download(fd);
        const double tb = std::chrono::duration<double>(clock::now() - t0).count();
        ::close(fd);
        if (bytes != kFileBytes || plainBytes != kFileBytes) state.SkipWithError("short download");
        ours += t;
        base += tb;
        state.SetIterationTime(t);
    }
    state.counters["ratio_to_plain_socket"] = ours > 0 ? base / ours : 0.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileBytes);
}

} // namespace

BENCHMARK(BM_RemoteSendDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
