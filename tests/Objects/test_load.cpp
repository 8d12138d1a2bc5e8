#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "ContainerTestUtil.h"
#include "support/Recording.h"
#include "Objects/LoadUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/StoreUnit.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

using namespace kv;
using namespace kvtest;

namespace {

class LoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratchDir("load");
        path = dir + "/rec.KVd";
        engine.OnProgress = [this](TLoadEngine2* sender, int32_t p) {
            EXPECT_EQ(sender, &engine);
            reports.push_back(p);
        };
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Sample k of the ring of stored channel s of group g equals the
    // recorded signal at sample n of the record (0 for a zeroed block).
    void expectRing(Analysis& a, int g, int32_t firstBlock, int32_t blocks, int32_t recordBlocks)
    {
        for (TChannelData* ch : a.group(g)->StoredChannels) {
            const int c = a.data.Channels.IndexOf(ch);
            for (int32_t k = 0; k < blocks * 400; k += 7) {
                const int64_t n = int64_t(firstBlock) * 400 + k;
                const double want = n < int64_t(recordBlocks) * 400 ? signalValue(c, n, 2) : 0.0;
                ASSERT_EQ(ch->GetSampleValue(k), want) << "channel " << c << " sample " << k;
            }
        }
    }

    std::string dir, path;
    TLoadEngine2 engine;
    std::vector<int32_t> reports;
};

} // namespace

// 100 ms before and 200 ms after the trigger, 4 ms per block: the window
// 0..10 ms loads blocks 22..30 (W = 30, S = -10, E = 20) and claims -12..24.
TEST_F(LoadTest, ViewWindowExample)
{
    recordFile(path, {{3, {0, 2}, 2}});
    Analysis a(4000, 64);
    a.open(engine, path);
    auto* g = a.group(0);
    ASSERT_EQ(g->StoredChannels.Count(), 2);
    EXPECT_FLOAT_EQ(g->GetPreTrigTime(), 100);
    EXPECT_FLOAT_EQ(g->GetPostTrigTime(), 200);
    engine.LoadViewBlocks(g, 0, 10);
    EXPECT_FLOAT_EQ(g->LoadedDataStart, -12);
    EXPECT_FLOAT_EQ(g->LoadedDataEnd, 24);
    EXPECT_EQ(reports, std::vector<int32_t>({5, 5, 17, 29, 41, 53, 64, 76, 88, 100, 0}));
    for (TChannelData* ch : *g) {   // the unused channel is emptied
        EXPECT_EQ(ch->DBPos, ch->Used ? 9 * 400 : 0);
        EXPECT_EQ(ch->ValidCount, ch->Used ? 9 * 400 : 0);
    }
    expectRing(a, 0, 22, 9, 75);

    // Inside what is loaded: nothing happens.
    reports.clear();
    engine.LoadViewBlocks(g, 2, 8);
    EXPECT_TRUE(reports.empty());
    EXPECT_FLOAT_EQ(g->LoadedDataStart, -12);
}

TEST_F(LoadTest, ViewWindowsAtTheEdgesOfTheRecord)
{
    recordFile(path, {{2, {0, 1}, 2}});
    Analysis a(4000, 64);
    a.open(engine, path);
    auto* g = a.group(0);
    struct Case { const char* what; double t1, t2; int32_t first, blocks; float start, end; };
    const Case cases[] = {
        // Block 74 ends exactly at the end of the stream and is loaded; 75
        // lies beyond it and is zeroed.
        {"end of the record", 190, 200, 70, 6, 180, 204},
        {"before the record", -150, -95, 0, 3, -100, -88},
        // 11 blocks would be needed; the ring holds 10.
        {"as wide as the ring", 0, 40, 25, 10, 0, 40},
    };
    for (const auto& c : cases) {
        engine.LoadViewBlocks(g, c.t1, c.t2);
        EXPECT_FLOAT_EQ(g->LoadedDataStart, c.start) << c.what;
        EXPECT_FLOAT_EQ(g->LoadedDataEnd, c.end) << c.what;
        const int32_t want = c.blocks * 400 == 4000 ? 0 : c.blocks * 400;
        EXPECT_EQ(g->StoredChannels[0]->DBPos, want) << c.what;
        EXPECT_EQ(g->StoredChannels[0]->ValidCount, c.blocks * 400) << c.what;
        expectRing(a, 0, c.first, c.blocks, 75);
    }
}

