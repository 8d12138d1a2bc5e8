// Data set and channel groups: colours and names, used lists, trigger times,
// and the channel setup "CHSETUP" in rebuild and keep modes, including
// records that must be refused without changing the data set.
#include <gtest/gtest.h>

#include <cstring>

#include "ModelTestUtil.h"
#include "Objects/DataUnit.h"
#include "modules/records/DaqModules.h"
#include "platform/Exception.h"

using namespace kv;
using namespace modeltest;

namespace {

// The group comes back as a raw pointer which the tests pass straight to AddGroup and do not
// delete themselves.
TScopeChannelGroup* NewGroup(int channels)
{
    auto* g = new TScopeChannelGroup;
    for (int i = 0; i < channels; ++i)
        g->Add(new TChannelData);
    return g;
}

// Two groups of four channels as a driver builds them, with distinct
// settings per channel.
void Build(TScopeData& ds, TBufferManager& pool)
{
    ds.Pool = &pool;
    ds.AddGroup(NewGroup(4));
    ds.AddGroup(NewGroup(4));
    ds.SampleRate = 250000;
    ds.BlockSize = 400;
    ds.StartTime = 45000.75;
    for (int i = 0; i < 8; ++i) {
        TChannelData* ch = ds.Channels[i];
        ch->ID = TChannelID{2, {0, uint16_t(i), 0, 0, 0}};
        // Channels 1, 4 and 7 stay off, so a channel's place in the used list differs from its
        // index from channel 2 on.
        ch->Used = i % 3 != 1;
        ch->Scale = 1.0f + i;
        ch->Offset = 0.1f * i;
        // Different dividers give the groups different rates, 250000 and 125000, and leave the
        // data set without a common divider.
        ch->Divider = i < 4 ? 1 : 2;
        ch->Unit = "u" + std::to_string(i);
        ch->Comment = "c" + std::to_string(i);
        ch->FullScale = 65536;
        ch->GetModule()->ModuleType = int16_t(i);
    }
    // One group gets its own time before the trigger, the other its own time after it. Swapped
    // groups or swapped fields would then show up in a comparison.
    static_cast<TScopeChannelGroup*>(ds.Groups[0])->PreTrigTime = 12.5f;
    static_cast<TScopeChannelGroup*>(ds.Groups[1])->PostTrigTime = 77.0f;
    // Buffers can be reserved only once the groups have brought in their channels, and the used
    // lists are built last, from the flags set in the loop.
    ds.Channels.ReserveBuffers(pool);
    ds.UpdateUsedChannels(false);
}

std::vector<uint8_t> SetupBytes(TScopeData& ds)
{
    TMemoryStream64 m;
    ds.WriteSetup(m);
    return streamBytes(m);
}

// A failed ASSERT leaves just this helper, and the calling test goes on. The counts are asserted
// before each loop because the loops index both data sets by the count of the first.
void ExpectSameSetup(const TScopeData& a, const TScopeData& b)
{
    EXPECT_EQ(a.SampleRate, b.SampleRate);
    EXPECT_EQ(a.BlockSize, b.BlockSize);
    EXPECT_EQ(a.StartTime, b.StartTime);
    ASSERT_EQ(a.Channels.Count(), b.Channels.Count());
    for (int i = 0; i < a.Channels.Count(); ++i) {
        const TChannelData& x = *a.Channels[i];
        const TChannelData& y = *b.Channels[i];
        EXPECT_EQ(x.Name, y.Name) << i;
        EXPECT_EQ(x.Color, y.Color) << i;
        EXPECT_EQ(x.Used, y.Used) << i;
        EXPECT_EQ(x.Scale, y.Scale) << i;
        EXPECT_EQ(x.Offset, y.Offset) << i;
        EXPECT_EQ(x.Divider, y.Divider) << i;
        EXPECT_EQ(x.Unit, y.Unit) << i;
        EXPECT_EQ(x.Comment, y.Comment) << i;
        EXPECT_EQ(x.FullScale, y.FullScale) << i;
        EXPECT_EQ(x.GetModule()->ModuleType, y.GetModule()->ModuleType) << i;
        EXPECT_EQ(x.ID, y.ID) << i;
    }
    ASSERT_EQ(a.Groups.Count(), b.Groups.Count());
    for (int g = 0; g < a.Groups.Count(); ++g) {
        auto* x = dynamic_cast<TScopeChannelGroup*>(a.Groups[g]);
        auto* y = dynamic_cast<TScopeChannelGroup*>(b.Groups[g]);
        ASSERT_TRUE(x && y);
        EXPECT_EQ(x->PreTrigTime, y->PreTrigTime);
        EXPECT_EQ(x->PostTrigTime, y->PostTrigTime);
        ASSERT_EQ(x->Count(), y->Count());
        // The group must hold the very objects of the flat channel list, not equal copies. The
        // index g * 4 + k makes this helper fit for groups of four only.
        for (int k = 0; k < x->Count(); ++k)
            EXPECT_EQ(y->GetChannel(k), b.Channels[g * 4 + k]);
    }
    ASSERT_EQ(a.UsedChannels.Count(), b.UsedChannels.Count());
}

} // namespace

