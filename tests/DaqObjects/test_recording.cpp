// Recordings with the simulated card: a record written into a real data file
// through the store engine and read back with the load engine; Abort in each
// card state; the end of a card thread that fails or that hands its end to a
// main thread which is waiting for it.
#include "DaqObjects/ScopeTestDaq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "DaqRig.h"
#include "DaqTestApp.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"

using namespace kv;
using kvtest::MsSince;
using kvtest::SimRig;
using Clock = std::chrono::steady_clock;

namespace {

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::EnsureApp();
        storePtr = &store;
        BindDaqGlobals({&storePtr, nullptr, nullptr});
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        path = kvtest::TempPath("kv_daq_rec_" + name) + ".KVd";
    }
    void TearDown() override
    {
        // A card thread that missed its abort may still be writing: it ends
        // before the file is closed. The file is closed while its data set
        // still exists.
        if (rig_ && rig_->Card() && rig_->Card()->Thread) rig_->Card()->Thread->TerminateAndWait();
        if (store.IsStoring()) store.StopStoring();
        rig_.reset();
        BindDaqGlobals({});
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    // As the main window starts a recording: recording mode, 400 samples per
    // block, the file opened with its channel setup, then the driver started.
    // The times go to the card's group, or to every group with allGroups.
    void StartRecording(SimRig& rig, int32_t rate, float preMs, float postMs, bool withFile = true,
                        bool allGroups = true)
    {
        rig.data.Mode = dmRecording;
        rig.data.BlockSize = 400;
        rig.data.SampleRate = rate;
        for (int32_t g = 0; g < rig.data.Groups.Count(); ++g) {
            auto* sg = static_cast<TScopeChannelGroup*>(rig.data.Groups[g]);
            if (!allGroups && sg != rig.Group()) continue;
            sg->SetPreTrigTime(preMs);
            sg->SetPostTrigTime(postMs);
        }
        if (withFile) {
            store.FileName = path;
            store.DataSet = &rig.data;
            store.StartStoring();
            rig.data.WriteSetup(*store.GetStoreStream("CHSETUP"));
            store.FlushStore();
        }
        rig.daq.Initiate();
    }
    SimRig& MakeRig(std::initializer_list<int> used)
    {
        rig_ = std::make_unique<SimRig>(used);
        return *rig_;
    }

    TStoreEngine store;
    TStoreEngine* storePtr = nullptr;
    std::string path;
    std::unique_ptr<SimRig> rig_;
};

