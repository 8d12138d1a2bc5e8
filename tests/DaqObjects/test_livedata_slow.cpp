// Five clients poll "SD" while the simulated card writes 100 large blocks
// (ten seconds) of eight channels on the tick, one channel after the other:
// every block a client receives equals what the ring holds at its place
// afterwards (nothing partial), and none is missing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqRig.h"
#include "DaqTestApp.h"
#include "LiveDataRig.h"
#include "support/RawTcpClient.h"

using namespace kv;
using kvtest::MsSince;
using kvtest::RawClient;

namespace {

uint64_t Hash(const int16_t* v, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ uint16_t(v[i])) * 1099511628211ull;
    return h;
}

struct Received {
    int32_t at, channel;
    uint64_t hash;
};

// One client: "RD" to start at the ring's start, then "SD" as fast as the
// server answers; it keeps the ring place and a hash of every block.
class Poller {
public:
    Poller(int port, int32_t blockSize, int32_t ring) : c(port), b(blockSize), r(ring) {}

    // One request; the blocks it brought, or -1 on a failure.
    int Poll()
    {
        if (!c.SendAll(RawClient::LiveFrame("SD"))) return -1;
        const auto f = c.ReadFrame(7, 10000);
        if (!f || f->substr(1, 2) != "SD" || f->size() < 16) return -1;
        int32_t u = 0, k = 0;
        std::memcpy(&u, f->data() + 7, 4);
        std::memcpy(&k, f->data() + 11, 4);
        if (f->size() != 16 + size_t(u) * size_t(k) * size_t(b) * 2) return -1;
        const auto* s = reinterpret_cast<const int16_t*>(f->data() + 15);
        // A reply holds as many blocks as are ready (several after a stall
        // of the card or of this client), each at its own ring place.
        for (int32_t blk = 0; blk < k; ++blk)
            for (int32_t ch = 0; ch < u; ++ch) {
                got.push_back({int32_t((int64_t(pos) + int64_t(blk) * b) % r), ch, Hash(s, size_t(b))});
                s += b;
            }
        pos = (pos + k * b) % r;
        blocks += k;
        return k;
    }
    bool Start()
    {
        return c.SendAll(RawClient::LiveFrame("RD")) && c.ReadFrame(7, 10000).has_value();
    }

    RawClient c;
    int32_t b, r;
    int32_t pos = 0;
    int64_t blocks = 0;
    std::vector<Received> got;
};

TEST(LiveDataSlow, FiveClientsPollSamplesWhileTheCardWritesEightChannels)
{
    kvtest::EnsureApp();
    constexpr int32_t kBlock = 10000;
    // One block every 100 ms, at most ten per tick after a stall: the rings
    // hold the 100 blocks and what a last tick adds without wrapping, so
    // they can be compared afterwards.
    constexpr int32_t kBlocks = 100;
    constexpr int32_t kRing = 1200000;
    kvtest::SimRig rig({0, 1, 2, 3, 4, 5, 6, 7}, kRing * 2);
    ASSERT_EQ(rig.data.UsedChannels.Count(), 8);
    ASSERT_EQ(rig.data.UsedChannels[7]->RingLength, kRing);
    rig.data.Mode = dmLive;
    rig.data.BlockSize = kBlock;
    rig.data.SampleRate = 100000;
    rig.daq.SetCount(kBlock);
    rig.daq.Initiate();
    kvtest::LiveHost host(&rig);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.SetMaxConnections(10);
    live.StartServer();

    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<Poller>> pollers;
    for (int i = 0; i < 5; ++i) pollers.push_back(std::make_unique<Poller>(live.ListeningPort(), kBlock, kRing));
    std::vector<std::thread> clients;
    for (auto& p : pollers)
        clients.emplace_back([&, q = p.get()] {
            if (!q->Start()) ++failures;
            while (writing.load())
                if (q->Poll() < 0) {
                    ++failures;
                    return;
                }
            // What was written last is fetched too.
            while (q->Poll() > 0) {}
        });

    // The tick on the main thread, until the card has made its blocks (the
    // count, not the time, bounds what the rings must hold; the time limit
    // only keeps a broken card from hanging the test).
    const auto t0 = std::chrono::steady_clock::now();
    while (rig.daq.BlocksMade < kBlocks && MsSince(t0) < 120000.0) {
        rig.daq.GetMonitorData();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    writing = false;
    for (auto& t : clients) t.join();
    live.StopServer();

    EXPECT_EQ(failures.load(), 0);
    const int32_t made = rig.daq.BlocksMade;
    ASSERT_GE(made, kBlocks);
    ASSERT_LE(int64_t(made) * kBlock, kRing);
    std::vector<int16_t> ring(kBlock);
    for (size_t i = 0; i < pollers.size(); ++i) {
        const Poller& p = *pollers[i];
        EXPECT_EQ(p.blocks, made) << "client " << i;
        int bad = 0;
        for (const Received& r : p.got) {
            TChannelData* ch = rig.data.UsedChannels[r.channel];
            for (int32_t j = 0; j < kBlock; ++j) ring[size_t(j)] = ch->GetRawWord((r.at + j) % kRing);
            if (Hash(ring.data(), ring.size()) != r.hash) ++bad;
        }
        EXPECT_EQ(bad, 0) << "client " << i << ": " << bad << " of " << p.got.size() << " blocks differ";
    }
}

} // namespace