TEST(DataSet, AddGroupNamesAndColoursUpToTheLastEntry)
{
    TScopeData ds;
    ds.AddGroup(NewGroup(4));
    ASSERT_EQ(ds.GetChannelCount(), 4);
    const int32_t first[4] = {0x0000FF, 0x00FF00, 0xFFFF00, 0xFF00FF};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ds.Channels[i]->Name, "AI " + std::to_string(i));
        EXPECT_EQ(ds.Channels[i]->Color, first[i]);
        EXPECT_EQ(ds.Channels[i]->Group, ds.Groups[0]);
        EXPECT_EQ(ds.Channels[i]->DataSet, &ds);
    }
    // This makes 66 channels, 0 to 65. Names and colours go on counting across groups, so the
    // second group starts at "AI 4".
    ds.AddGroup(NewGroup(62));
    // The colour is compared as unsigned because these values have the top bit set.
    EXPECT_EQ(uint32_t(ds.Channels[62]->Color), 0xFF000002u) << "63rd channel";
    EXPECT_EQ(uint32_t(ds.Channels[63]->Color), 0xFF00000Fu) << "64th channel";
    EXPECT_EQ(uint32_t(ds.Channels[65]->Color), 0xFF00000Fu) << "and every later one";
    EXPECT_EQ(ds.Channels[65]->Name, "AI 65");
    EXPECT_EQ(ds.Groups[1]->GetGroupIndex(), 1);
}

TEST(DataSet, UsedListsAndCommonValues)
{
    TScopeData ds;
    TBufferManager pool(4000, 10, 10);
    Build(ds, pool);
    // Channels 1, 4 and 7 are not in use.
    ASSERT_EQ(ds.UsedChannels.Count(), 5);
    // The used channels are 0, 2, 3, 5 and 6, which puts channel 3 at place 2.
    EXPECT_EQ(ds.UsedChannels[2], ds.Channels[3]);
    EXPECT_EQ(ds.Channels[3]->UsedIndex, 2);
    // Of the channels 4 to 7 in this group, 5 and 6 are in use.
    EXPECT_EQ(ds.Groups[1]->StoredChannels.Count(), 2);
    EXPECT_EQ(ds.Groups[0]->GetSampleRate(), 250000);
    // The group's rate is the data set's rate over the divider: 250000 / 2.
    EXPECT_EQ(ds.Groups[1]->GetSampleRate(), 125000);
    EXPECT_EQ(ds.Channels.GetDivider(), -1) << "dividers differ";
    EXPECT_EQ(ds.Channels.GetSampleSize(), 2);
    EXPECT_EQ(ds.Groups[0]->GetDBPos(), 0);
    // With true the list takes in every channel, whatever its flag says.
    ds.UpdateUsedChannels(true);
    EXPECT_EQ(ds.UsedChannels.Count(), 8);
    EXPECT_THROW(ds.Channels.GetChannel(8), EListError);
    // The sample rate is divided by this value, so zero has to be refused.
    EXPECT_THROW(ds.Channels.SetDivider(0), ERangeError);
}

