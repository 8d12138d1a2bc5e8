// The older-card driver's card thread against the stand-in library: live
// blocks handed to the rings on the tick, the start sequence of several
// boards, a triggered recording through the store engine read back from the
// file, transfer errors, and abort in each card state.
#include "DaqObjects/SpectrumScopeDaq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "DaqTestApp.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "SpectrumRig.h"

using namespace kv;
using kvtest::MiBoard;
using kvtest::MsSince;
using kvtest::SpcRig;
using Clock = std::chrono::steady_clock;

namespace {

// The last n samples of a channel's ring, oldest first.
std::vector<int16_t> Newest(const TChannelData* ch, int32_t n)
{
    std::vector<int16_t> v;
    const int32_t pos = ch->DBPos.load();
    // DBPos is where the next sample goes, so the newest one lies just before it. The index can be
    // negative, and the remainder in C++ keeps the sign, hence the second modulo: with a ring of
    // 1000, position 100 and n = 300, the first index is -200, which becomes 800. n must not
    // exceed the ring length.
    for (int32_t s = 0; s < n; ++s) v.push_back(ch->GetRawWord(((pos - n + s) % ch->RingLength + ch->RingLength) % ch->RingLength));
    return v;
}

std::vector<int16_t> Expected(int32_t bits, int32_t channel, int32_t n, int32_t pre)
{
    std::vector<int16_t> v;
    // The simulator's signal is a function of the instant relative to the trigger. With pre = 500
    // the vector starts at instant -500 and index 500 is the trigger sample.
    for (int32_t s = 0; s < n; ++s) v.push_back(int16_t(SimSpcSample(bits, channel, s - pre)));
    return v;
}

// (board, value) of the writes to register 0, from the log entry `from` on.
std::vector<std::pair<int, int>> StartWrites(const kvtest::SpcSim& sim, size_t from = 0)
{
    std::vector<std::pair<int, int>> v;
    // The log is copied once, so the loop works on a fixed list even while the card thread is
    // adding entries.
    const std::vector<SimSpcLogEntry> log = sim.Log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].Kind == 'W' && log[i].Reg == 0) v.emplace_back(log[i].Board, log[i].Value);
    return v;
}

class SpectrumThreadTest : public ::testing::Test {
protected:
    void SetUp() override { kvtest::EnsureApp(); }
};

TEST_F(SpectrumThreadTest, LiveBlocksReachTheRingsWithTheTriggerInTheMiddle)
{
    SpcRig rig({MiBoard(0x4520)});
    // Channels 0 and 2 are not an adjacent pair, so module 0 needs four slots, and module 1
    // follows with four although it has only channel 5 in use.
    rig.SetUsed({0, 2, 5});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 1000;
    rig.data.SampleRate = 100000;
    int newData = 0;
    rig.data.OnNewData = [&] { ++newData; };
    rig.sim.LogClear();
    rig.daq->Initiate();
    ASSERT_TRUE(rig.daq->Thread);
    EXPECT_EQ(rig.Card(0)->ActiveOnCard, 8);   // both modules in four slots
    EXPECT_EQ(rig.daq->Count, 1000);
    // No timer is involved: calling GetMonitorData inside the pump plays the part of the tick.
    // Status is positive once that call has found a finished block.
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        rig.daq->GetMonitorData();
        return rig.daq->Status > 0;
    }, 5000));
    EXPECT_EQ(newData, 1);
    EXPECT_EQ(rig.data.NoNewData, 0);
    // Each channel holds the block with the trigger at sample 500.
    EXPECT_EQ(Newest(rig.data.Channels[0], 1000), Expected(16, 0, 1000, 500));
    EXPECT_EQ(Newest(rig.data.Channels[2], 1000), Expected(16, 2, 1000, 500));
    EXPECT_EQ(Newest(rig.data.Channels[5], 1000), Expected(16, 5, 1000, 500));
    // Channel 1 is sampled along with its neighbours but is not in use, so nothing may be written
    // to its ring.
    EXPECT_EQ(rig.data.Channels[1]->DBPos.load(), 0);
    // More cycles come.
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        rig.daq->GetMonitorData();
        return newData >= 3;
    }, 5000));
    // Clear ends the thread and stops the board, so the log is complete before it is examined.
    rig.daq->Clear();
    EXPECT_FALSE(rig.daq->Thread);
    const auto w = StartWrites(rig.sim);
    // One card: register 0 cleared at Initiate, then only the arm command
    // every cycle, and the stop sequence at the end.
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w.front(), std::make_pair(0, 0));
    // The last two entries are the stop sequence and are left out of the loop; they are checked on
    // their own below.
    for (size_t i = 1; i + 2 < w.size(); ++i) EXPECT_EQ(w[i], std::make_pair(0, 10)) << i;
    EXPECT_EQ(w[w.size() - 2], std::make_pair(0, 20));
    EXPECT_EQ(w.back(), std::make_pair(0, 0));
}