// 10 kHz, 100 ms before and 200 ms after the trigger: 3000 samples with the
// step of +-1000 counts at sample 1000, stored as 7 whole blocks of 400.
TEST_F(RecordingTest, RecordIsStoredAndReadsBackWithTheStepAtThePreTriggerSample)
{
    SimRig& rig = MakeRig({0, 3});
    StartRecording(rig, 10000, 100.0f, 200.0f);
    EXPECT_EQ(rig.Card()->PreSamples, 1000);
    EXPECT_EQ(rig.Card()->TotalSamples, 3000);
    EXPECT_EQ(rig.daq.RunningCards.load(), 1);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.daq.RunningCards.load() == 0; }, 10000));
    EXPECT_EQ(rig.daq.GetState(), csDone);
    EXPECT_EQ(rig.Card()->Progress.load(), 100);
    EXPECT_NE(rig.daq.TriggerStamp.load(), 0);
    // Exactly the record's samples, not a whole pass of 16 blocks.
    for (TChannelData* ch : rig.data.UsedChannels) EXPECT_EQ(ch->SampleCounter.load(), 3000);
    rig.daq.Clear();
    EXPECT_FALSE(rig.Card()->Thread);
    const int64_t rawBytes = store.Container->GetStream("DB0")->GetSize();
    store.StopStoring();
    EXPECT_EQ(rawBytes, 7 * 2 * 400 * 2);

    // Read back into a second data set, as the analysis does.
    TBufferManager pool2(800000, 5000, 5000);
    TScopeData ana;
    ana.Pool = &pool2;
    TScopeData* current = &ana;
    BindDataGlobals({&current, nullptr, nullptr, {}});
    TLoadEngine2 load;
    load.FileName = path;
    load.OpenDataFile();
    EXPECT_EQ(load.GetFileTag(), "Kestrovan_002");
    TVirtualStream64* setup = load.GetDataStream("CHSETUP");
    ASSERT_NE(setup, nullptr);
    setup->SetPosition(0);
    ana.ReadSetup(*setup, false);
    ASSERT_EQ(ana.Groups.Count(), 1);
    ASSERT_EQ(ana.UsedChannels.Count(), 2);
    auto* g = static_cast<TScopeChannelGroup*>(ana.Groups[0]);
    EXPECT_EQ(g->GetSampleRate(), 10000);
    load.LoadInfoBlocks(g);
    EXPECT_EQ(ana.UsedChannels[0]->InfoCount.load(), 7);
    load.LoadViewBlocks(g, -100.0, 200.0);
    EXPECT_FLOAT_EQ(g->LoadedDataStart, -100.0f);

    for (int k = 0; k < 2; ++k) {
        TChannelData* ch = ana.UsedChannels[k];
        const std::vector<float>& sig = rig.daq.Signals[size_t(k)];
        const double amp = rig.daq.BaseAmplitude[size_t(k)];   // one pass: no ramp yet
        const auto signal = [&](int j) { return int(std::trunc(amp * double(sig[size_t(j)]) / 10.0)); };
        int badBefore = 0, badAfter = 0;
        for (int j = 0; j < 2800; ++j) {
            const int shift = ch->GetRawWord(j) - signal(j);
            if (j < 1000 && (shift < -1050 || shift > -951)) ++badBefore;
            if (j >= 1000 && (shift < 950 || shift > 1049)) ++badAfter;
        }
        EXPECT_EQ(badBefore, 0) << k;
        EXPECT_EQ(badAfter, 0) << k;
        const int at999 = ch->GetRawWord(999) - signal(999);
        const int at1000 = ch->GetRawWord(1000) - signal(1000);
        EXPECT_GT(at1000 - at999, 1900) << k;
    }
    load.CloseDataFile();
    BindDataGlobals({&rig.current, nullptr, nullptr, {}});
}

// A record of several passes: every pass is stored, the last one short.
TEST_F(RecordingTest, LongRecordIsWrittenInPassesOfSixteenBlocks)
{
    SimRig& rig = MakeRig({1});
    StartRecording(rig, 100000, 10.0f, 200.0f);   // 21000 samples: 3 passes of 6400 and one of 1800
    ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.daq.RunningCards.load() == 0; }, 10000));
    EXPECT_EQ(rig.data.UsedChannels[0]->SampleCounter.load(), 21000);
    rig.daq.Clear();
    EXPECT_EQ(store.Container->GetStream("DB0")->GetSize(), int64_t(21000 / 400) * 400 * 2);
    EXPECT_EQ(store.Container->GetStream("IB0")->GetSize(), int64_t(21000 / 400) * 16);
}

// A failure on the card thread ends the recording: it is reported, the card
// is done and the count of running card threads reaches 0.
TEST_F(RecordingTest, CardThreadFailureEndsTheRecordingAndIsReported)
{
    kvtest::ReportCollector sink;
    BindDaqGlobals({});   // no store engine: the thread cannot store
    SimRig& rig = MakeRig({0});
    StartRecording(rig, 10000, 10.0f, 10.0f, false);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.daq.RunningCards.load() == 0; }, 5000));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return !sink.Messages().empty(); }, 2000));
    EXPECT_EQ(sink.Messages()[0], "No store engine for the recording in module \"TestThread.Execute\"");
    EXPECT_EQ(rig.daq.GetState(), csDone);
    rig.daq.Clear();
    EXPECT_FALSE(rig.Card()->Thread);
}

