// The sampling commands' rules: the rate the driver gives a chosen rate and
// a failed choice, the lists, the samples per sweep, the time axis, the
// zoom limits, the cursor read-out and the review position.
#include <gtest/gtest.h>

#include "DaqObjects/DaqRig.h"
#include "app/commands/CommandsTestUtil.h"
#include "app/commands/SamplingRules.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

using namespace kv;

TEST(LiveRate, TheDriverSaysWhatAChosenRateGivesWithTheUsedChannels)
{
    kvtest::SimRig rig({0, 1, 2, 3});
    rig.daq.MaxTotalRate = 1000000;
    EXPECT_EQ(ApplyLiveSampleRate(&rig.daq, rig.data, 100000), 100000);
    EXPECT_EQ(ApplyLiveSampleRate(&rig.daq, rig.data, 500000), 250000);   // 4 channels share 1 MHz
    EXPECT_EQ(ApplyLiveSampleRate(&rig.daq, rig.data, 3), 10);            // at least 10
    // With no channel in use the driver is asked for one channel.
    rig.SetUsed({});
    EXPECT_EQ(ApplyLiveSampleRate(&rig.daq, rig.data, 800000), 800000);
    EXPECT_EQ(ApplyLiveSampleRate(&rig.daq, rig.data, 2000000), 1000000);
}

TEST(LiveRate, AChoiceThatFailsKeepsTheDriversRateAndSaysWhy)
{
    kvtest::SimRig rig({0, 1});
    rig.daq.MaxTotalRate = 1000000;
    rig.daq.ActualRate = 20000;
    rig.data.SampleRate = 20000;
    const TRateChoice ok = ChooseLiveRate(&rig.daq, rig.data, 8);   // 100 k
    EXPECT_FALSE(ok.Failed);
    EXPECT_EQ(ok.Rate, 100000);
    // A data set with fewer channels than the driver, and no driver.
    TScopeData few;
    for (TCommonDaq* daq : {static_cast<TCommonDaq*>(&rig.daq), static_cast<TCommonDaq*>(nullptr)}) {
        const TRateChoice bad = ChooseLiveRate(daq, few, 8);
        EXPECT_TRUE(bad.Failed);
        EXPECT_NE(bad.Error.find("100000 Hz"), std::string::npos) << bad.Error;
        EXPECT_EQ(bad.Rate, daq ? 20000 : few.SampleRate);
    }
    EXPECT_TRUE(ChooseLiveRate(&rig.daq, rig.data, 17).Failed);
    EXPECT_EQ(StepRateIndex(1, 17, -1), 1);
    EXPECT_EQ(StepRateIndex(16, 17, +1), 16);
    EXPECT_EQ(StepRateIndex(5, 17, +1), 6);
}

TEST(LiveRate, TheListsShowRatesIntervalsOrDivisionsUpToTheDriversMaximum)
{
    SetDecimalSeparator('.');
    EXPECT_EQ(SamplingTypeCaption(0), "Sample rate");
    EXPECT_EQ(SamplingTypeCaption(1), "Sample time");
    EXPECT_EQ(SamplingTypeCaption(2), "Time base");
    TListFill r = LiveRateItems(0, 1000000, 1000, 50000);
    ASSERT_EQ(r.Items.size(), 14u);   // Custom and 13 entries up to 1 M
    EXPECT_EQ(r.Items[0], "Custom");
    EXPECT_EQ(r.Items[6], "50 k");
    EXPECT_EQ(r.Selected, 6);
    EXPECT_EQ(r.Rates[6], 50000);
    EXPECT_EQ(r.Rates[0], 0);
    EXPECT_EQ(r.Items.back(), "1 M");
    r = LiveRateItems(1, 100000000, 1000, 12345);
    ASSERT_EQ(r.Items.size(), 17u);
    EXPECT_EQ(r.Items[7], "12.5 u");
    EXPECT_EQ(r.Items[16], "100 n");
    EXPECT_EQ(r.Selected, 0);
    r = LiveRateItems(2, 100000000, 1000, 1000);
    EXPECT_EQ(r.Items[1], "100");     // 1000 samples at 1 kHz: 100 ms per division
    EXPECT_EQ(r.Items[3], "20");
    EXPECT_EQ(r.Items[7], "1.25");
    EXPECT_EQ(r.Items[16], "0.01");
    EXPECT_EQ(r.Selected, 1);
    const TListFill p = PreviewTimeItems(3000, 2000);
    ASSERT_EQ(p.Items.size(), 14u);
    EXPECT_EQ(p.Items[0], "166.67");
    EXPECT_EQ(p.Items[2], "666.67");
    EXPECT_EQ(p.Items[13], "33333");
    EXPECT_EQ(p.Selected, 2);
    EXPECT_EQ(PreviewTimeItems(3000, 2500).Selected, -1);
    EXPECT_THROW(PreviewTimeItems(0, 1000), EZeroDivide);
}