// A recording stopped after 250 of its 300 ms: blocks past the stored ones
// load as zeros.
TEST_F(LoadTest, MissingBlocksLoadAsZeros)
{
    recordFile(path, {{1, {0}, 2}}, 250);
    Analysis a(4000, 64);
    a.open(engine, path);
    engine.LoadViewBlocks(a.group(0), 140, 150);   // blocks 57..65; 62 is the first missing
    EXPECT_FLOAT_EQ(a.group(0)->LoadedDataStart, 128);
    expectRing(a, 0, 57, 9, 62);
}

TEST_F(LoadTest, WideWindowsLoadInfoRecordsOrNothing)
{
    recordFile(path, {{2, {0, 1}, 2}});
    Analysis a(4000, 50);   // 40 ms of samples, 200 ms of info records
    a.open(engine, path);
    auto* g = a.group(0);
    engine.LoadViewBlocks(g, -50, 50);
    EXPECT_FLOAT_EQ(g->LoadedInfoStart, -100);
    EXPECT_FLOAT_EQ(g->LoadedInfoEnd, 100);
    EXPECT_FLOAT_EQ(g->LoadedDataEnd, 0);
    EXPECT_EQ(reports.front(), 5);
    EXPECT_EQ(reports.back(), 0);
    EXPECT_EQ(reports.size(), 52u);
    TVirtualStream64* ib = engine.GetDataStream("IB0");
    ib->Seek(0, 0);
    std::vector<TReducedRecord> file(size_t(ib->GetSize() / 16));
    ib->ReadBuffer(file.data(), int32_t(file.size() * 16));
    ASSERT_EQ(file.size(), 75u * 2);
    for (int k = 0; k < 2; ++k) {
        TChannelData* ch = g->StoredChannels[k];
        EXPECT_EQ(ch->InfoWrite, 50);
        EXPECT_EQ(ch->InfoCount, 50);
        for (int b = 0; b < 50; ++b) {
            const TReducedRecord r = ch->GetInfoRecord(b);
            EXPECT_EQ(std::memcmp(&r, &file[size_t(b * 2 + k)], 16), 0) << k << " " << b;
        }
    }

    // Wider than the info rings: nothing happens.
    reports.clear();
    g->LoadedInfoStart = g->LoadedInfoEnd = 0;
    engine.LoadViewBlocks(g, -100, 200);
    EXPECT_TRUE(reports.empty());
    EXPECT_FLOAT_EQ(g->LoadedInfoEnd, 0);
}

// A recording stopped after 200 of its 300 ms holds 50 of the 75 blocks its
// times promise. Where the 25 missing blocks fit the ring behind the 50 read,
// they load as zeros; where they would wrap over the records read, the 50
// load as a complete recording of 200 ms would.
TEST_F(LoadTest, InfoBlocksOfTheWholeRecord)
{
    recordFile(path, {{1, {0}, 2}, {3, {0, 1}, 2}}, 200);
    struct Case { int32_t infoRecords; int32_t loaded; float end; };
    for (const Case c : {Case{100, 75, 200}, Case{60, 50, 100}}) {
        Analysis a(4000, c.infoRecords);
        a.open(engine, path);
        for (int gi = 0; gi < 2; ++gi) {
            auto* g = a.group(gi);
            reports.clear();
            engine.LoadInfoBlocks(g);
            EXPECT_EQ(g->InfoComplete, 1) << gi;
            EXPECT_EQ(reports.front(), 0);
            EXPECT_EQ(reports.size(), size_t(c.loaded) + 1);
            EXPECT_EQ(reports.back(), int32_t(std::nearbyint(double(c.loaded - 1) / c.loaded * 100.0)));
            EXPECT_FLOAT_EQ(g->LoadedInfoStart, -100);
            EXPECT_FLOAT_EQ(g->LoadedInfoEnd, c.end);
            TChannelData* ch = g->StoredChannels[0];
            EXPECT_EQ(ch->InfoCount, c.loaded);
            EXPECT_EQ(ch->InfoWrite, c.loaded);
            const int idx = a.data.Channels.IndexOf(ch);
            for (int blk : {3, 20, 49, 55, 74}) {
                if (blk >= c.loaded)
                    continue;
                const TReducedRecord r = ch->GetInfoRecord(blk);
                if (blk >= 50) {   // never stored
                    EXPECT_EQ(r.Min, 0.0f);
                    EXPECT_EQ(r.Max, 0.0f);
                    EXPECT_EQ(r.Mean, 0.0f);
                    continue;
                }
                double lo = 1e30, hi = -1e30;
                for (int n = blk * 400; n < blk * 400 + 400; ++n) {
                    lo = std::min(lo, signalValue(idx, n, 2));
                    hi = std::max(hi, signalValue(idx, n, 2));
                }
                EXPECT_FLOAT_EQ(r.Min, ch->RawToValue(lo)) << gi << " " << blk;
                EXPECT_FLOAT_EQ(r.Max, ch->RawToValue(hi)) << gi << " " << blk;
            }
            // The reduced ring follows, ten info records per reduced record.
            EXPECT_EQ(ch->ReducedCount, c.loaded / 10);
        }
    }
}