TEST(DataSet, TriggerTimes)
{
    TScopeData ds;
    ds.AddGroup(NewGroup(2));
    auto* g = static_cast<TScopeChannelGroup*>(ds.Groups[0]);
    EXPECT_EQ(ds.MaxPostTrigTime(), 0.0f) << "no group in use";
    ds.Channels[1]->Used = 1;
    // Setting the flag is enough for the group to count, without a call of UpdateUsedChannels. The
    // 200 ms are the group's initial value.
    EXPECT_EQ(ds.MaxPostTrigTime(), 200.0f);
    ds.Mode = dmLive;
    // One block lasts 1000 / 100000 s = 10 ms, and in live mode half of it lies before the trigger
    // and half after: 5 ms each.
    ds.BlockSize = 1000;
    ds.SampleRate = 100000;
    TScopeData* current = &ds;
    BindDataGlobals({&current, nullptr, nullptr, {}});
    EXPECT_FLOAT_EQ(g->GetPreTrigTime(), 5.0f);
    EXPECT_FLOAT_EQ(g->GetPostTrigTime(), 5.0f);
    ds.SampleRate = 0;   // a bad rate gives no time, not a division by zero
    EXPECT_EQ(g->GetPreTrigTime(), 0.0f);
    // While recording, the group's own time is returned, and the rate, still 0 here, plays no
    // part.
    ds.Mode = dmRecording;
    EXPECT_EQ(g->GetPreTrigTime(), 100.0f);
    // The binding refers to locals of this test and must be gone before they are.
    BindDataGlobals({});
}

// A record that ends inside a block runs on to the block's end, and the
// times say so: the drivers' count Trunc(R x (Pre + Post) / 1000 + 0.01)
// and the reader's Trunc((Post + Pre) / 1000 x R / B) then agree on whole
// blocks. Whole records keep their times to the bit.
TEST(DataSet, ARecordIsLengthenedToItsLastWholeBlock)
{
    struct Case {
        int32_t rate;
        float pre, post;
        float covered;   // the post-trigger time afterwards
    };
    // The first case worked through: 1000 ms at 1000 Hz are 1000 samples, which need 3 blocks of
    // 400. Those 1200 samples last 1200 ms, and less the 500 ms before the trigger 700 ms remain.
    // In the third, 1500 samples become 1600, or 160 ms, and 160 - 50 = 110.
    const Case cases[] = {
        {1000, 500, 500, 700},   // 1000 samples: 3 blocks, 1200 samples
        {5000, 50, 150, 190},    // 1000 samples at 5 kHz
        {10000, 50, 100, 110},   // 1500 samples: 4 blocks
        {10000, 25, 75, 95},
        {10000, 100, 300, 300},   // 4000 samples: whole
        {50000, 50, 150, 150},    // 10000 samples: whole
        {1000, 0, 0, 0},          // nothing to record
    };
    for (const Case& c : cases) {
        TScopeData ds;
        ds.AddGroup(NewGroup(1));
        ds.SampleRate = c.rate;
        ds.BlockSize = 400;
        auto* g = static_cast<TScopeChannelGroup*>(ds.Groups[0]);
        g->PreTrigTime = c.pre;
        g->PostTrigTime = c.post;
        // The result tells whether the time was changed, so it has to be false for the whole
        // records and the empty one.
        EXPECT_EQ(g->CoverWholeBlocks(), c.covered != c.post) << c.rate << " " << c.pre << " " << c.post;
        EXPECT_EQ(g->PostTrigTime, c.covered) << c.rate << " " << c.pre << " " << c.post;
        // All of the added time goes after the trigger; the start of the record must not move.
        EXPECT_EQ(g->PreTrigTime, c.pre);
    }
    // Rates and times of every kind: every asked sample inside the blocks the
    // times promise, and the drivers' count within the next block (a single
    // of a long time at a high rate is coarser than a sample).
    uint64_t x = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed start gives the same cases on every run. Its state must
    // not be zero, since it would then stay zero for good.
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    int lengthened = 0;
    for (int i = 0; i < 20000; ++i) {
        TScopeData ds;
        ds.AddGroup(NewGroup(1));
        ds.SampleRate = int32_t(1000 + next() % 200000000);
        ds.BlockSize = 400;
        auto* g = static_cast<TScopeChannelGroup*>(ds.Groups[0]);
        const double maxMs = 4.0e8 / ds.SampleRate * 1000.0;   // up to 400 million samples
        // The time before the trigger reaches up to a quarter of the longest time after it, so
        // both together stay below about 500 million samples, well within 32 bits.
        g->PreTrigTime = float(double(next() % 1000000) / 1000000.0 * maxMs / 4);
        g->PostTrigTime = float(double(next() % 1000000) / 1000000.0 * maxMs);
        const double r = ds.SampleRate;
        // The times are read through the group at each call, so the same lambda gives the count
        // before and after the lengthening. The 0.01 keeps a product just under a whole number
        // from losing a sample.
        const auto samples = [&] { return int64_t(r * (double(g->PreTrigTime) + g->PostTrigTime) / 1000.0 + 0.01); };
        const int64_t asked = samples();
        lengthened += g->CoverWholeBlocks();
        const int64_t got = samples();
        // There is no such margin here: a time that falls a hair short of the last block's end
        // would be cut to one block fewer.
        const int64_t blocks = int64_t((double(g->PostTrigTime) + g->PreTrigTime) / 1000.0 * r / 400);
        // Adding 399 rounds up to whole blocks: 1000 samples asked give 1399 / 400 = 3, and 1200
        // give 3 as well.
        ASSERT_EQ(blocks, (asked + 399) / 400) << i << " rate " << r << " pre " << g->PreTrigTime;
        ASSERT_GE(got, blocks * 400) << i;
        ASSERT_LT(got, blocks * 400 + 400) << i;
    }
    // Few random lengths fall on a whole number of blocks, so a lower count would mean that the
    // loop hardly tested any lengthening.
    EXPECT_GT(lengthened, 19000);
}