TEST(Sweep, OnlyNumbersFrom100To100000ThatChangeTheSweepAreTaken)
{
    struct Case { const char* text; bool accepted; } cases[] = {
        {"99", false}, {"100", true}, {"100000", true}, {"100001", false},
        {" 500", true}, {"1000", false} /* the present sweep */, {"abc", false}, {"", false}, {"-200", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSweep(c.text, 1000).Accepted, c.accepted) << c.text;
    EXPECT_EQ(ParseSweep("4000", 1000).Samples, 4000);
    // From a typed value the buttons go on from the first item not below it.
    EXPECT_EQ(StepSweepIndex(-1, 2500, +1), 4);   // 3000 is item 3
    EXPECT_EQ(StepSweepIndex(-1, 2500, -1), 2);
    EXPECT_EQ(StepSweepIndex(-1, 500000, +1), 13);
    EXPECT_EQ(StepSweepIndex(0, 1000, -1), 0);
    EXPECT_EQ(StepSweepIndex(13, 1000, +1), 13);
}

TEST(TimeAxis, LiveSpansTheSweepAnalyseTheRecord)
{
    const TTimeAxis live = LiveTimeAxis(5000, 10000);
    EXPECT_DOUBLE_EQ(live.Span, 500.0);
    EXPECT_DOUBLE_EQ(live.Marker, 50.0);
    const TTimeAxis rec = AnalyseTimeAxis(100, 300);
    EXPECT_DOUBLE_EQ(rec.Span, 400.0);
    EXPECT_DOUBLE_EQ(rec.Marker, 25.0);
    EXPECT_DOUBLE_EQ(AnalyseTimeAxis(0, 0).Span, 1000.0);
    EXPECT_DOUBLE_EQ(AnalyseTimeAxis(0, 0).Marker, 0.0);
}

TEST(Zoom, InStopsBelow100SamplesAndAtTheLargestFactorOutAtOne)
{
    // A record of 10000 samples: at factor Z the graph shows 10000 / Z.
    const auto shown = [](int32_t z) { return int64_t(10000) / z; };
    TZoom z;
    std::vector<int32_t> factors;
    for (int i = 0; i < 20; ++i) {
        const TZoom n = ZoomIn(z, shown(z.Factor * 2), false, 0, 0);
        if (!n.Changed)
            break;
        z = n;
        factors.push_back(z.Factor);
    }
    EXPECT_EQ(factors, (std::vector<int32_t>{2, 4, 8, 16, 32, 64}));   // 128 would show 78
    EXPECT_NEAR(z.Start + 0.5 / z.Factor, 0.5, 1e-12);                  // the centre stays
    EXPECT_FALSE(ZoomIn({kMaxZoom, 0.0, false}, 1 << 30, false, 0, 0).Changed);
    // Out down to 1, never before the record start.
    TZoom o{8, 0.01, false};
    for (int i = 0; i < 5; ++i) {
        const TZoom n = ZoomOut(o);
        if (!n.Changed)
            break;
        o = n;
        EXPECT_GE(o.Start, 0.0);
    }
    EXPECT_EQ(o.Factor, 1);
    EXPECT_DOUBLE_EQ(o.Start, 0.0);
    EXPECT_FALSE(ZoomOut(o).Changed);
    // On the cursor screen zooming in moves towards the cursors' middle.
    const TZoom c = ZoomIn({1, 0.0, false}, 5000, true, 60000, 80000);
    EXPECT_DOUBLE_EQ(c.Start, 0.7 - 0.25);
    EXPECT_EQ(ZoomFactorText(16), "16 x");
}

TEST(CursorReadout, MillisecondsUpTo1000SecondsAboveMicrosecondsBelow1)
{
    SetDecimalSeparator('.');
    struct Case { double t; const char* dt; const char* df; } cases[] = {
        {1000, "1E3 ms", "1 Hz"},   // three digits, as the general format writes them
        {1500, "1.5 s", "0.6667 Hz"},
        {0.5, "500 us", "2000 Hz"},
        {10, "10 ms", "100 Hz"},
        {0.0000005, "0.0005 us", "- Hz"},
    };
    for (const auto& c : cases) {
        const TSamplingInfo s = CursorInterval(c.t);
        EXPECT_EQ(s.DeltaT, c.dt) << c.t;
        EXPECT_EQ(s.DeltaF, c.df) << c.t;
    }
}

TEST(Review, TheScrollBarCountsBackFromTheNewestBlockAndWraps)
{
    // 30 blocks filled, the newest is 4: the bar's end (29) shows it.
    EXPECT_EQ(ReviewIndexOf(29, 4, 29, 30), 4);
    EXPECT_EQ(ReviewIndexOf(25, 4, 29, 30), 0);
    EXPECT_EQ(ReviewIndexOf(24, 4, 29, 30), 29);
    EXPECT_EQ(ReviewBlockNumber(4, 4, 30), 1);
    EXPECT_EQ(ReviewBlockNumber(4, 29, 30), 6);
}
