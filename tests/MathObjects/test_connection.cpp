#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MathObjects/ChannelRig.h"
#include "MathObjects/ConnObjects.h"
#include "platform/Exception.h"

using namespace kv;
using kv::test::ChannelRig;

namespace {

// Sets the main window's mode for one test.
struct MainModeScope {
    explicit MainModeScope(bool measure) { BindMeasureModeQuery([measure] { return measure; }); }
    ~MainModeScope() { BindMeasureModeQuery(nullptr); }
};

std::vector<int16_t> Ramp(int32_t n, int16_t from = 0)
{
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = static_cast<int16_t>(from + i);
    return v;
}

TEST(ChannelConnection, ScalingIsOneForTheRig)
{
    ChannelRig rig(100);
    EXPECT_EQ(rig.ch->RawToValue(0.0), 0.0f);
    EXPECT_EQ(rig.ch->RawToValue(7.0), 7.0f);
}

TEST(ChannelConnection, ConnectRefusesWhatIsNoChannel)
{
    TChannelConnection c;
    try {
        c.Connect(nullptr);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Connection could not connect to source");
    }
    EXPECT_EQ(c.GetSource(), nullptr);
    EXPECT_EQ(c.AvailableCount(), 0);
    EXPECT_EQ(c.GetValue(0), 0.0f);
}

TEST(ChannelConnection, BaseConnectionHasNoValues)
{
    struct Bare : TConnection {
        bool SetSource(TChannelData*) override { return true; }
    } bare;
    EXPECT_EQ(bare.AvailableCount(), 0);
    EXPECT_EQ(bare.GetSource(), nullptr);
    try {
        bare.GetValue(0);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not implemented");
    }
    TChannelConnection c;
    EXPECT_EQ(c.Mode, cmNewest);
    EXPECT_EQ(c.PumpCount, 1);
    EXPECT_EQ(c.ReadPos, 0);
    EXPECT_EQ(c.KindByte, 1);
    EXPECT_EQ(c.KindCode, 2);
}

TEST(ChannelConnection, AllValidSamplesOldestFirst)
{
    ChannelRig rig(100);
    TChannelConnection c;
    c.Connect(rig.ch);
    c.Mode = cmAll;
    rig.Put(Ramp(30));
    ASSERT_EQ(c.AvailableCount(), 30);
    for (int i : {0, 1, 29})
        EXPECT_EQ(c.GetValue(i), float(i)) << i;  // before wrapping: sample I itself
    EXPECT_EQ(c.GetValue(30), 0.0f);             // outside the valid samples
    rig.Put(Ramp(100, 100));                    // 130 samples: wrapped, DBPos 30
    ASSERT_EQ(rig.ch->DBPos.load(), 30);
    ASSERT_EQ(c.AvailableCount(), 100);
    EXPECT_EQ(c.GetValue(0), 100.0f);  // the sample at DBPos, the oldest
    EXPECT_EQ(c.GetValue(69), 169.0f);
    EXPECT_EQ(c.GetValue(70), 170.0f);
    EXPECT_EQ(c.GetValue(99), 199.0f);  // the newest
    EXPECT_EQ(c.GetValue(100), 0.0f);
    EXPECT_EQ(c.GetValue(-1), 0.0f);
}

TEST(ChannelConnection, NewestPumpCountSamples)
{
    ChannelRig rig(100);
    TChannelConnection c;
    c.Connect(rig.ch);
    c.SetPumpCount(10);
    rig.Put(Ramp(105));  // DBPos 5
    ASSERT_EQ(c.AvailableCount(), 10);
    EXPECT_EQ(c.GetValue(0), 95.0f);  // wraps back over the ring's end
    EXPECT_EQ(c.GetValue(4), 99.0f);
    EXPECT_EQ(c.GetValue(5), 100.0f);
    EXPECT_EQ(c.GetValue(9), 104.0f);
    EXPECT_EQ(c.GetValue(10), 0.0f);
}

TEST(ChannelConnection, PumpCountNeverExceedsTheRing)
{
    ChannelRig rig(100);
    TChannelConnection c;
    c.Connect(rig.ch);
    c.SetPumpCount(1000);
    EXPECT_EQ(c.PumpCount, 100);
    c.SetPumpCount(-5);
    EXPECT_EQ(c.PumpCount, 0);
    c.PumpCount = 500;  // set past the clamp: still bounded where it is used
    rig.Put(Ramp(150));
    EXPECT_EQ(c.AvailableCount(), 100);
    EXPECT_EQ(c.GetValue(0), 50.0f);
    EXPECT_EQ(c.GetValue(99), 149.0f);
    EXPECT_EQ(c.GetValue(100), 0.0f);
    const TPumpView v = c.View();
    EXPECT_EQ(v.Count, 100);
}

TEST(ChannelConnection, SteppingWindowAdvancesByTheNonOverlappingPart)
{
    ChannelRig rig(10000);
    TChannelConnection c;
    c.Connect(rig.ch);
    c.Mode = cmStepping;
    c.SetPumpCount(1024);
    c.Overlap = 50;
    c.ReadPos = 0;
    c.Advance();
    EXPECT_EQ(c.ReadPos, 512);
    c.Overlap = 0;
    c.Advance();
    EXPECT_EQ(c.ReadPos, 512 + 1024);
    c.ReadPos = 9500;
    c.Advance();
    EXPECT_EQ(c.ReadPos, (9500 + 1024) % 10000);
    c.Overlap = 250;  // more than 100 %: no step back out of the ring
    c.Advance();
    EXPECT_EQ(c.ReadPos, (9500 + 1024) % 10000);
}

TEST(ChannelConnection, SteppingWindowStartsBeforeTheWritePosition)
{
    ChannelRig rig(10000);
    TChannelConnection c;
    c.Connect(rig.ch);
    c.Mode = cmStepping;
    c.SetPumpCount(1024);
    {
        MainModeScope measure(true);
        rig.ch->DBPos = 3000;
        rig.ch->ValidCount = 3000;
        c.StartDataPump();
        EXPECT_EQ(c.ReadPos, 1024);
        rig.ch->DBPos = 500;
        c.StartDataPump();
        EXPECT_EQ(c.ReadPos, 0);  // not wrapped
        rig.ch->ValidCount = 10000;
        c.StartDataPump();
        EXPECT_EQ(c.ReadPos, 10000 - 1024);  // wrapped
        c.PumpCount = 0;
        c.StartDataPump();
        EXPECT_EQ(c.ReadPos, 10000 - 1);
        c.SetPumpCount(1024);
    }
    MainModeScope record(false);
    rig.ch->DBPos = 3000;
    c.StartDataPump();
    EXPECT_EQ(c.ReadPos, 0);
}

TEST(ChannelConnection, SteppingWindowIsAvailableOnceEnoughNewSamplesArrived)
{
    ChannelRig rig(100);
    TChannelConnection c;
    c.Connect(rig.ch);
    c.Mode = cmStepping;
    c.SetPumpCount(20);
    c.ReadPos = 90;
    rig.Put(Ramp(100));  // DBPos 0: 10 new samples after ReadPos
    EXPECT_EQ(c.AvailableCount(), 0);
    rig.Put(Ramp(11, 100));  // 21 new samples, around the ring's end
    EXPECT_EQ(c.AvailableCount(), 20);
    EXPECT_EQ(c.GetValue(0), 90.0f);
    EXPECT_EQ(c.GetValue(10), 100.0f);
    EXPECT_EQ(c.GetValue(19), 109.0f);
}

TEST(ChannelConnection, ScalingIsTakenOnceAfterReset)
{
    ChannelRig rig(100);
    TChannelConnection c;
    c.Connect(rig.ch);
    c.Mode = cmAll;
    rig.Put(Ramp(10));
    EXPECT_EQ(c.GetValue(3), 3.0f);
    rig.ch->Scale = 2.0f;
    EXPECT_EQ(c.GetValue(3), 3.0f);  // the cached map
    c.Reset();
    EXPECT_EQ(c.GetValue(3), 6.0f);
    EXPECT_EQ(c.ValueGain, 2.0f);
}

// Every data type is read as itself, through both the single values and the
// bulk pass.
TEST(ChannelConnection, RingIsReadInTheChannelsOwnDataType)
{
    struct Case {
        uint8_t Type;
        std::vector<double> Values;
    };
    const Case cases[] = {
        {1, {0, 1, 200, 255}},
        {2, {-32768, -1, 300, 32767}},
        {3, {0, 40000, 65535, 1}},
        {4, {-2000000, 100000, 7, 2000000}},
        {5, {-1.25, 0.5, 1.0e6, 3.0}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(int(cs.Type));
        ChannelRig rig(8, cs.Type);
        for (size_t i = 0; i < cs.Values.size(); ++i) {
            rig.ch->SetSampleValue(rig.ch->DBPos, cs.Values[i]);
            rig.ch->IncDBPos();
        }
        TChannelConnection c;
        c.Connect(rig.ch);
        c.Mode = cmAll;
        ASSERT_EQ(c.AvailableCount(), 4);
        std::vector<float> bulk;
        const TPumpView v = c.View();
        TChannelConnection::ForEachValue(v, 0, v.Count - 1, [&](float x) { bulk.push_back(x); });
        ASSERT_EQ(bulk.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c.GetValue(i), static_cast<float>(cs.Values[size_t(i)])) << i;
            EXPECT_EQ(bulk[size_t(i)], static_cast<float>(cs.Values[size_t(i)])) << i;
        }
    }
}

TEST(ChannelConnection, BulkPassStopsWhenAskedAndStaysInTheView)
{
    ChannelRig rig(50);
    rig.Put(Ramp(70));
    TChannelConnection c;
    c.Connect(rig.ch);
    c.SetPumpCount(30);
    const TPumpView v = c.View();
    ASSERT_EQ(v.Count, 30);
    std::vector<float> got;
    TChannelConnection::ForEachValue(v, 5, 29, [&](float x) {
        got.push_back(x);
        return got.size() < 3;
    });
    EXPECT_EQ(got, (std::vector<float>{45, 46, 47}));
    got.clear();
    TChannelConnection::ForEachValue(v, 25, 30, [&](float x) { got.push_back(x); });  // past the view
    EXPECT_TRUE(got.empty());
    TChannelConnection::ForEachValue(v, 18, 21, [&](float x) { got.push_back(x); });  // over the wrap
    EXPECT_EQ(got, (std::vector<float>{58, 59, 60, 61}));
}

} // namespace