TEST(ChannelSetup, RoundTripRebuildTwoGroupsOfFour)
{
    TBufferManager pool(4000, 10, 10);
    TScopeData a;
    Build(a, pool);
    const std::vector<uint8_t> bytes = SetupBytes(a);

    // A pool of its own lets the test tell which buffers the reading handed out.
    TBufferManager pool2(4000, 10, 10);
    TScopeData b;
    b.Pool = &pool2;
    b.AddGroup(NewGroup(3));   // replaced by the rebuild
    TMemoryStream64 m;
    loadStream(m, bytes);
    b.ReadSetup(m, false);
    ExpectSameSetup(a, b);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(b.Channels[i]->DataSet, &b);
        EXPECT_EQ(b.Channels[i]->Group, b.Groups[i / 4]);
        EXPECT_EQ(b.Channels[i]->Buffer, pool2[i]) << "buffers handed out from the first again";
        // A buffer of 4000 bytes holds 2000 samples of two bytes.
        EXPECT_EQ(b.Channels[i]->RingLength, 2000);
    }
    EXPECT_EQ(b.UsedChannels.Count(), 5);
    // Written again, the setup is byte for byte the same.
    EXPECT_EQ(SetupBytes(b), bytes);
}

TEST(ChannelSetup, RoundTripKeepUpdatesInPlace)
{
    TBufferManager pool(4000, 10, 10);
    TScopeData a;
    Build(a, pool);
    const std::vector<uint8_t> bytes = SetupBytes(a);

    TBufferManager pool2(4000, 10, 10);
    TScopeData b;
    Build(b, pool2);
    // Both data sets come from Build and would be equal without any reading. These values are
    // spoiled first so that the comparison can succeed only if they are read back.
    for (int i = 0; i < 8; ++i) {
        b.Channels[i]->Scale = -1.0f;
        b.Channels[i]->Unit = "x";
        b.Channels[i]->GetModule()->ModuleType = -1;
    }
    static_cast<TScopeChannelGroup*>(b.Groups[0])->PreTrigTime = 1.0f;
    // The addresses are noted before the reading, because equal contents alone would not show
    // whether channels and modules were kept or made anew.
    std::vector<TChannelData*> before(b.Channels.begin(), b.Channels.end());
    std::vector<TVoskModule*> modules;
    for (TChannelData* ch : b.Channels)
        modules.push_back(ch->GetModule());
    TMemoryStream64 m;
    loadStream(m, bytes);
    b.ReadSetup(m, true);
    ExpectSameSetup(a, b);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(b.Channels[i], before[size_t(i)]) << "the same channel objects";
        EXPECT_EQ(b.Channels[i]->GetModule(), modules[size_t(i)]) << "the same module objects, read in place";
    }
    EXPECT_EQ(pool2.NextFree, 0) << "the pool is reset for the caller's ReserveBuffers";
}

TEST(ChannelSetup, KeepWithMoreOrFewerChannelsThanStored)
{
    TBufferManager pool(4000, 10, 10);
    TScopeData four;
    four.Pool = &pool;
    four.AddGroup(NewGroup(4));
    for (int i = 0; i < 4; ++i) {
        four.Channels[i]->Used = 1;
        four.Channels[i]->Unit = "four";
    }
    TScopeData eight;
    eight.Pool = &pool;
    eight.AddGroup(NewGroup(4));
    eight.AddGroup(NewGroup(4));
    for (int i = 0; i < 8; ++i) {
        eight.Channels[i]->Used = 1;
        eight.Channels[i]->Unit = "eight";
    }
    const std::vector<uint8_t> fromFour = SetupBytes(four), fromEight = SetupBytes(eight);

    TMemoryStream64 m;
    loadStream(m, fromFour);
    eight.ReadSetup(m, true);
    for (int i = 0; i < 8; ++i) {
        // Channels beyond the stored four are switched off but keep their other settings, as the
        // unit shows.
        EXPECT_EQ(eight.Channels[i]->Used, i < 4 ? 1 : 0) << i;
        EXPECT_EQ(eight.Channels[i]->Unit, i < 4 ? "four" : "eight") << i;
    }
    // This data set has no pool, and keep mode must manage without one.
    TScopeData small;
    small.AddGroup(NewGroup(4));
    loadStream(m, fromEight);
    small.ReadSetup(m, true);
    EXPECT_EQ(small.GetChannelCount(), 4);
    EXPECT_EQ(small.Channels[3]->Unit, "eight");
    EXPECT_EQ(m.Position(), m.Size()) << "the rest is skipped to the end marker";
}

TEST(ChannelSetup, VersionOneStartTimeAndZeroSampleRate)
{
    TMemoryStream64 m;
    // The section is written by hand: version, start time, sample rate and block size. In version
    // 1 the start time is a four-byte float, and nothing follows the section.
    WriteSectionStart(m, "DataPr");
    m.WriteValue<int32_t>(1);
    m.WriteValue(12.5f);
    m.WriteValue<int32_t>(0);
    m.WriteValue<int32_t>(500);
    WriteSectionEnd(m, "DataPr");
    m.Seek(0, 0);
    TScopeData ds;
    ds.ReadSetup(m, false);
    EXPECT_EQ(ds.StartTime, 12.5);
    // A stored rate of zero is replaced by 100000, while a negative one is refused, as the test of
    // bad records shows.
    EXPECT_EQ(ds.SampleRate, 100000);
    EXPECT_EQ(ds.BlockSize, 500);
}