// The card thread runs on while no tick comes: the tick that comes back
// finds more blocks due than it counts, says so, and hands over only the
// newest; the next one, with nothing more due, clears the flag.
TEST_F(SpectrumThreadTest, ATickThatFellBehindTheCardThreadFlagsTheOverrun)
{
    SpcRig rig({MiBoard(0x4520)});
    rig.SetUsed({0});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 100;
    rig.data.SampleRate = 100000;
    int newData = 0;
    rig.data.OnNewData = [&] { ++newData; };
    // A trigger after 1 ms makes the cycles short, so blocks pile up quickly while nobody fetches
    // them.
    rig.sim.SetTriggerMs(1);
    TSpectrumDaq& d = *rig.daq;
    d.Initiate();
    ASSERT_TRUE(d.Thread);
    // WrittenBlocks is advanced by the card thread, so it is read under the lock that guards it.
    auto written = [&] {
        std::lock_guard lock(d.BlockLock);
        return d.WrittenBlocks;
    };
    // Well past MaxBlocks and well before the ring of 64 slots wraps.
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        // The counter is read once for both comparisons, since it may move between two reads. The
        // upper bound of 40 leaves room for blocks that arrive before the tick below; past 64 the
        // counter would wrap and look small again.
        const int32_t w = written();
        return w > d.MaxBlocks + 2 && w < 40;
    }, 30000));
    d.GetMonitorData();
    EXPECT_EQ(d.Status, d.MaxBlocks);
    EXPECT_EQ(d.Overrun, 1);
    EXPECT_EQ(newData, 1);
    // Many blocks were due, but the ring advanced by a single block of 100 samples: the older ones
    // are skipped, not copied late.
    EXPECT_EQ(rig.data.Channels[0]->DBPos.load(), 100);
    // The thread stopped: at most the block or two of the moment are due.
    d.EndThread();
    d.GetMonitorData();
    EXPECT_EQ(d.Overrun, 0);
    EXPECT_LT(d.Status, d.MaxBlocks);
}