// A record longer than the info ring, stored whole: the ring wraps over real
// records only and holds the newest ones.
TEST_F(LoadTest, InfoRingOfALongRecordHoldsItsNewestBlocks)
{
    recordFile(path, {{1, {0}, 2}});
    Analysis a(4000, 60);
    a.open(engine, path);
    auto* g = a.group(0);
    engine.LoadInfoBlocks(g);
    EXPECT_EQ(g->InfoComplete, 0);
    TChannelData* ch = g->StoredChannels[0];
    EXPECT_EQ(ch->InfoCount, 60);
    EXPECT_EQ(ch->InfoWrite, 15);
    // Block 63 took place 3.
    double lo = 1e30;
    for (int n = 63 * 400; n < 64 * 400; ++n)
        lo = std::min(lo, signalValue(0, n, 2));
    EXPECT_FLOAT_EQ(ch->GetInfoRecord(3).Min, ch->RawToValue(lo));
}

// Whether the info rings hold the whole record is read from the group's
// first stored channel: its first channel, not stored, holds no record and
// would always say they do.
TEST_F(LoadTest, InfoCompleteIsTheFirstStoredChannelsCount)
{
    recordFile(path, {{2, {1}, 2}});
    Analysis a(4000, 60);
    a.open(engine, path);
    auto* g = a.group(0);
    engine.LoadInfoBlocks(g);
    ASSERT_EQ(g->StoredChannels.Count(), 1);
    EXPECT_EQ((*g)[0]->InfoCount, 0);
    EXPECT_EQ(g->StoredChannels[0]->InfoCount, 60);
    EXPECT_EQ(g->InfoComplete, 0);
}

TEST_F(LoadTest, OpensOnlyKestrovanDataFiles)
{
    struct Case { std::string description; std::string error; };
    const Case cases[] = {
        {"Kestrovan_002", ""},
        {"Kestrovan_001", ""},
        {"Kestrovan_003", "Not a Kestrovan data file"},
        {"", "Not a Kestrovan data file"},
    };
    for (const auto& c : cases) {
        {
            TMultiStream64 m;
            m.Description = c.description;
            m.Open(path, fmCreate);
            m.CreateStream("CHSETUP", 4096);
        }
        engine.FileName = path;
        std::string error;
        try {
            engine.OpenDataFile();
        } catch (const Exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.description;
        EXPECT_EQ(engine.Container == nullptr, !c.error.empty());
        if (c.error.empty()) {
            EXPECT_EQ(engine.GetFileTag(), c.description);
        }
    }
    writeFile(path, std::vector<uint8_t>(300, 'x'));
    try {
        engine.OpenDataFile();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not a multi stream file");
    }
    EXPECT_EQ(engine.Container, nullptr);
}

// A recording that was never stopped: the flag says so, the header streams
// (an empty GLHEADER among them) open, and its flushed blocks load.
TEST_F(LoadTest, FileOfAnUnstoppedRecordingOpens)
{
    const std::string snapshot = dir + "/open.KVd";
    recordFile(path, {{2, {0, 1}, 2}}, 300, snapshot);
    Analysis a(4000, 64);
    a.open(engine, snapshot);
    EXPECT_EQ(engine.WasNotClosed(), 1);
    TVirtualStream64* header = engine.GetDataStream("GLHEADER");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetSize(), 0);
    EXPECT_FALSE(FindSectionStart(*header, "GHdata"));
    engine.LoadViewBlocks(a.group(0), 0, 10);
    expectRing(a, 0, 22, 9, 75);
    engine.CloseDataFile();
    EXPECT_EQ(engine.GetDataStream("CHSETUP"), nullptr);

    a.open(engine, path);
    EXPECT_EQ(engine.WasNotClosed(), 0);
}

TEST(LoadLock, IsOneProgramWideReentrantLock)
{
    std::lock_guard<std::recursive_mutex> a(LoadLock());
    std::lock_guard<std::recursive_mutex> b(LoadLock());
    EXPECT_EQ(&LoadLock(), &LoadLock());
}

