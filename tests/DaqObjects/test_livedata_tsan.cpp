// Clients fetch samples over TCP while the driver's side writes the rings
// under the write side of its guard (run under the thread sanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqRig.h"
#include "DaqTestApp.h"
#include "LiveDataRig.h"

using namespace kv;

namespace {

TEST(LiveDataTsan, ClientsReadWhileTheDriverWrites)
{
    kvtest::EnsureApp();
    kvtest::SimRig rig({0, 1});
    rig.data.BlockSize = 100;
    for (TChannelData* ch : rig.data.Channels) {
        ch->SetRingLength(5000);
        ch->Clear();
    }
    kvtest::LiveHost host(&rig);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.StartServer();
    const int port = live.ListeningPort();

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        std::vector<int16_t> block(100);
        int n = 0;
        while (!stop) {
            for (auto& v : block) v = int16_t(n++ % 3000);
            {
                const TWriteGuard guard(rig.daq.RWSync);
                for (TChannelData* ch : rig.data.UsedChannels) ch->PutSamples(block.data(), 100);
            }
            ++written;
            std::this_thread::yield();
        }
    });
    // The clients start once there is something to fetch: on a loaded
    // machine they could otherwise all be done before the writer ran.
    for (int i = 0; i < 10000 && written.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(written.load(), 0);
    std::atomic<int> blocks{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c)
        clients.emplace_back([&] {
            TBlockingClient s;
            s.Host = "127.0.0.1";
            s.Port = port;
            s.Open();
            TDataParser p;
            for (int i = 0; i < 30; ++i) {
                s.Write(EncodePacket("SD", {}));
                if (!ReadFrame(s, p, 65536, 10000)) break;
                const std::string d = TDataParser::GetData(p.Frame());
                int32_t k = 0;
                if (d.size() >= 8) std::memcpy(&k, d.data() + 4, 4);
                blocks += k;
            }
            s.Close();
        });
    for (auto& t : clients) t.join();
    stop = true;
    writer.join();
    live.StopServer();
    EXPECT_GT(blocks.load(), 0);
}

// The server probe started and stopped again and again, each time at
// another moment of its work (connecting, waiting for the answer, writing
// the list on the main thread).
TEST(LiveDataTsan, ProbeStartedAndStoppedTwentyTimes)
{
    kvtest::EnsureApp();
    kvtest::SimRig rig;
    kvtest::LiveHost host(&rig);
    TLiveData live(&host);
    live.SetServerPort(0);
    live.StartServer();
    live.SetClientPort(live.ListeningPort());
    kvtest::ListView view;
    view.captions = {"127.0.0.1", "localhost", "127.0.0.1"};
    for (int round = 0; round < 20; ++round) {
        view.cells.clear();
        live.StartServerTest(view);
        kvtest::PumpUntil([] { return false; }, (round % 5) * 8);
        const auto t0 = std::chrono::steady_clock::now();
        live.StopServerTest();
        EXPECT_LT(kvtest::MsSince(t0), 1000.0) << "round " << round;
    }
    // Left to run, the probe finishes its work.
    view.cells.clear();
    live.StartServerTest(view);
    EXPECT_TRUE(kvtest::PumpUntil([&] { return view.cells[{0, 1}] == "OK" && view.cells[{2, 1}] == "OK"; }, 10000));
    live.StopServerTest();
}

} // namespace