TEST_F(SpectrumThreadTest, TwoBoardsStartInStarHubOrderAndTheMasterIsReadLast)
{
    SimSpcBoard a = MiBoard(0x4520), b = MiBoard(0x4520);
    a.CompleteMs = 1;   // the master is done first but still read last
    b.CompleteMs = 30;
    SpcRig rig({a, b});
    rig.SetUsed({1, 8});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 500;
    rig.data.SampleRate = 100000;
    // The trigger is placed on the second card while the first stays master, so the two roles fall
    // on different boards and the full start sequence is needed.
    rig.trigger.CardIndex = 1;
    rig.sim.LogClear();
    rig.daq->Initiate();
    EXPECT_EQ(rig.daq->MasterCard, rig.Card(0));
    EXPECT_EQ(rig.daq->TriggerCard, rig.Card(1));
    EXPECT_EQ(rig.Card(0)->Role, 1);
    EXPECT_EQ(rig.Card(1)->Role, 2);
    int newData = 0;
    rig.data.OnNewData = [&] { ++newData; };
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        rig.daq->GetMonitorData();
        return newData >= 2;
    }, 5000));
    rig.daq->Clear();
    const auto w = StartWrites(rig.sim);
    // The start commands of one cycle as (board, value). The order across the boards matters as
    // much as the values, so the complete sequence is compared, and for two cycles in a row to
    // show that it repeats unchanged.
    const std::vector<std::pair<int, int>> cycle{{0, 140}, {1, 101}, {0, 111}, {0, 100},
                                                 {1, 110}, {0, 130}, {0, 10},  {1, 10}};
    ASSERT_GE(w.size(), 2 + 2 * cycle.size());
    using Writes = std::vector<std::pair<int, int>>;
    const long n = long(cycle.size());
    // The first two entries are the clearing of register 0 on both boards at Initiate, so the
    // first cycle begins at index 2.
    EXPECT_EQ(Writes(w.begin() + 2, w.begin() + 2 + n), cycle);
    EXPECT_EQ(Writes(w.begin() + 2 + n, w.begin() + 2 + 2 * n), cycle);
    // Data copies: board 1 before board 0 in every cycle.
    std::vector<int> order;
    for (const SimSpcLogEntry& e : rig.sim.Log())
        if (e.Kind == 'D') order.push_back(e.Board);
    ASSERT_GE(order.size(), 4u);
    // The copies are taken in pairs, one pair for a cycle. A last copy without its partner, from a
    // cycle cut off by Clear, is ignored.
    for (size_t i = 0; i + 1 < order.size(); i += 2) {
        EXPECT_EQ(order[i], 1) << i;
        EXPECT_EQ(order[i + 1], 0) << i;
    }
    EXPECT_EQ(Newest(rig.data.Channels[1], 500), Expected(16, 1, 500, 250));
    // Channel 8 of the driver is channel 0 of the second board, so its signal is that of board
    // channel 0. Half of the 500 samples lies before the trigger.
    EXPECT_EQ(Newest(rig.data.Channels[8], 500), Expected(16, 0, 500, 250));
}

// The hand-over on the tick, with the card thread stopped and the blocks
// put into the transfer ring by hand: slot k holds the value k. The group
// runs at the base rate divided by the parameter, so a slot holds 100 div
// that samples.
class SpectrumMonitorTest : public SpectrumThreadTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        SpectrumThreadTest::SetUp();
        rig = std::make_unique<SpcRig>(std::vector<SimSpcBoard>{MiBoard(0x4520)});
        rig->SetUsed({0});
        rig->Group(0)->SetDivider(GetParam());
        rig->data.Mode = dmLive;
        rig->data.BlockSize = 100;
        rig->data.OnNewData = [this] { ++newData; };
        rig->daq->Initiate();
        // Initiate sets up the layout and the transfer buffer. The thread has to be gone before
        // the buffer is filled by hand, or it would overwrite the slots.
        rig->daq->EndThread();
        TSpectrumCard* c = rig->Card(0);
        n = 100 / GetParam();
        // The filling below relies on these two values: with one sampled slot, n samples follow
        // each other without gaps and block k starts at sample k x n.
        ASSERT_EQ(c->RecordSamples, n);
        ASSERT_EQ(c->ActiveOnCard, 1);
        for (int32_t k = 0; k < 64; ++k)
            for (int32_t s = 0; s < n; ++s) {
                const int16_t v = int16_t(k);
                // The buffer is addressed in bytes and a sample takes two, hence the factor.
                // Copying the bytes avoids treating the byte buffer as an array of 16-bit values.
                std::memcpy(c->TransferBuffer.data() + 2 * size_t(k * n + s), &v, 2);
            }
    }
    // Plays the card thread reporting progress: written is the slot it would fill next, so the
    // newest finished block is written - 1.
    void Due(int32_t written)
    {
        std::lock_guard lock(rig->daq->BlockLock);
        rig->daq->WrittenBlocks = written;
    }
    int16_t Last() const { return Newest(rig->data.Channels[0], 1)[0]; }
    int32_t Pos() const { return rig->data.Channels[0]->DBPos.load(); }

    std::unique_ptr<SpcRig> rig;
    int newData = 0;
    int32_t n = 0;
};

TEST_P(SpectrumMonitorTest, OnlyTheNewestDueBlockIsHandedOver)
{
    TSpectrumDaq& d = *rig->daq;
    // Three blocks are finished, in slots 0 to 2. The tick counts all three but copies slot 2
    // alone, so the ring moves by n and ends with the value 2.
    Due(3);
    d.GetMonitorData();
    EXPECT_EQ(d.Status, 3);
    EXPECT_EQ(d.ReadBlock, 3);
    EXPECT_EQ(Pos(), n);
    EXPECT_EQ(Last(), 2);
    EXPECT_EQ(newData, 1);
    d.GetMonitorData();
    EXPECT_EQ(d.Status, 0);
    EXPECT_EQ(rig->data.NoNewData, 1);
    EXPECT_EQ(newData, 1);
    Due(23);   // twenty due: twelve counted, the newest handed over
    d.GetMonitorData();
    // 23 - 3 = 20 blocks are due, but the count stops at 12. The read position still goes to 23,
    // so the skipped blocks do not come up again on the next tick.
    EXPECT_EQ(d.Status, 12);
    EXPECT_EQ(d.ReadBlock, 23);
    EXPECT_EQ(Last(), 22);
    EXPECT_EQ(Pos(), 2 * n);
}

TEST_P(SpectrumMonitorTest, WrapOfTheBlockCounterCostsOneTick)
{
    TSpectrumDaq& d = *rig->daq;
    Due(63);
    d.GetMonitorData();
    EXPECT_EQ(Last(), 62);
    // The counter runs from 63 back to 0, so the written position is below the read position and
    // the difference is negative. This tick hands over nothing; the next finds one block due and
    // takes slot 63, so the block is late but not lost.
    Due(0);   // slot 63 is complete
    d.GetMonitorData();
    EXPECT_LT(d.Status, 0);
    EXPECT_EQ(Pos(), n);
    EXPECT_EQ(newData, 1);
    d.GetMonitorData();
    EXPECT_EQ(d.Status, 1);
    EXPECT_EQ(Newest(rig->data.Channels[0], n), std::vector<int16_t>(size_t(n), 63));
    EXPECT_EQ(d.ReadBlock, 0);
    EXPECT_EQ(newData, 2);
    // After the wrap the count goes on normally, and the first slot is delivered without a further
    // delay.
    Due(1);
    d.GetMonitorData();
    EXPECT_EQ(d.Status, 1);
    EXPECT_EQ(Last(), 0);
}

INSTANTIATE_TEST_SUITE_P(GroupDivider, SpectrumMonitorTest, ::testing::Values(1, 2));

TEST_F(SpectrumThreadTest, EightBitSamplesAreWidenedWithTheirSign)
{
    SpcRig rig({kvtest::PciBoard()});
    rig.SetUsed({0, 1});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 1000;
    int newData = 0;
    rig.data.OnNewData = [&] { ++newData; };
    rig.daq->Initiate();
    EXPECT_EQ(rig.Card(0)->ActiveOnCard, 2);   // one slot in each module
    ASSERT_TRUE(kvtest::PumpUntil([&] {
        rig.daq->GetMonitorData();
        return newData > 0;
    }, 5000));
    rig.daq->Clear();
    EXPECT_EQ(Newest(rig.data.Channels[0], 1000), Expected(8, 0, 1000, 500));
    EXPECT_EQ(Newest(rig.data.Channels[1], 1000), Expected(8, 1, 1000, 500));
    // The comparison with the expected block proves little about the sign unless a negative sample
    // occurs. Widening without the sign would turn it into a value between 128 and 255.
    EXPECT_LT(Newest(rig.data.Channels[1], 1000)[0], 0);
}