// Streams far longer than the engine's read chunks: 40000 blocks of
// summaries and the first 5000 blocks of raw data of two channels, written
// straight into the container.
TEST_F(LoadTest, LongStreamsLoadAcrossReadChunks)
{
    const int32_t rawBlocks = 5000, infoBlocks = 40000;
    {
        TestRecording rec({{2, {0, 1}, 2}}, 8200, 64);
        rec.group(0)->PostTrigTime = float(infoBlocks * 4 - 100);
        TMultiStream64 c;
        c.Description = "Kestrovan_002";
        c.Open(path, fmCreate);
        rec.data.WriteSetup(*c.CreateStream("CHSETUP", 4096));
        auto* db = c.CreateStream("DB0", 131072);
        auto* ib = c.CreateStream("IB0", 10240);
        std::vector<int16_t> block(400);
        for (int32_t b = 0; b < rawBlocks; ++b)
            for (int ch = 0; ch < 2; ++ch) {
                for (int k = 0; k < 400; ++k)
                    block[size_t(k)] = int16_t(signalValue(ch, int64_t(b) * 400 + k, 2));
                db->WriteBuffer(block.data(), 800);
            }
        for (int32_t b = 0; b < infoBlocks; ++b)
            for (int ch = 0; ch < 2; ++ch) {
                const TReducedRecord r{float(b), float(ch), float(b) + 0.5f, float(b % 7)};
                ib->WriteBuffer(&r, 16);
            }
    }
    Analysis a(1000000, 50000);
    a.open(engine, path);
    auto* g = a.group(0);
    engine.LoadViewBlocks(g, 1000, 4000);   // blocks 0..1775, 2.8 MB
    EXPECT_FLOAT_EQ(g->LoadedDataStart, -100);
    EXPECT_FLOAT_EQ(g->LoadedDataEnd, 1776 * 4 - 100);
    for (int k = 0; k < 2; ++k) {
        TChannelData* ch = g->StoredChannels[k];
        EXPECT_EQ(ch->ValidCount, 1776 * 400);
        for (int32_t i = 0; i < 1776 * 400; i += 997)
            ASSERT_EQ(ch->GetSampleValue(i), signalValue(k, i, 2)) << k << " " << i;
    }

    engine.LoadInfoBlocks(g);
    EXPECT_EQ(g->InfoComplete, 1);
    for (int k = 0; k < 2; ++k) {
        TChannelData* ch = g->StoredChannels[k];
        ASSERT_EQ(ch->InfoCount, infoBlocks);
        for (int32_t b = 0; b < infoBlocks; b += 331) {
            const TReducedRecord r = ch->GetInfoRecord(b);
            ASSERT_EQ(r.Min, float(b)) << k << " " << b;
            ASSERT_EQ(r.Max, float(k));
            ASSERT_EQ(r.Mean, float(b) + 0.5f);
        }
    }
}

namespace {

// The block summaries as they were loaded before: each record read in turn
// (zeros from the first one not wholly in the stream on) into the info
// ring, then CalcBlockInfo(false, false), and the progress after each block.
void loadInfoRecordByRecord(TLoadEngine2& engine, TScopeChannelGroup* g, std::vector<int32_t>& reports)
{
    TVirtualStream64* s = engine.GetDataStream("IB0");
    const int64_t perBlock = int64_t(g->StoredChannels.Count()) * 16;
    const int32_t promised = Trunc32((g->GetPostTrigTime() + g->GetPreTrigTime()) / 1000.0 * g->GetSampleRate() /
                                     g->GetBlockSize());
    const int64_t held = (s->GetSize() + perBlock - 1) / perBlock;
    int32_t capacity = INT32_MAX;
    for (TChannelData* ch : g->StoredChannels)
        capacity = std::min(capacity, ch->InfoCapacity);
    const auto blocks = int32_t(promised > held && promised > capacity ? held : promised);
    for (TChannelData* ch : *g)
        ch->InfoWrite = ch->InfoCount = ch->ReducedWrite = ch->ReducedCount = ch->InfoReadPos = 0;
    std::vector<TReducedRecord> all(size_t(s->GetSize() / 16));
    s->Seek(0, 0);
    if (!all.empty())
        s->ReadBuffer(all.data(), int32_t(all.size() * 16));
    reports.push_back(0);
    size_t next = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        for (TChannelData* ch : g->StoredChannels) {
            const TReducedRecord rec = next < all.size() ? all[next] : TReducedRecord{};
            ++next;
            ch->SetInfoRecord(ch->InfoWrite, rec);
            int32_t w = ch->InfoWrite + 1;
            if (ch->InfoCount < ch->InfoCapacity)
                ch->InfoCount = w;
            if (w >= ch->InfoCapacity)
                w = 0;
            ch->InfoWrite = w;
            ch->CalcBlockInfo(false, false);
        }
        reports.push_back(Round32(double(b) / blocks * 100.0));
    }
}

} // namespace

