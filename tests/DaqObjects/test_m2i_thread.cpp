// The M2i card thread and data transfer against the stand-in library: live
// blocks handed to the rings by GetData, the block counting of GetData, a
// triggered recording through the store engine read back sample by sample,
// records in several chunks and through the staging buffer, the card's error
// bit, a failing start, and Abort in every card state.
#include "DaqObjects/SpectrumM2iScopeDaq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "DaqTestApp.h"
#include "Objects/LoadUnit.h"
#include "Objects/StoreUnit.h"
#include "test_m2i_rig.h"

using namespace kv;
using kvtest::M2iRig;
using kvtest::MsSince;
using Clock = std::chrono::steady_clock;

namespace {

const char* kDev0 = "/dev/spcm0";

class M2iThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::EnsureApp();
        storePtr = &store;
        BindDaqGlobals({&storePtr, nullptr, nullptr});
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        path = kvtest::TempPath("kv_m2i_rec_" + name) + ".KVd";
    }
    void TearDown() override
    {
        if (rig) rig->daq->Clear();
        if (store.IsStoring()) store.StopStoring();
        rig.reset();
        BindDaqGlobals({});
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    M2iRig& Make(SimSpcmCard card, std::initializer_list<int> used, const std::string& settings = "")
    {
        rig = std::make_unique<M2iRig>();
        rig->Settings(settings);
        rig->sim.addCard(0, &card);
        rig->Make(used);
        BindDaqGlobals({&storePtr, nullptr, nullptr});
        return *rig;
    }
    // As the main window starts a recording: the file with its channel
    // setup, then the driver.
    void StartRecording(int32_t rate, int32_t block, float preMs, float postMs, bool withFile = true)
    {
        rig->data.Mode = dmRecording;
        rig->data.BlockSize = block;
        rig->data.SampleRate = rate;
        rig->Group(0)->SetPreTrigTime(preMs);
        rig->Group(0)->SetPostTrigTime(postMs);
        if (withFile) {
            store.FileName = path;
            store.DataSet = &rig->data;
            store.StartStoring();
            rig->data.WriteSetup(*store.GetStoreStream("CHSETUP"));
            store.FlushStore();
        }
        rig->daq->Initiate();
    }
    bool WaitThreadEnd(int ms = 10000)
    {
        return kvtest::PumpUntil([&] { return rig->daq->Thread && rig->daq->Thread->Finished(); }, ms);
    }
    // The raw-data stream of group 0 as stored: blocks of `block` samples
    // per used channel, 16-bit little-endian.
    std::vector<uint8_t> StoredRaw()
    {
        TLoadEngine2 load;
        load.FileName = path;
        load.OpenDataFile();
        TVirtualStream64* s = load.GetDataStream("DB0");
        EXPECT_NE(s, nullptr);
        std::vector<uint8_t> raw;
        if (s) {
            raw.resize(size_t(s->Size()));
            s->SetPosition(0);
            s->ReadBuffer(raw.data(), int32_t(raw.size()));
        }
        load.CloseDataFile();
        return raw;
    }
    static int32_t Word(const std::vector<uint8_t>& raw, int64_t block, int32_t blockSize, int32_t channels,
                        int32_t ch, int32_t s)
    {
        const size_t at = size_t(((block * channels + ch) * blockSize + s) * 2);
        return int16_t(uint16_t(raw[at]) | uint16_t(raw[at + 1]) << 8);
    }
    std::vector<SimSpcmLogEntry> Transfers() const
    {
        std::vector<SimSpcmLogEntry> t;
        for (const SimSpcmLogEntry& e : rig->sim.Log())
            if (e.Kind == 'T') t.push_back(e);
        return t;
    }

    TStoreEngine store;
    TStoreEngine* storePtr = nullptr;
    std::string path;
    std::unique_ptr<M2iRig> rig;
};

