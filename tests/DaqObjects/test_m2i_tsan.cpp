// Under ThreadSanitizer: the M2i card thread transfers live blocks while the
// main thread's GetData hands the newest to the rings and a live-data reader
// copies samples under the read side of the driver's guard; then a recording
// through the card thread into a data file, and an Abort while the thread
// waits for the trigger.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "DaqObjects/SpectrumM2iScopeDaq.h"
#include "DaqTestApp.h"
#include "Objects/StoreUnit.h"
#include "test_m2i_rig.h"

using namespace kv;
using kvtest::M2iRig;

namespace {

TEST(M2iThreads, LiveTransferRecordingAndAbort)
{
    kvtest::EnsureApp();
    TStoreEngine store;
    TStoreEngine* storePtr = &store;
    const std::string path = kvtest::TempPath("kv_m2i_tsan") + ".KVd";
    {
        M2iRig rig;
        SimSpcmCard card;
        rig.sim.addCard(0, &card);
        rig.Make({0, 1});
        BindDaqGlobals({&storePtr, nullptr, nullptr});

        // Live view with a reader beside the tick.
        rig.StartLive(200000, 1000);
        std::atomic<bool> stop{false};
        std::atomic<long> copied{0};
        std::thread reader([&] {
            while (!stop.load()) {
                long sum = 0;
                {
                    const TReadGuard guard(rig.daq->RWSync);
                    for (TChannelData* ch : rig.data.UsedChannels)
                        for (int k = 0; k > -100; --k) sum += ch->GetRawWord(ch->RingIndex(k));
                }
                copied.fetch_add(sum != 0);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        int handed = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (handed < 20 && std::chrono::steady_clock::now() < limit) {
            rig.daq->GetMonitorData();
            handed += rig.daq->Status > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        stop.store(true);
        reader.join();
        EXPECT_GE(handed, 20);
        rig.daq->Clear();
        EXPECT_EQ(rig.daq->Thread, nullptr);

        // A recording into a file.
        rig.data.Mode = dmRecording;
        rig.data.BlockSize = 400;
        rig.data.SampleRate = 100000;
        rig.Group(0)->SetPreTrigTime(10.0f);
        rig.Group(0)->SetPostTrigTime(90.0f);
        store.FileName = path;
        store.DataSet = &rig.data;
        store.StartStoring();
        store.FlushStore();
        rig.daq->Initiate();
        ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.daq->Thread && rig.daq->Thread->Finished(); }, 10000));
        EXPECT_EQ(rig.Card(0)->Progress.load(), 100);
        EXPECT_EQ(rig.daq->GetState(), csDone);
        rig.daq->Clear();
        EXPECT_EQ(store.Container->GetStream("DB0")->GetSize(), int64_t(10000 / 400) * 400 * 2 * 2);
        store.StopStoring();

        // Abort while waiting for the trigger.
        rig.sim.setTiming(0, -1, 0, 0);
        rig.data.Mode = dmLive;
        rig.daq->Initiate();
        ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.Card(0)->GetCardState() == csWaitTrigger; }, 5000));
        rig.daq->Clear();
        EXPECT_EQ(rig.daq->Thread, nullptr);
        EXPECT_EQ(rig.sim.openHandles(), 0);
    }
    BindDaqGlobals({});
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace
