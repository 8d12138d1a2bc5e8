// Crafted channel setups under AddressSanitizer: a zero block size, huge
// counts, every truncation and random corruption either read or raise an
// error, never crash, and a refused setup leaves the data set as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ModelTestUtil.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "modules/records/DaqModules.h"
#include "platform/Exception.h"

using namespace kv;
using namespace modeltest;

namespace {

struct Set {
    Set() : pool(4000, 8, 8)
    {
        ds.Pool = &pool;
        for (int g = 0; g < 2; ++g) {
            auto* group = new TScopeChannelGroup;
            for (int i = 0; i < 4; ++i)
                group->Add(new TChannelData);
            ds.AddGroup(group);
        }
        for (int i = 0; i < 8; ++i) {
            ds.Channels[i]->Used = 1;
            ds.Channels[i]->Comment = "channel " + std::to_string(i);
            ds.Channels[i]->GetModule()->ModuleType = int16_t(i * 3 - 2);
        }
        ds.Channels.ReserveBuffers(pool);
        ds.UpdateUsedChannels(false);
    }
    std::vector<uint8_t> Dump()
    {
        TMemoryStream64 m;
        ds.WriteSetup(m);
        return streamBytes(m);
    }
    TBufferManager pool;
    TScopeData ds;
};

// Reads bytes into a fresh set; a refusal must leave it unchanged.
void Probe(const std::vector<uint8_t>& bytes, bool keep, const std::string& what)
{
    Set s;
    const std::vector<uint8_t> before = s.Dump();
    std::vector<TChannelData*> channels(s.ds.Channels.begin(), s.ds.Channels.end());
    const int32_t next = s.pool.NextFree;
    TMemoryStream64 m;
    loadStream(m, bytes);
    try {
        s.ds.ReadSetup(m, keep);
    } catch (const Exception&) {
        EXPECT_EQ(s.Dump(), before) << what;
        EXPECT_EQ(std::vector<TChannelData*>(s.ds.Channels.begin(), s.ds.Channels.end()), channels) << what;
        EXPECT_EQ(s.pool.NextFree, next) << what;
        return;
    }
    // Accepted: the set is consistent enough to be written and used.
    (void)s.Dump();
    for (TChannelData* ch : s.ds.Channels) {
        ch->CalcBlockInfo(true, true);
        if (ch->RingLength > 0)
            (void)ch->GetSampleValue(ch->RingIndex(0));
    }
}

size_t After(const std::vector<uint8_t>& b, const char* marker)
{
    std::vector<uint8_t> m{0x86};
    m.insert(m.end(), marker, marker + 6);
    return size_t(std::search(b.begin(), b.end(), m.begin(), m.end()) - b.begin()) + 7;
}

std::vector<uint8_t> Patched(std::vector<uint8_t> b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
    return b;
}

} // namespace

TEST(SetupAsan, CraftedRecordsRaiseAndChangeNothing)
{
    Set src;
    const std::vector<uint8_t> good = src.Dump();
    const size_t dataPr = After(good, "DataPr"), channS = After(good, "ChannS"), daqGrS = After(good, "DaqGrS");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool keepRefuses = true;   // keep reads no more than it has and does not regroup
    } cases[] = {
        {"block size 0", Patched(good, dataPr + 16, 0)},
        {"channel count 2^31-1", Patched(good, channS, 0x7FFFFFFF)},
        {"channel count -2^31", Patched(good, channS, int32_t(0x80000000))},
        {"channel count 1024", Patched(good, channS, 1024), false},
        {"group count 2^31-1", Patched(good, daqGrS, 0x7FFFFFFF)},
        {"group count 200", Patched(good, daqGrS, 200), false},
        {"group of 2^31-1 channels", Patched(good, After(good, "GroupS") + 4, 0x7FFFFFFF), false},
        {"name length 2^31-1", Patched(good, After(good, "Channl") + 38, 0x7FFFFFFF)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() * 2 / 3))},
    };
    for (const Case& c : cases)
        for (bool keep : {false, true}) {
            Set s;
            const std::vector<uint8_t> before = s.Dump();
            TMemoryStream64 m;
            loadStream(m, c.bytes);
            if (keep && !c.keepRefuses) {
                EXPECT_NO_THROW(s.ds.ReadSetup(m, keep)) << c.what;
                continue;
            }
            EXPECT_THROW(s.ds.ReadSetup(m, keep), EReadError) << c.what << (keep ? " keep" : " rebuild");
            EXPECT_EQ(s.Dump(), before) << c.what;
        }
}

TEST(SetupAsan, EveryTruncationIsReadOrRefused)
{
    Set src;
    const std::vector<uint8_t> good = src.Dump();
    for (size_t n = 0; n < good.size(); ++n)
        for (bool keep : {false, true})
            Probe(std::vector<uint8_t>(good.begin(), good.begin() + long(n)), keep, "prefix " + std::to_string(n));
}

TEST(SetupAsan, RandomCorruptionIsReadOrRefused)
{
    Set src;
    const std::vector<uint8_t> good = src.Dump();
    std::mt19937 rng(1234);
    std::uniform_int_distribution<size_t> where(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), flips(1, 4);
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> b = good;
        for (int k = flips(rng); k > 0; --k)
            b[where(rng)] = uint8_t(byte(rng));
        Probe(b, round % 2 == 0, "round " + std::to_string(round));
    }
}

TEST(SetupAsan, CorruptTriggerRecordsAreRefused)
{
    TTrigger t;
    TMemoryStream64 m;
    t.WriteToStream(&m);
    const std::vector<uint8_t> good = streamBytes(m);
    std::mt19937 rng(99);
    std::uniform_int_distribution<size_t> where(0, good.size() - 1);
    for (int round = 0; round < 800; ++round) {
        std::vector<uint8_t> b = good;
        if (round < int(good.size()))
            b.resize(size_t(round));   // every truncation first
        else
            b[where(rng)] = uint8_t(rng());
        TTrigger x;
        loadStream(m, b);
        try {
            x.ReadFromStream(&m);
        } catch (const Exception&) {
            EXPECT_EQ(x.CondCount, 8);
            EXPECT_EQ(x.Conditions.size(), 8u);
        }
        EXPECT_EQ(int32_t(x.Conditions.size()), x.CondCount);
    }
}