// Live view: each block the thread transfers is a whole record of the card,
// half before the trigger; GetData puts the newest one into the rings.
TEST_F(M2iThreadTest, LiveBlocksReachTheRingsWithTheSamplesInPlace)
{
    M2iRig& r = Make(SimSpcmCard{}, {0, 2});   // one channel of each module
    int newData = 0;
    r.data.OnNewData = [&] { ++newData; };
    r.StartLive(100000, 1000);
    TSpectrumM2iCard* c = r.Card(0);
    ASSERT_EQ(c->ActiveOnCard, 2);
    ASSERT_EQ(c->CardPreSamples, 500);
    bool seen = false;
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (!seen && Clock::now() < limit) {
        r.daq->GetMonitorData();
        seen = r.daq->Status > 0;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(newData, 1);
    EXPECT_EQ(r.data.NoNewData, 0);
    const int cardChannel[2] = {0, 2};
    for (int k = 0; k < 2; ++k) {
        TChannelData* ch = r.data.UsedChannels[k];
        EXPECT_EQ(ch->SampleCounter.load(), 1000);
        int bad = 0;
        for (int j = 0; j < 1000; ++j)
            bad += ch->GetRawWord(ch->RingIndex(j - 999)) != SimSpcmSample(0, cardChannel[k], j - 500, 2);
        EXPECT_EQ(bad, 0) << k;
    }
    // The first transfer starts 0 samples into the memory: the pre-trigger
    // part is already aligned.
    const auto t = Transfers();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].Value, 0);
    EXPECT_EQ(t[0].Extra, 1000 * 2 * 2);
    r.daq->Clear();
    EXPECT_EQ(r.daq->Thread, nullptr);
    EXPECT_EQ(r.sim.openHandles(), 0);
}

// GetData's counting, with the thread stopped and the transfer count set by
// hand: at most MaxBlocks counted, only the newest demultiplexed, a wrap of
// the count costs one call with a negative Status, and the block before slot
// 0 is the ring's last slot.
TEST_F(M2iThreadTest, GetDataCountsBlocksAndHandsOverOnlyTheNewest)
{
    SimSpcmCard card;
    card.TriggerDelayMs = -1;
    M2iRig& r = Make(card, {0});
    int newData = 0;
    r.data.OnNewData = [&] { ++newData; };
    r.StartLive(100000, 1000);
    r.daq->Clear();   // thread ended; buffers and active cards stay
    TSpectrumM2iDaq& d = *r.daq;
    TChannelData* ch = r.data.UsedChannels[0];
    auto step = [&](int32_t count) {
        {
            std::lock_guard lock(d.CountLock);
            d.TransferCount = count;
        }
        d.GetMonitorData();
    };
    step(0);
    EXPECT_EQ(d.Status, 0);
    EXPECT_EQ(r.data.NoNewData, 1);
    step(10);
    EXPECT_EQ(d.Status, 10);
    EXPECT_EQ(d.ReadBlock, 10);
    EXPECT_EQ(newData, 1);
    EXPECT_EQ(ch->SampleCounter.load(), 1000);
    step(30);
    EXPECT_EQ(d.Status, 12);
    EXPECT_EQ(d.ReadBlock, 30);
    EXPECT_EQ(d.Overrun, 1);
    EXPECT_EQ(newData, 2);
    for (int32_t n : {42, 54, 63}) step(n);
    EXPECT_EQ(d.ReadBlock, 63);
    const int before = newData;
    step(0);   // wrapped
    EXPECT_LT(d.Status, 0);
    EXPECT_EQ(newData, before);
    // Slot 63 marked: the next call hands over the block before slot 0.
    TSpectrumM2iCard* c = r.Card(0);
    const size_t slot = size_t(63) * size_t(c->RecordSamples) * 2;
    for (int32_t j = 0; j < c->RecordSamples; ++j) {
        c->DataBuffer[slot + size_t(2 * j)] = 0x34;
        c->DataBuffer[slot + size_t(2 * j) + 1] = 0x12;
    }
    step(0);
    EXPECT_EQ(d.Status, 1);
    EXPECT_EQ(newData, before + 1);
    EXPECT_EQ(ch->GetRawWord(ch->RingIndex(0)), 0x1234);
    EXPECT_EQ(ch->GetRawWord(ch->RingIndex(-999)), 0x1234);
    step(1);
    EXPECT_EQ(d.Status, 1);
    EXPECT_EQ(d.ReadBlock, 1);
}

