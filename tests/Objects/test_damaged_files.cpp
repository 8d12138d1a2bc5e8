// Recorded data files after damage: record times promising far more than the
// file holds, a writer killed early, a flipped bit in any page header. What is
// there loads, what is not loads as zeros, nothing runs without end, and the
// damage is told.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

#include "DamagedFileUtil.h"
#include "platform/Exception.h"

using namespace kv;
using namespace kvtest;

// A record time of 8.5e10 ms in the channel setup promises 2.1 billion
// blocks; the file holds 25. The load takes what is there, at once.
TEST_F(DamagedFileTest, RecordTimesPromisingBillionsOfBlocks)
{
    record(path, 10000, 8.5e10f, 25);
    Analysis a(4000, 50000);
    Watchdog dog;
    dog.Arm(30, "loading a record of 8.5e10 ms");
    const auto t0 = std::chrono::steady_clock::now();
    a.open(engine, path);
    auto* g = a.group(0);
    engine.LoadInfoBlocks(g);
    engine.LoadViewBlocks(g, -100, 100);
    engine.LoadViewBlocks(g, 1e9, 2e9);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dog.Disarm();
    EXPECT_LT(s, 1.0);
    TChannelData* ch = g->StoredChannels[0];
    EXPECT_EQ(ch->InfoCount, 25);
    EXPECT_EQ(g->InfoComplete, 1);
    EXPECT_FLOAT_EQ(g->LoadedInfoEnd, 25 * 40 - 100);   // 40 ms per block
    for (int b = 0; b < 25; ++b)
        EXPECT_FALSE(isZero(ch->GetInfoRecord(b))) << b;
}

// A 1 h recording killed after 300 flushes: the info ring holds the 1500
// blocks it stored, record for record, and a ring smaller than that holds the
// newest of them; no zeros are written over records read.
TEST_F(DamagedFileTest, RecordingKilledEarlyKeepsItsInfoRecords)
{
    ASSERT_NO_FATAL_FAILURE(runUntilKilled([&](auto die) {
        TestRecording rec({{2, {0, 1}, 2}}, 8200, 64);
        rec.group(0)->PostTrigTime = 3.6e6f - 100;
        TStoreEngine store;
        store.FileName = path;
        store.DataSet = &rec.data;
        store.StartStoring();
        rec.data.WriteSetup(*store.GetStoreStream("CHSETUP"));
        store.FlushStore();
        for (int i = 0; i < 300; ++i) {
            rec.feed(0, 2000);
            store.StoreBlocks(rec.group(0));
        }
        die();
    }));
    const auto summary = [](int c, int b) {
        double lo = 1e30, hi = -1e30;
        for (int64_t n = int64_t(b) * 400; n < int64_t(b) * 400 + 400; ++n) {
            lo = std::min(lo, signalValue(c, n, 2));
            hi = std::max(hi, signalValue(c, n, 2));
        }
        return std::pair(lo, hi);
    };
    struct Case { int32_t ring; int32_t count; int32_t firstBlock; };
    for (const Case c : {Case{50000, 1500, 0}, Case{1000, 1000, 500}}) {
        Analysis a(4000, c.ring);
        a.open(engine, path);
        EXPECT_EQ(engine.WasNotClosed(), 1);
        auto* g = a.group(0);
        engine.LoadInfoBlocks(g);
        for (int k = 0; k < 2; ++k) {
            TChannelData* ch = g->StoredChannels[k];
            ASSERT_EQ(ch->InfoCount, c.count) << c.ring;
            // Oldest first: place (InfoWrite + j) mod count holds block firstBlock + j.
            for (int j = 0; j < c.count; j += 37) {
                const TReducedRecord r = ch->GetInfoRecord((ch->InfoWrite + j) % c.count);
                const auto [lo, hi] = summary(k, c.firstBlock + j);
                ASSERT_FLOAT_EQ(r.Min, ch->RawToValue(lo)) << c.ring << " " << k << " " << j;
                ASSERT_FLOAT_EQ(r.Max, ch->RawToValue(hi)) << c.ring << " " << k << " " << j;
            }
        }
        EXPECT_EQ(g->InfoComplete, c.count < c.ring ? 1 : 0);
        if (g->InfoComplete) {
            EXPECT_FLOAT_EQ(g->LoadedInfoStart, -100);
            EXPECT_FLOAT_EQ(g->LoadedInfoEnd, 1500 * 4 - 100);
        }
    }
    EXPECT_TRUE(notices.empty());   // interrupted, not damaged: the flag says it
}