// The whole block information of a group loads as reading every record in
// turn and summarising it at once did, bit for bit: rings that wrap or not,
// a reduction factor that makes no reduced records, a record held shorter
// than promised (also by part of a record), channels whose rings differ,
// and records enough to be loaded by parts on the workers.
TEST_F(LoadTest, InfoBlocksLoadAsRecordByRecord)
{
    struct Case {
        const char* what;
        int channels;
        int32_t promised;
        int64_t bytes;          // of the info stream
        int32_t info, reduced;  // ring lengths
        int32_t factor;
        int32_t otherInfo, otherReduced;   // the last channel's rings, 0: the same
    };
    const Case cases[] = {
        {"short record, rings hold it", 2, 75, 75 * 2 * 16, 100, 64, 10, 0, 0},
        {"both rings wrap", 3, 40000, 40000 * 3 * 16, 500, 30, 10, 0, 0},
        {"the info ring wraps, the reduced ring holds all", 2, 60001, 60001 * 2 * 16, 700, 10000, 10, 0, 0},
        {"factor the info ring's length", 2, 900, 900 * 2 * 16, 100, 64, 100, 0, 0},
        {"factor beyond the info ring", 2, 900, 900 * 2 * 16, 50, 64, 100, 0, 0},
        {"held shorter, zeros fit the ring", 2, 300, 200 * 2 * 16 + 24, 400, 64, 7, 0, 0},
        {"held shorter, zeros would wrap", 2, 30000, 20000 * 2 * 16 + 8, 400, 64, 7, 0, 0},
        {"held shorter by part of a record, read by parts", 2, 50000, 40000 * 2 * 16 + 8, 400, 8000, 7, 0, 0},
        {"no reduced ring", 2, 2000, 2000 * 2 * 16, 300, 0, 10, 0, 0},
        {"a channel with another info ring", 3, 40000, 40000 * 3 * 16, 500, 10000, 10, 300, 0},
        {"a channel with another reduced ring", 3, 40000, 40000 * 3 * 16, 500, 10000, 10, 0, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recordInfoFile(path, c.channels, c.promised, c.bytes, uint32_t(c.promised));
        // b first: a's data set is then the current one, which the engine asks for.
        Analysis b(4000, c.info, std::max(c.reduced, 1)), a(4000, c.info, std::max(c.reduced, 1));
        a.data.ReductionFactor = b.data.ReductionFactor = c.factor;
        TLoadEngine2 other;
        other.OnProgress = engine.OnProgress;
        std::vector<int32_t> want;
        b.open(other, path);
        a.open(engine, path);
        for (Analysis* x : {&a, &b}) {
            TChannelList& stored = x->group(0)->StoredChannels;
            if (c.reduced == 0)
                for (TChannelData* ch : stored)
                    ch->SetReducedCapacity(0);
            if (c.otherInfo > 0)
                stored[stored.Count() - 1]->SetInfoCapacity(c.otherInfo);
            if (c.otherReduced > 0)
                stored[stored.Count() - 1]->SetReducedCapacity(c.otherReduced);
        }
        reports.clear();
        engine.LoadInfoBlocks(a.group(0));
        loadInfoRecordByRecord(other, b.group(0), want);
        EXPECT_EQ(reports, want);
        for (int k = 0; k < c.channels; ++k) {
            SCOPED_TRACE(k);
            const TChannelData& x = *a.group(0)->StoredChannels[k];
            const TChannelData& y = *b.group(0)->StoredChannels[k];
            EXPECT_EQ(x.InfoWrite, y.InfoWrite);
            EXPECT_EQ(x.InfoCount, y.InfoCount);
            EXPECT_EQ(x.InfoReadPos, y.InfoReadPos);
            EXPECT_EQ(x.ReducedWrite, y.ReducedWrite);
            EXPECT_EQ(x.ReducedCount, y.ReducedCount);
            const float xs[] = {x.ReducedMin, x.ReducedMax, x.ReducedMean, x.ReducedRms};
            const float ys[] = {y.ReducedMin, y.ReducedMax, y.ReducedMean, y.ReducedRms};
            EXPECT_EQ(std::memcmp(xs, ys, sizeof xs), 0);
            EXPECT_EQ(std::memcmp(x.Buffer->Info.data(), y.Buffer->Info.data(), x.Buffer->Info.size() * 16), 0);
            EXPECT_EQ(std::memcmp(x.Buffer->Reduced.data(), y.Buffer->Reduced.data(), x.Buffer->Reduced.size() * 16), 0);
        }
        engine.CloseDataFile();
        other.CloseDataFile();
        std::filesystem::remove(path);
    }
}