// 10 kHz, 100.1 ms before and 200 ms after the trigger: 3001 samples, 1001
// of them before the trigger; the card's memory starts 3 samples earlier
// (alignment 4), so the transfer skips them. Stored as 7 blocks of 400.
TEST_F(M2iThreadTest, RecordIsStoredAndReadsBackSampleBySample)
{
    M2iRig& r = Make(SimSpcmCard{}, {0, 1});
    StartRecording(10000, 400, 100.1f, 200.0f);
    TSpectrumM2iCard* c = r.Card(0);
    EXPECT_EQ(c->CardPreSamples, 1001);
    EXPECT_EQ(c->AlignedPre, 1004);
    EXPECT_EQ(c->RecordSamples, 3001);
    ASSERT_TRUE(WaitThreadEnd());
    EXPECT_EQ(r.daq->Thread->Result.load(), 0);
    EXPECT_EQ(r.daq->GetState(), csDone);
    EXPECT_EQ(c->Progress.load(), 100);
    EXPECT_NE(r.daq->TriggerStamp.load(), 0);
    EXPECT_NE(r.data.StartTime, 0.0);
    for (TChannelData* ch : r.data.UsedChannels) EXPECT_EQ(ch->SampleCounter.load(), 3001);
    const auto t = Transfers();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].Reg, 1000);
    EXPECT_EQ(t[0].Value, 3 * 2 * 2);
    EXPECT_EQ(t[0].Extra, 3001 * 2 * 2);
    r.daq->Clear();
    EXPECT_EQ(r.daq->Thread, nullptr);
    store.StopStoring();

    const std::vector<uint8_t> raw = StoredRaw();
    ASSERT_EQ(raw.size(), size_t(7 * 2 * 400 * 2));
    int bad = 0;
    for (int64_t b = 0; b < 7; ++b)
        for (int32_t k = 0; k < 2; ++k)
            for (int32_t s = 0; s < 400; ++s)
                bad += Word(raw, b, 400, 2, k, s) != SimSpcmSample(0, k, b * 400 + s - 1001, 2);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(Word(raw, 2, 400, 2, 0, 200), SimSpcmSample(0, 0, -1, 2));   // sample 1000: just before
    EXPECT_EQ(Word(raw, 2, 400, 2, 0, 201), SimSpcmSample(0, 0, 0, 2));    // sample 1001: the trigger
}

// Records longer than one chunk (BlockSize x 64 samples), straight and
// through the staging buffer of the workaround; the samples at the seams.
struct ChunkCase {
    const char* name;
    bool workaround;
    int32_t block;
    float postMs;
    int32_t total;
    std::vector<int64_t> lengths;   // samples per transfer
};

class M2iChunkTest : public M2iThreadTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(M2iChunkTest, EveryChunkIsTransferredDemultiplexedAndStored)
{
    const ChunkCase& cc = GetParam();
    M2iRig& r = Make(SimSpcmCard{}, {1}, cc.workaround ? "UseTransBufferWorkAround=1\n" : "");
    StartRecording(100000, cc.block, 10.0f, cc.postMs);
    TSpectrumM2iCard* c = r.Card(0);
    ASSERT_EQ(c->RecordSamples, cc.total);
    EXPECT_EQ(c->UseWorkAround, cc.workaround ? 1 : 0);
    ASSERT_TRUE(WaitThreadEnd(20000));
    EXPECT_EQ(c->Progress.load(), 100);
    EXPECT_EQ(r.data.UsedChannels[0]->SampleCounter.load(), cc.total);
    const auto t = Transfers();
    ASSERT_EQ(t.size(), cc.lengths.size());
    int64_t at = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].Value, at * 2) << i;
        EXPECT_EQ(t[i].Extra, cc.lengths[i] * 2) << i;
        at += cc.lengths[i];
    }
    r.daq->Clear();
    store.StopStoring();
    const std::vector<uint8_t> raw = StoredRaw();
    const int64_t blocks = cc.total / cc.block;
    ASSERT_EQ(raw.size(), size_t(blocks * cc.block * 2));
    int bad = 0;
    for (int64_t j = 0; j < blocks * cc.block; ++j)
        bad += Word(raw, j / cc.block, cc.block, 1, 0, int32_t(j % cc.block)) != SimSpcmSample(0, 1, j - 1000, 2);
    EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, M2iChunkTest,
                         ::testing::Values(ChunkCase{"ThreeAndAHalfChunks", false, 400, 886.0f, 89600,
                                                     {25600, 25600, 25600, 12800}},
                                           ChunkCase{"StagingPieces", true, 2000, 690.0f, 70000, {64000, 6000}}),
                         [](const ::testing::TestParamInfo<ChunkCase>& i) { return std::string(i.param.name); });

