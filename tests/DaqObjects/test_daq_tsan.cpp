// Under ThreadSanitizer, all at once: the 3 ms tick on the main thread pulls
// live blocks from one simulated card while live-data readers copy its rings
// under the read side of its guard; a second card records through its card
// thread into a data file and hands its end to the main thread; a third
// recording is aborted while its thread sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "DaqObjects/ControllerTimer.h"
#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "DaqRig.h"
#include "DaqTestApp.h"
#include "Objects/StoreUnit.h"

using namespace kv;
using kvtest::SimRig;

namespace {

struct Host : TControllerHost, TAcqStatusDisplay {
    TCommonDaq* Daq = nullptr;
    TCommonDaq* CurrentDaq() override { return Daq; }
    bool DrawCurrentFrame() override
    {
        // What a graph does at paint time: read the newest samples.
        long sum = 0;
        for (TChannelData* ch : Daq->DataSet->UsedChannels)
            for (int k = 0; k > -50; --k) sum += ch->GetRawWord(ch->RingIndex(k));
        drawn += sum != 0;
        return true;
    }
    void PrepareMathItems() override {}
    void StopRemoteAcquisition() override {}
    void SetStatusColor(uint32_t) override { ++colours; }
    void RepaintStatus() override {}
    void SetRefreshText(const std::string& t) override { text = t; }
    int colours = 0;
    long drawn = 0;
    std::string text;
};

TEST(DaqTsan, TickCardThreadAndGuardTogether)
{
    kvtest::EnsureApp();
    kvtest::ReportCollector sink;
    TStoreEngine store;
    TStoreEngine* storePtr = &store;
    int32_t liveBlock = 500;
    const std::string path = kvtest::TempPath("kv_daq_tsan") + ".KVd";

    SimRig live({0, 1, 2});
    SimRig rec({0, 5});
    SimRig aborted({2});
    // The live data set is the current one.
    TScopeData* current = &live.data;
    BindDataGlobals({&current, nullptr, nullptr, {}});
    BindDaqGlobals({&storePtr, nullptr, &liveBlock});

    Host host;
    host.Daq = &live.daq;
    live.data.SampleRate = 10000;
    TControllerThread tick(&host, &host);
    tick.StartTest();
    ASSERT_TRUE(tick.Enabled());

    // Live-data readers: copy the newest samples under the read side.
    std::atomic<bool> stop{false};
    std::atomic<long> copies{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            std::vector<int16_t> buf(200);
            while (!stop.load()) {
                {
                    const TReadGuard guard(live.daq.RWSync);
                    for (TChannelData* ch : live.data.UsedChannels) {
                        const int32_t n = std::min(ch->ValidCount.load(), int32_t(buf.size()));
                        for (int32_t k = 0; k < n; ++k) buf[size_t(k)] = ch->GetRawWord(ch->RingIndex(-k));
                    }
                }
                ++copies;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });

    // The recording, written into a file.
    rec.data.Mode = dmRecording;
    rec.data.BlockSize = 400;
    rec.data.SampleRate = 20000;
    store.FileName = path;
    store.DataSet = &rec.data;
    store.StartStoring();
    rec.daq.Initiate();

    // A recording told to end while its card sleeps.
    aborted.data.Mode = dmRecording;
    aborted.data.BlockSize = 400;
    aborted.data.SampleRate = 10000;
    aborted.daq.Initiate();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return aborted.Card()->GetCardState() >= csWaitTrigger; }, 5000));
    aborted.daq.Clear();
    EXPECT_FALSE(aborted.Card()->Thread);

    ASSERT_TRUE(kvtest::PumpUntil([&] { return rec.daq.RunningCards.load() == 0; }, 20000));
    const auto t0 = std::chrono::steady_clock::now();
    kvtest::PumpUntil([&] { return kvtest::MsSince(t0) > 400 && live.daq.BlocksMade >= 5; }, 20000);
    rec.daq.Clear();
    store.StopStoring();
    tick.StopTest();
    stop = true;
    for (auto& t : readers) t.join();

    EXPECT_GE(live.daq.BlocksMade, 5);
    EXPECT_GT(copies.load(), 10);
    EXPECT_GT(host.colours, 0);
    EXPECT_FALSE(host.text.empty());
    EXPECT_EQ(rec.Card()->Progress.load(), 100);
    EXPECT_TRUE(sink.Messages().empty());
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace
