// The older-card driver under the thread checker: the card thread fills the
// transfer ring while the tick hands blocks over and a live-data reader
// copies samples; a trigger change restarts the thread; a recording writes
// the rings and the file while the main thread watches the card states.
#include "DaqObjects/SpectrumScopeDaq.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "DaqTestApp.h"
#include "Objects/StoreUnit.h"
#include "SpectrumRig.h"

using namespace kv;
using kvtest::MiBoard;
using kvtest::SpcRig;

namespace {

TEST(SpectrumThreads, LiveHandOverWithAReaderAndARestart)
{
    kvtest::EnsureApp();
    SpcRig rig({MiBoard(0x4520), MiBoard(0x4520)});
    rig.SetUsed({0, 1, 8});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 500;
    rig.data.SampleRate = 100000;
    std::atomic<int> newData{0};
    rig.data.OnNewData = [&] { newData.fetch_add(1); };
    rig.daq->Initiate();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sum{0};
    std::thread reader([&] {
        while (!stop.load()) {
            int64_t s = 0;
            {
                const TReadGuard guard(rig.daq->RWSync);
                const TChannelData* ch = rig.data.Channels[0];
                for (int32_t i = 0; i < 100; ++i) s += ch->GetRawWord(i);
            }
            sum.fetch_add(s);
            (void)rig.daq->GetState();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        rig.daq->GetMonitorData();
        return newData.load() >= 3;
    }, 10000));
    rig.daq->SetTrigLevels();   // ends the thread, reprograms, starts a new one
    const int before = newData.load();
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        rig.daq->GetMonitorData();
        return newData.load() >= before + 3;
    }, 10000));
    stop.store(true);
    reader.join();
    rig.daq->Clear();
    EXPECT_FALSE(rig.daq->Thread);
}

TEST(SpectrumThreads, RecordingWhileTheMainThreadWatches)
{
    kvtest::EnsureApp();
    SpcRig rig({MiBoard(0x3122), MiBoard(0x3122)});
    rig.SetUsed({0, 9});
    TStoreEngine store;
    rig.storePtr = &store;
    const std::string path = kvtest::TempPath("kv_spc_tsan") + ".KVd";
    rig.data.Mode = dmRecording;
    rig.data.BlockSize = 400;
    rig.data.SampleRate = 10000;
    for (int32_t g = 0; g < rig.data.Groups.Count(); ++g) {
        auto* sg = static_cast<TScopeChannelGroup*>(rig.data.Groups[g]);
        sg->SetPreTrigTime(20.0f);
        sg->SetPostTrigTime(200.0f);
    }
    store.FileName = path;
    store.DataSet = &rig.data;
    store.StartStoring();
    rig.daq->Initiate();
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        (void)rig.daq->GetState();
        (void)rig.Card(0)->Progress.load();
        return rig.daq->Thread && rig.daq->Thread->Finished();
    }, 10000));
    EXPECT_EQ(rig.daq->GetState(), csDone);
    rig.daq->Clear();
    store.StopStoring();
    std::filesystem::remove(path);
}

} // namespace
