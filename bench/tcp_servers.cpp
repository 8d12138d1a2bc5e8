// The two TCP servers over loopback, against a plain socket moving the same
// bytes in the same run (ratio = plain time / server time):
// - live data: "RD" then "SD" fetching 100000 samples of 8 channels
//   (1.6 MB) per round, against the plain socket (ratio) and against a
//   plain program of the same shape: "RD", then "SD", then the reply copied
//   from the eight rings (shape_ratio = shape time / server time, goal at
//   least 0.9; also printed as shape_ratio= on a line of its own);
// - the "SD" reply alone, built in memory, against a memcpy of the same
//   samples (goal: at least 0.5);
// - remote control: a 60000-byte request echoed by the command thread
//   (goal: at least 0.2; the server reads 1000 bytes at a time).
// The servers read only what a request takes and cut every wait into
// slices; this shows what that costs.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "app/remote/EchoProtocol.h"
#include "app/remote/TcpIpUnit.h"
#include "BenchFigures.h"
#include "BenchSockets.h"

using namespace kv;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The baseline: a thread that answers every one-byte request with a
// prepared reply of the same size as the server's.
struct PlainServer : OneClientServer {
    PlainServer(size_t replyBytes, size_t requestBytes)
        : OneClientServer([reply = std::string(replyBytes, 'p'), requestBytes](int c) {
              std::string in;
              while (RecvExactly(c, in, requestBytes) && SendAll(c, reply)) {}
          })
    {
    }
};

// The same shape without the server: a thread that answers the request
// "RD" with its six zero bytes and "SD" with the frame of every sample,
// copied block by block and channel by channel from the rings into a buffer
// kept from one request to the next, on a plain blocking socket.
struct ShapeServer : OneClientServer {
    ShapeServer(std::vector<const int16_t*> rings, int32_t samples, int32_t block)
        : OneClientServer([rings = std::move(rings), samples, block](int c) {
              const std::string rd = Frame("RD", std::string(6, '\0'), 2);
              const int32_t u = int32_t(rings.size()), k = samples / block;
              const size_t run = size_t(block) * 2, data = 8 + size_t(k) * size_t(u) * run;
              std::string request, reply(7 + data + 1, '\0');
              const int32_t n = int32_t(data);
              std::memcpy(reply.data(), "\x02SD", 3);
              std::memcpy(reply.data() + 3, &n, 4);
              std::memcpy(reply.data() + 7, &u, 4);
              std::memcpy(reply.data() + 11, &k, 4);
              reply.back() = '\x03';
              while (RecvFrame(c, request, 7) && SendAll(c, rd) && RecvFrame(c, request, 7)) {
                  char* at = reply.data() + 15;
                  for (int32_t b = 0; b < k; ++b)
                      for (const int16_t* ring : rings) {
                          std::memcpy(at, ring + size_t(b) * size_t(block), run);
                          at += run;
                      }
                  if (!SendAll(c, reply)) break;
              }
          })
    {
    }
};

class Host : public TLiveDataHost {
public:
    explicit Host(TGData& d) : data(d) {}
    std::string VersionText() override { return "bench"; }
    bool TickRunning() override { return true; }
    TCommonDaq* Driver() override { return nullptr; }
    TGData* DataSet() override { return &data; }
    void FullControl(bool) override {}
    TGData& data;
};

// Eight channels of the simulated card, each ring holding kSamples samples,
// and the live-data link over them.
struct Samples {
    static constexpr int32_t kSamples = 100000, kBlock = 1000;
    TBufferManager pool{kSamples * 2 + 2000, 5000, 5000};
    TScopeData data;
    TScopeData* current = &data;
    TScopeTestDaq daq;
    Host host{data};
    TLiveData live{&host};

    Samples()
    {
        BindDataGlobals({&current, nullptr, nullptr, {}});
        data.Pool = &pool;
        daq.DataSet = &data;
        daq.GetDeviceType();
        data.Channels.ReserveBuffers(pool);
        for (TChannelData* ch : data.Channels) ch->Used = 1;
        data.UpdateUsedChannels(false);
        data.BlockSize = kBlock;
        std::vector<int16_t> v(kSamples, 321);
        for (TChannelData* ch : data.UsedChannels) ch->PutSamples(v.data(), kSamples);
    }
    ~Samples()
    {
        live.StopServer();
        BindDataGlobals({});
    }
};

void BM_LiveDataSamples(benchmark::State& state)
{
    Samples scene;
    TScopeData& data = scene.data;
    TLiveData& live = scene.live;
    constexpr int32_t kSamples = Samples::kSamples;
    live.SetServerPort(0);
    live.StartServer();
    const int fd = Connect(live.ListeningPort());
    const std::string rd = Frame("RD", {}, 2), sd = Frame("SD", {}, 2);
    const size_t replyBytes = 8 + size_t(kSamples) * data.UsedChannels.Count() * 2 + 8;
    PlainServer plain(replyBytes, 1);
    const int pfd = Connect(plain.port);
    std::vector<const int16_t*> rings;
    for (TChannelData* ch : data.UsedChannels)
        rings.push_back(reinterpret_cast<const int16_t*>(ch->Buffer->RawBlock));
    ShapeServer shape(rings, kSamples, Samples::kBlock);
    const int sfd = Connect(shape.port);
    std::string frame;
    // The three take turns going first.
    const auto fetch = [&](int via) {
        const int f = via == 0 ? fd : sfd;
        return SendAll(f, rd) && RecvFrame(f, frame, 7) && SendAll(f, sd) && RecvFrame(f, frame, 7) &&
               frame.size() == replyBytes;
    };
    const auto fetchPlain = [&] { return SendAll(pfd, "x") && RecvExactly(pfd, frame, replyBytes); };
    double t[3] = {0, 0, 0};
    int64_t n = 0;
    for (auto _ : state) {
        double one[3] = {0, 0, 0};
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            const int w = int((n + k) % 3);
            const auto t0 = Clock::now();
            ok = w == 2 ? fetchPlain() : fetch(w);
            one[w] = Seconds(Clock::now() - t0);
        }
        if (!ok) {
            state.SkipWithError("a fetch failed or did not bring every sample");
            break;
        }
        for (int w = 0; w < 3; ++w)
            t[w] += one[w];
        ++n;
        state.SetIterationTime(one[0]);
    }
    ::close(fd);
    ::close(sfd);
    ::close(pfd);
    if (n == 0) return;
    state.counters["server_us"] = t[0] / double(n) * 1e6;
    state.counters["shape_us"] = t[1] / double(n) * 1e6;
    state.counters["plain_us"] = t[2] / double(n) * 1e6;
    state.counters["ratio"] = t[2] / t[0];
    state.counters["shape_ratio"] = t[1] / t[0];   // goal >= 0.9
    state.counters["shape_to_plain"] = t[2] / t[1];
    kvbench::PrintFigure("shape_ratio", t[1] / t[0]);
    state.SetBytesProcessed(n * int64_t(replyBytes));
}

// The "SD" reply alone, built in memory, against a memcpy of the same
// samples out of the same rings.
void BM_LiveDataSamplesReply(benchmark::State& state)
{
    Samples scene;
    TScopeData& data = scene.data;
    TLiveData& live = scene.live;
    constexpr int32_t kSamples = Samples::kSamples;
    auto t = TThread::Create<TDispatchDataThread>(live, -1);
    const std::string sd = Frame("SD", {}, 2);
    std::vector<int16_t> copy(size_t(kSamples) * data.UsedChannels.Count());
    double build = 0, baseline = 0;
    int64_t n = 0;
    for (auto _ : state) {
        t->ReadPosition = 0;
        const auto t0 = Clock::now();
        const std::string& reply = t->Dispatch(sd);
        const auto t1 = Clock::now();
        int16_t* out = copy.data();
        for (TChannelData* ch : data.UsedChannels) {
            std::memcpy(out, ch->Buffer->RawBlock, size_t(kSamples) * 2);
            out += kSamples;
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(reply.data());
        build += Seconds(t1 - t0);
        baseline += Seconds(t2 - t1);
        ++n;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["reply_us"] = build / double(n) * 1e6;
    state.counters["memcpy_us"] = baseline / double(n) * 1e6;
    state.counters["ratio"] = baseline / build;
}

using Echo = kvtest::EchoProtocol;

void BM_RemoteControlEcho(benchmark::State& state)
{
    const std::string data(60000, 'e');
    remote::TTcpIpServer server;
    server.SetPort(0);
    server.OnGetProtocol = [](remote::TTcpIpServer*, std::unique_ptr<remote::TProtocol>& p) {
        p = std::make_unique<Echo>();
    };
    server.SetActive(true);
    const int fd = Connect(server.BoundPort());
    const std::string req = Frame("ECHO", data, 4);
    PlainServer plain(req.size(), req.size());
    const int pfd = Connect(plain.port);
    std::string frame;
    double srv = 0, baseline = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!SendAll(fd, req) || !RecvFrame(fd, frame, 9) || frame.size() != req.size()) {
            state.SkipWithError("no echo from the remote-control server");
            break;
        }
        const auto t1 = Clock::now();
        if (!SendAll(pfd, req) || !RecvExactly(pfd, frame, req.size())) {
            state.SkipWithError("no reply from the plain socket");
            break;
        }
        const auto t2 = Clock::now();
        srv += Seconds(t1 - t0);
        baseline += Seconds(t2 - t1);
        ++n;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    ::close(fd);
    ::close(pfd);
    server.SetActive(false);
    if (n == 0) return;
    state.counters["server_us"] = srv / double(n) * 1e6;
    state.counters["plain_us"] = baseline / double(n) * 1e6;
    state.counters["ratio"] = baseline / srv;
    state.SetBytesProcessed(n * int64_t(req.size()) * 2);
}

BENCHMARK(BM_LiveDataSamples)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveDataSamplesReply)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoteControlEcho)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