TEST(ChannelSetup, BadRecordsLeaveTheDataSetAsItWas)
{
    TBufferManager pool(4000, 10, 10);
    TScopeData src;
    Build(src, pool);
    const std::vector<uint8_t> good = SetupBytes(src);
    // Finds the byte 0x86 followed by the six characters of the name and returns the offset just
    // behind them, where the section's data begin. A failed EXPECT does not leave the lambda, so
    // the result is capped to lie inside the setup.
    auto find = [&](const char* marker) {
        std::vector<uint8_t> m{0x86};
        m.insert(m.end(), marker, marker + 6);
        auto it = std::search(good.begin(), good.end(), m.begin(), m.end());
        EXPECT_NE(it, good.end()) << marker;
        return std::min(size_t(it - good.begin()) + 7, good.size() - 8);
    };
    // Each case changes its own copy, so `good` stays intact for the next.
    auto patched = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const size_t dataPr = find("DataPr"), channS = find("ChannS"), daqGrS = find("DaqGrS"),
                 groupS = find("GroupS");
    // The data after "DataPr" are a version of 4 bytes, a start time of 8 and a rate of 4. The
    // rate is therefore at 4 + 8 = 12 and the block size at 16. The channel count comes directly
    // after "ChannS". With 9 channels claimed a rebuild runs out of records, while keep mode stops
    // at the eight it has.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool rebuildOnly = false;   // keep mode reads no more than it has
    } cases[] = {
        {"block size 0", patched(dataPr + 4 + 8 + 4, 0)},
        {"negative sample rate", patched(dataPr + 4 + 8, -5)},
        {"huge channel count", patched(channS, 0x7FFFFFFF)},
        {"negative channel count", patched(channS, -1)},
        {"more channels than records", patched(channS, 9), true},
        {"huge group count", patched(daqGrS, 1000000)},
        {"group claims more channels than read", patched(groupS + 4, 5000), true},
        {"truncated in a channel", std::vector<uint8_t>(good.begin(), good.begin() + long(channS + 300))},
        {"truncated in the groups", std::vector<uint8_t>(good.begin(), good.end() - 10)},
    };
    for (bool keep : {false, true}) {
        for (const Case& c : cases) {
            if (keep && c.rebuildOnly)
                continue;
            // Every case gets a fresh data set and pool, so damage left by one refusal cannot
            // carry over into the next.
            TBufferManager pool2(4000, 10, 10);
            TScopeData ds;
            Build(ds, pool2);
            // The record holds units "u0" to "u7", so a channel filled before the error was
            // noticed would give itself away.
            for (int i = 0; i < 8; ++i)
                ds.Channels[i]->Unit = "before";
            std::vector<TChannelData*> channels(ds.Channels.begin(), ds.Channels.end());
            TChannelGroup* g0 = ds.Groups[0];
            // Build has already reserved buffers, and a refused record must not reset the pool
            // under channels that still use them.
            const int32_t next = pool2.NextFree;
            TMemoryStream64 m;
            loadStream(m, c.bytes);
            EXPECT_THROW(ds.ReadSetup(m, keep), EReadError) << c.what << (keep ? " keep" : " rebuild");
            // The count is asserted first because the loop below indexes eight channels.
            ASSERT_EQ(ds.GetChannelCount(), 8) << c.what;
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(ds.Channels[i], channels[size_t(i)]) << c.what;
                EXPECT_EQ(ds.Channels[i]->Unit, "before") << c.what;
            }
            EXPECT_EQ(ds.Groups[0], g0) << c.what;
            // The record comes from Build too and holds the same two values, so these checks tell
            // something mainly in the cases that patch them.
            EXPECT_EQ(ds.BlockSize, 400) << c.what;
            EXPECT_EQ(ds.SampleRate, 250000) << c.what;
            EXPECT_EQ(pool2.NextFree, next) << c.what;
        }
    }
}

TEST(DataSet, SetAverageCountHandsTheFirstUsedChannelsPosition)
{
    TScopeData ds;
    TBufferManager pool(4000, 10, 10);
    Build(ds, pool);
    ds.SetAverageCount(3);   // unbound: nothing happens
    ds.Channels[0]->DBPos = 321;
    // The pointer does not refer to a real TCalcArray. The callback may take its address but must
    // not read through it.
    auto* array = reinterpret_cast<TCalcArray*>(&ds);   // only passed through
    // The starting values of -1 differ from the expected ones, so a callback that is not called
    // fails the test.
    int32_t count = -1, start = -1;
    TCalcArray* seen = nullptr;
    BindDataGlobals({nullptr, nullptr, &array, [&](TCalcArray& a, int32_t n, int32_t s) {
                         seen = &a;
                         count = n;
                         start = s;
                     }});
    ds.SetAverageCount(4);
    // The callback holds references to locals, so it is unbound before they go out of scope.
    BindDataGlobals({});
    EXPECT_EQ(seen, array);
    EXPECT_EQ(count, 4);
    // Channel 0 is the first one in use, and its buffer position is passed on as the start.
    EXPECT_EQ(start, 321);
}