TEST_F(SpectrumThreadTest, FailedTransferStopsReadingButTheBoardsKeepRestarting)
{
    SpcRig rig({MiBoard(0x3122)});
    rig.SetUsed({0});
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 200;
    rig.sim.FailData(0, 0x0555);
    rig.daq->Initiate();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return rig.daq->Thread->TransferError.load() == 0x0555; }, 5000));
    // The restarts are counted from the moment the error is known, so the three further ones
    // happen after the failure.
    const size_t starts = StartWrites(rig.sim).size();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return StartWrites(rig.sim).size() >= starts + 3; }, 5000));
    int copies = 0;
    for (const SimSpcLogEntry& e : rig.sim.Log()) copies += e.Kind == 'D';
    // The failed copy itself is logged, so 1 means that no second one was tried in the later
    // cycles.
    EXPECT_EQ(copies, 1);
    rig.daq->Clear();
    EXPECT_FALSE(rig.daq->Thread);
}

// A recording with a real data file.
class SpectrumRecordingTest : public SpectrumThreadTest {
protected:
    void SetUp() override
    {
        SpectrumThreadTest::SetUp();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterized tests contain a slash, which would be taken as a folder in the
        // file name.
        std::replace(name.begin(), name.end(), '/', '_');
        path = kvtest::TempPath("kv_spc_rec_" + name) + ".KVd";
    }
    void TearDown() override
    {
        // The store engine holds a pointer to the rig's data set, so storing must end before the
        // rig is destroyed. The file is removed last, and the error code keeps a missing file from
        // throwing.
        if (store.IsStoring()) store.StopStoring();
        rig.reset();
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    SpcRig& Make(std::vector<SimSpcBoard> boards, std::initializer_list<int> used)
    {
        rig = std::make_unique<SpcRig>(boards);
        rig->SetUsed(used);
        // The driver reaches the store engine through this pointer. A test can set it to null
        // after Make to record without one.
        rig->storePtr = &store;
        return *rig;
    }
    // Prepares and starts a recording. The file must be open and the channel setup written before
    // Initiate, because the card thread begins to store on its own from then on, and the setup is
    // what a later reader rebuilds the channels from.
    void Start(int32_t rate, float preMs, float postMs, int32_t blockSize = 1000)
    {
        rig->data.Mode = dmRecording;
        rig->data.BlockSize = blockSize;
        rig->data.SampleRate = rate;
        for (int32_t g = 0; g < rig->data.Groups.Count(); ++g) {
            auto* sg = static_cast<TScopeChannelGroup*>(rig->data.Groups[g]);
            sg->SetPreTrigTime(preMs);
            sg->SetPostTrigTime(postMs);
        }
        store.FileName = path;
        store.DataSet = &rig->data;
        store.StartStoring();
        rig->data.WriteSetup(*store.GetStoreStream("CHSETUP"));
        store.FlushStore();
        // The log is cleared last, so the entries the tests count begin with this acquisition.
        rig->sim.LogClear();
        rig->daq->Initiate();
    }
    bool Ended(int ms = 10000)
    {
        return kvtest::PumpUntil([&] { return rig->daq->Thread && rig->daq->Thread->Finished(); }, ms);
    }

    TStoreEngine store;
    std::string path;
    std::unique_ptr<SpcRig> rig;
};

TEST_F(SpectrumRecordingTest, RecordIsStoredInChunksAndReadsBackSampleForSample)
{
    SpcRig& r = Make({MiBoard(0x4520)}, {0, 2});
    Start(100000, 100.0f, 900.0f);   // 100000 samples, 10000 before the trigger
    TSpectrumCard* c = r.Card(0);
    EXPECT_EQ(c->PreTrigSamples, 10000);
    EXPECT_EQ(c->RecordSamples, 100000);
    // 10000 rounded up to a multiple of 64 is 10048. The board therefore holds 48 instants more
    // than wanted at the start.
    EXPECT_EQ(c->PreTrigRounded, 10048);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(c->GetCardState(), csDone);
    EXPECT_EQ(c->Progress.load(), 100);
    EXPECT_NE(r.daq->TriggerStamp.load(), 0);
    EXPECT_GT(r.data.StartTime, 0.0);
    // Two chunks of 64000 and 36000 instants, four slots each.
    std::vector<std::pair<int32_t, int32_t>> copies;
    for (const SimSpcLogEntry& e : r.sim.Log())
        if (e.Kind == 'D') copies.emplace_back(e.Value, e.Extra);
    // Offset and length count samples of all four slots. The first copy skips the 48 surplus
    // instants, and the second continues where the first ended, at 48 + 64000.
    EXPECT_EQ(copies, (std::vector<std::pair<int32_t, int32_t>>{{4 * 48, 4 * 64000}, {4 * (48 + 64000), 4 * 36000}}));
    // The one-card start: only the arm command.
    EXPECT_EQ(StartWrites(r.sim), (std::vector<std::pair<int, int>>{{0, 0}, {0, 10}}));
    r.daq->Clear();
    EXPECT_FALSE(r.daq->Thread);
    EXPECT_EQ(StartWrites(r.sim).back(), std::make_pair(0, 0));
    // The board samples four slots, but just the two used channels are stored: 100 blocks of 1000
    // samples, two channels, two bytes each, 400000 bytes.
    EXPECT_EQ(store.Container->GetStream("DB0")->GetSize(), int64_t(100) * 1000 * 2 * 2);
    store.StopStoring();

    TBufferManager pool2(800000, 5000, 5000);
    TScopeData ana;
    ana.Pool = &pool2;
    TScopeData* current = &ana;
    // Loading works through the global bindings, so they are switched to the second data set and
    // put back at the end, before these local objects go away.
    BindDataGlobals({&current, nullptr, nullptr, {}});
    TLoadEngine2 load;
    load.FileName = path;
    load.OpenDataFile();
    TVirtualStream64* setup = load.GetDataStream("CHSETUP");
    ASSERT_NE(setup, nullptr);
    setup->SetPosition(0);
    ana.ReadSetup(*setup, false);
    ASSERT_EQ(ana.UsedChannels.Count(), 2);
    auto* g = static_cast<TScopeChannelGroup*>(ana.Groups[0]);
    load.LoadInfoBlocks(g);
    load.LoadViewBlocks(g, -100.0, 900.0);
    // The used channels are numbered 0 and 1 in the loaded set; these are the board channels whose
    // signal they must hold.
    const int32_t board[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        const TChannelData* ch = ana.UsedChannels[k];
        // Mismatches are counted and checked once, so that an error does not print up to 100000
        // failure messages.
        int bad = 0;
        for (int32_t j = 0; j < 100000; ++j)
            if (ch->GetRawWord(j) != SimSpcSample(16, board[k], j - 10000)) ++bad;
        EXPECT_EQ(bad, 0) << k;
        // The two samples around the trigger are checked by themselves: index 9999 is instant -1
        // and index 10000 the trigger. A shift by one sample shows up here directly.
        EXPECT_EQ(ch->GetRawWord(9999), SimSpcSample(16, board[k], -1));
        EXPECT_EQ(ch->GetRawWord(10000), SimSpcSample(16, board[k], 0));
    }
    load.CloseDataFile();
    BindDataGlobals({&rig->current, &rig->trigPtr, nullptr, {}});
}

TEST_F(SpectrumRecordingTest, RemainderBelowOneBlockIsNotRead)
{
    SpcRig& r = Make({MiBoard(0x3122)}, {3});
    // 645 ms at 100000 samples per second are 64500. After the chunk of 64000 the remaining 500 do
    // not fill a block of 1000, so no second copy is made, and the progress still reaches 100.
    Start(100000, 100.0f, 545.0f);   // 64500 samples
    ASSERT_TRUE(Ended());
    std::vector<int32_t> lengths;
    for (const SimSpcLogEntry& e : r.sim.Log())
        if (e.Kind == 'D') lengths.push_back(e.Extra);
    EXPECT_EQ(lengths, std::vector<int32_t>({64000}));
    EXPECT_EQ(r.Card(0)->Progress.load(), 100);
    EXPECT_EQ(r.data.Channels[3]->SampleCounter.load(), 64000);
}

TEST_F(SpectrumRecordingTest, WithoutStoreEngineTheTransferIsReported)
{
    kvtest::ReportCollector sink;
    SpcRig& r = Make({MiBoard(0x3122)}, {0});
    r.storePtr = nullptr;   // the file is open, but no store engine is bound
    Start(10000, 10.0f, 10.0f);
    ASSERT_TRUE(Ended());
    // The thread ends even though the data cannot be stored. The report may come later than the
    // end of the thread, so the test waits for it separately.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return !sink.Messages().empty(); }, 2000));
    EXPECT_EQ(sink.Messages()[0], "No store engine for the recording in module \"TransferData\"");
    r.daq->Clear();
}

// Abort (the driver's Clear) in each state this driver passes through.
class SpectrumAbortTest : public SpectrumRecordingTest, public ::testing::WithParamInterface<int> {};

TEST_P(SpectrumAbortTest, AbortInStateReturnsPromptlyAndLeavesNoThread)
{
    const int state = GetParam();
    // Counted before the rig exists, so the comparison at the end covers every thread this test
    // started.
    const int threadsBefore = kvtest::ThreadCount();
    SimSpcBoard b = MiBoard(0x3122);
    if (state == csPreparing) b.MemBytes = 4096;   // the memory holds little: a long wait before arming
    // A negative time means that the record never completes, which holds the card in the state
    // after the trigger. The trigger setting below does the same for the waiting state.
    if (state == csPostTrigger) b.CompleteMs = -1;
    SpcRig& r = Make({b}, {0});
    if (state == csWaitTrigger) r.sim.SetTriggerMs(-1);
    switch (state) {
    case csPreparing: Start(10000, 100.0f, 4000.0f); break;
    // With 4 s before the trigger, this state lasts far longer than the test needs to catch it.
    case csPreTrigger: Start(10000, 4000.0f, 100.0f); break;
    case csReading:
        // The delay on each copy stretches the reading to about a second, so that the abort falls
        // in the middle of it.
        r.sim.SetDataDelayMs(100);
        Start(100000, 10.0f, 6390.0f);   // ten chunks
        break;
    default: Start(10000, 10.0f, 10.0f); break;
    }
    ASSERT_TRUE(kvtest::PumpUntil([&] { return r.Card(0)->GetCardState() == state; }, 10000))
        << "state " << r.Card(0)->GetCardState();
    if (state == csReading) {
        // Waiting for the first progress makes sure that a chunk is already through when the abort
        // comes.
        ASSERT_TRUE(kvtest::PumpUntil([&] { return r.Card(0)->Progress.load() > 0; }, 5000));
    }
    if (state == csDone) {
        ASSERT_TRUE(Ended());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto t0 = Clock::now();
    r.daq->Clear();
    const double ms = MsSince(t0);
    // The limit lies well below the time the long states would still take, so a Clear that waited
    // for the recording to finish would fail here.
    EXPECT_LT(ms, 500.0) << "state " << state;
    EXPECT_FALSE(r.daq->Thread);
    if (state == csReading) {
        EXPECT_LT(r.Card(0)->Progress.load(), 100);
    }
    // The abort leaves the state as it was instead of running on to csDone.
    if (state != csDone) {
        EXPECT_EQ(r.Card(0)->GetCardState(), state);
    }
    const auto w = StartWrites(r.sim);
    ASSERT_GE(w.size(), 2u);
    // The stop sequence, 20 and then 0, is sent in every state tested, also when the recording is
    // already complete.
    EXPECT_EQ(w[w.size() - 2], std::make_pair(0, 20));
    EXPECT_EQ(w.back(), std::make_pair(0, 0));
    // The system may take a moment to drop an ended thread from its count, so the count is polled
    // instead of read once.
    EXPECT_TRUE(kvtest::PumpUntil([&] { return kvtest::ThreadCount() == threadsBefore; }, 1000))
        << kvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

// State 4 (waiting to be read) is not used by this driver.
INSTANTIATE_TEST_SUITE_P(EveryCardState, SpectrumAbortTest,
                         ::testing::Values(csPreparing, csPreTrigger, csWaitTrigger, csPostTrigger, csReading, csDone));

} // namespace