// The card's error bit ends the pass: a recording ends without data, the
// live view starts the next pass and hands over no block.
TEST_F(M2iThreadTest, ErrorBitEndsThePass)
{
    SimSpcmCard card;
    card.StatusError = 1;
    M2iRig& r = Make(card, {0});
    StartRecording(10000, 400, 10.0f, 10.0f);
    ASSERT_TRUE(WaitThreadEnd());
    EXPECT_EQ(r.daq->Thread->Result.load(), -2);
    EXPECT_TRUE(Transfers().empty());
    EXPECT_EQ(r.Card(0)->GetCardState(), csPostTrigger);
    r.daq->Clear();
    store.StopStoring();

    r.StartLive(100000, 1000);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return r.sim.starts(kDev0) >= 4; }, 5000));
    EXPECT_EQ(r.daq->ReadTransferCount(), 0);
    EXPECT_TRUE(Transfers().empty());
    r.daq->Clear();
}

// A start the library refuses is reported and tried again until it works.
TEST_F(M2iThreadTest, FailedStartIsReportedAndRetried)
{
    kvtest::ReportCollector sink;
    M2iRig& r = Make(SimSpcmCard{}, {0});
    r.sim.fail(kDev0, kSimSpcmSet, 100, 12, 0x10B, "card busy", 3);
    r.StartLive(100000, 1000);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return r.daq->ReadTransferCount() > 0; }, 5000));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return sink.Messages().size() >= 3; }, 2000));
    const auto texts = sink.Messages();
    ASSERT_EQ(texts.size(), 3u);
    for (const std::string& t : texts)
        EXPECT_EQ(t, "M2iErr:267; Reg:100; Val:12; Msg:card busy in module \"SpectrumM2iDaq.StartCards\"");
    r.daq->Clear();
}

// Abort (the driver's Clear) in every state the M2i card passes through
// returns promptly, stops and resets the card and leaves no thread.
class M2iAbortTest : public M2iThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(M2iAbortTest, AbortInStateReturnsPromptlyAndLeavesNoThread)
{
    const int state = GetParam();
    const int threadsBefore = kvtest::ThreadCount();
    SimSpcmCard card;
    if (state == csWaitTrigger) card.TriggerDelayMs = -1;
    if (state == csReading) card.TransferDelayMs = 50;
    M2iRig& r = Make(card, {0});
    switch (state) {
    case csPreparing:
        r.sim.fail(kDev0, kSimSpcmSet, 100, 12, 0x10B, "card busy", -1);
        StartRecording(10000, 400, 10.0f, 10.0f);
        break;
    case csPreTrigger: StartRecording(10000, 400, 3000.0f, 10.0f); break;
    case csWaitTrigger: StartRecording(10000, 400, 10.0f, 10.0f); break;
    case csPostTrigger: StartRecording(10000, 400, 10.0f, 3000.0f); break;
    case csReading: StartRecording(1000000, 400, 10.0f, 990.0f); break;   // 40 chunks of 50 ms
    default: StartRecording(10000, 400, 10.0f, 10.0f); break;
    }
    ASSERT_TRUE(kvtest::PumpUntil([&] { return r.Card(0)->GetCardState() == state; }, 10000))
        << "state " << r.Card(0)->GetCardState();
    if (state == csReading) {
        ASSERT_TRUE(kvtest::PumpUntil([&] { return r.Card(0)->Progress.load() > 0; }, 5000));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(state == csDone ? 50 : 5));
    r.sim.logClear();
    const auto t0 = Clock::now();
    r.daq->Clear();
    const double ms = MsSince(t0);
    RecordProperty("abort_ms", std::to_string(ms));
    // Every state lasts seconds: well under one means the thread looked at
    // its end request at once.
    EXPECT_LT(ms, 500.0) << "state " << state;
    EXPECT_EQ(r.daq->Thread, nullptr);
    EXPECT_EQ(r.sim.openHandles(), 0);
    if (state == csReading) {
        EXPECT_LT(r.Card(0)->Progress.load(), 100);
    }
    // Once the thread has ended (a transfer under way is finished first),
    // the card is stopped and reset.
    const auto w = r.sim.Writes(kDev0);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[w.size() - 2], std::make_pair(100, int64_t(64)));
    EXPECT_EQ(w.back(), std::make_pair(100, int64_t(1)));
    EXPECT_TRUE(kvtest::PumpUntil([&] { return kvtest::ThreadCount() == threadsBefore; }, 1000))
        << kvtest::ThreadCount() << " threads, " << threadsBefore << " before";
}

INSTANTIATE_TEST_SUITE_P(EveryCardState, M2iAbortTest,
                         ::testing::Values(int(csPreparing), int(csPreTrigger), int(csWaitTrigger),
                                           int(csPostTrigger), int(csReading), int(csDone)));

} // namespace