// The main thread is busy (no event loop) when the card thread hands its end
// over, and then waits for the thread in Clear: the wait runs the hand-over.
TEST_F(RecordingTest, ClearWhileTheThreadHandsItsEndToTheMainThread)
{
    SimRig& rig = MakeRig({0});
    StartRecording(rig, 10000, 10.0f, 10.0f);
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (rig.Card()->GetCardState() != csDone && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rig.Card()->GetCardState(), csDone);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // now waiting in Synchronize
    EXPECT_EQ(rig.daq.RunningCards.load(), 1);
    const auto t0 = Clock::now();
    rig.daq.Clear();
    EXPECT_LT(MsSince(t0), 1000.0);
    EXPECT_EQ(rig.daq.RunningCards.load(), 0);
    EXPECT_FALSE(rig.Card()->Thread);
}

// Abort (the driver's Clear) in every card state cuts that state short and
// leaves no thread. What shows it does not depend on how fast a loaded
// machine runs the abort (that is measured in bench_abort_card): the waits
// outlast the driver's own limit for the thread's end, so a thread that
// slept through the abort is still there when Clear gives up; one that went
// on leaves the card in a later state (or its record finished).
class AbortTest : public RecordingTest, public ::testing::WithParamInterface<int> {};

TEST_P(AbortTest, AbortInStateReturnsPromptlyAndLeavesNoThread)
{
    const int state = GetParam();
    const int threadsBefore = kvtest::ThreadCount();
    SimRig& rig = MakeRig({0});
    // A second group with a longer pre-trigger time keeps the card in state
    // 0 for a while (it waits for the longest pre-trigger time).
    rig.daq.CreateGroup(1);
    rig.SetUsed({0});
    std::unique_lock<std::recursive_mutex> held(rig.daq.CardLock, std::defer_lock);
    // Each state made to last twice the driver's wait for its thread, and
    // reached quickly; the wait for the trigger is the card's own 800 ms.
    const float lasts = 2.0f * TScopeTestDaq::StopWaitMs;
    switch (state) {
    case csPreparing:
        rig.SetUsed({0, 8});
        static_cast<TScopeChannelGroup*>(rig.data.Groups[1])->SetPreTrigTime(lasts + 100.0f);
        StartRecording(rig, 10000, 100.0f, 100.0f, true, false);
        break;
    case csPreTrigger: StartRecording(rig, 10000, lasts, 100.0f); break;
    case csWaitTrigger: StartRecording(rig, 10000, 10.0f, 100.0f); break;
    case csPostTrigger: StartRecording(rig, 10000, 10.0f, lasts); break;
    case csWaitRead:
        held.lock();   // another card is reading: state 4 lasts
        StartRecording(rig, 10000, 10.0f, 10.0f);
        break;
    case csReading:
        // 24.8 million samples in 3875 passes, each stored and flushed to
        // disk: seconds of writing on a quiet machine, and the card thread
        // slows with the machine, so the abort finds the record in progress.
        StartRecording(rig, 80000000, 10.0f, 300.0f);
        break;
    default: StartRecording(rig, 10000, 10.0f, 10.0f); break;   // done: handing its end over
    }
    const int want = state;
    ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.Card()->GetCardState() == want; }, 10000))
        << "state " << rig.Card()->GetCardState();
    if (state == csReading) {
        ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.data.UsedChannels[0]->SampleCounter.load() > 0; }, 10000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(state == csDone ? 50 : 5));
    // The state the abort finds (a main thread held up past the end of the
    // trigger wait finds the next one).
    const int found = rig.Card()->GetCardState();
    const auto t0 = Clock::now();
    rig.daq.Clear();
    RecordProperty("abort_ms", std::to_string(MsSince(t0)));
    if (held.owns_lock()) held.unlock();
    EXPECT_FALSE(rig.Card()->Thread) << "aborted in state " << found;
    EXPECT_EQ(rig.daq.RunningCards.load(), 0);
    EXPECT_EQ(rig.Card()->GetCardState(), found) << "aborted in state " << found;
    if (state == csReading) {
        EXPECT_LT(rig.Card()->Progress.load(), 100);
    }
    // The thread was joined; its task entry may take a moment to go.
    EXPECT_TRUE(kvtest::PumpUntil([&] { return kvtest::ThreadCount() == threadsBefore; }, 10000))
        << kvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

INSTANTIATE_TEST_SUITE_P(EveryCardState, AbortTest, ::testing::Values(0, 1, 2, 3, 4, 5, 6));

} // namespace