// Every single-bit flip of every page header of a recording whose raw and
// info streams span several pages: the file opens, every stream holds its
// own bytes up to where its damage was found (the whole stream when the
// header could be repaired, else up to its last intact page), the loads give
// the recorded blocks up to there and zeros after, and every damage read is
// told.
TEST_F(DamagedFileTest, EverySingleBitFlipOfEveryPageHeader)
{
    record(path, 100000, 1500);   // 400 blocks: raw data on 5 pages, info on 2
    const std::vector<uint8_t> pristine = fileBytes(path);
    const std::vector<PageAt> headers = pageHeaders(pristine);
    ASSERT_EQ(headers.size(), 12u);

    Analysis a(160000, 1000);
    a.open(engine, path);
    std::map<std::string, std::vector<uint8_t>> original;
    for (const auto& s : engine.Container->Streams)
        original[s->GetName()] = streamBytes(*s);
    engine.LoadInfoBlocks(a.group(0));
    engine.LoadViewBlocks(a.group(0), -100, 1500);
    const Loaded whole = snapshot(*a.group(0));
    ASSERT_EQ(whole.info[0].size(), 400u);
    ASSERT_EQ(whole.samples[0].size(), 400u * 400);
    for (int k = 0; k < 2; ++k)   // the baseline is the recorded signal
        for (size_t n = 0; n < whole.samples[size_t(k)].size(); n += 101)
            ASSERT_EQ(whole.samples[size_t(k)][n], signalValue(k == 0 ? 0 : 2, int64_t(n), 2));

    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::map<TStreamDamage, int> outcomes;
    Watchdog dog;
    for (const PageAt& h : headers) {
        for (int bit = 0; bit < 24 * 8; ++bit) {
            const std::string what = h.stream + " page " + std::to_string(h.page) + " bit " + std::to_string(bit);
            const off_t at = off_t(h.pos + bit / 8);
            const uint8_t flipped = uint8_t(pristine[size_t(at)] ^ (1u << (bit % 8)));
            ASSERT_EQ(::pwrite(fd, &flipped, 1, at), 1);
            dog.Arm(30, what);
            notices.clear();
            ASSERT_NO_THROW(a.open(engine, path)) << what;
            TTrigger trigger;
            ASSERT_NO_THROW(engine.ReadTriggerSetup(trigger)) << what;
            for (const char* name : {"CHSETUP", "TRIGGER", "D_SCOPE", "GLHEADER"})
                engine.NoticeDamage(name);
            auto* g = a.group(0);
            engine.LoadInfoBlocks(g);
            engine.LoadViewBlocks(g, -100, 1500);
            dog.Disarm();

            std::set<std::string> told;
            for (const std::string& t : notices)
                told.insert(t.substr(path.size() + 9, t.find_first_of(" :", path.size() + 9) - path.size() - 9));
            TMultiStream64& c = *engine.Container;
            auto check = [&](TVirtualStream64& s, const std::vector<uint8_t>* bytes) {
                const std::string name = s.GetName();
                switch (s.Damage) {
                case TStreamDamage::None:
                    EXPECT_EQ(s.GetSize(), s.ClaimedSize) << what << " " << name;
                    break;
                case TStreamDamage::Repaired:
                    EXPECT_EQ(s.GetSize(), s.ClaimedSize) << what << " " << name;
                    break;
                default:   // up to the last intact page
                    EXPECT_EQ(s.GetSize(), int64_t(s.DamagedPage) * s.PageSize) << what << " " << name;
                    EXPECT_LE(s.GetSize(), s.ClaimedSize) << what << " " << name;
                }
                if (s.Damage != TStreamDamage::None) {
                    ++outcomes[s.Damage];
                    EXPECT_EQ(told.count(name), 1u) << what << " " << name << " not told";
                }
                if (bytes) {
                    const std::vector<uint8_t> got = streamBytes(s);
                    ASSERT_LE(got.size(), bytes->size()) << what << " " << name;
                    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes->begin())) << what << " " << name;
                }
            };
            check(*c.IndexStream, nullptr);
            for (const auto& s : c.Streams)
                check(*s, &original[s->GetName()]);

            // The loads: recorded blocks while the stream holds them, zeros after.
            const Loaded now = snapshot(*g);
            const int64_t infoHeld = c.GetStream("IB0")->GetSize() / 32;
            const int64_t rawSize = c.GetStream("DB0")->GetSize();
            for (size_t k = 0; k < 2; ++k) {
                ASSERT_EQ(now.info[k].size(), 400u) << what;
                for (size_t b = 0; b < 400; ++b) {
                    if (int64_t(b) < infoHeld)
                        ASSERT_EQ(std::memcmp(&now.info[k][b], &whole.info[k][b], 16), 0) << what << " info " << b;
                    else
                        ASSERT_TRUE(isZero(now.info[k][b])) << what << " info " << b;
                }
                ASSERT_EQ(now.samples[k].size(), whole.samples[k].size()) << what;
                // Each channel's 800 bytes of a block load when they are all there.
                const int64_t end = rawSize - int64_t(k + 1) * 800;
                const size_t kept = end < 0 ? 0 : size_t(end / 1600 + 1) * 400;
                ASSERT_TRUE(std::equal(now.samples[k].begin(), now.samples[k].begin() + ptrdiff_t(kept),
                                       whole.samples[k].begin()))
                    << what;
                ASSERT_TRUE(std::all_of(now.samples[k].begin() + ptrdiff_t(kept), now.samples[k].end(),
                                        [](int16_t v) { return v == 0; }))
                    << what;
            }
            ASSERT_EQ(::pwrite(fd, &pristine[size_t(at)], 1, at), 1);
        }
    }
    ::close(fd);
    // Both kinds occur: headers repaired, and streams ended at a page.
    EXPECT_GT(outcomes[TStreamDamage::Repaired], 0);
    EXPECT_GT(outcomes[TStreamDamage::Broken], 0);
    std::printf("repaired %d, ended at a page %d, beyond the file %d\n", outcomes[TStreamDamage::Repaired],
                outcomes[TStreamDamage::Broken], outcomes[TStreamDamage::Cut]);
}

