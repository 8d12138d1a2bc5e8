// The NI-board driver in the live view: the boards acquire in the stand-in,
// each pass of the tick hands whole blocks to the channel rings, and the
// software trigger centres a block on an edge. Samples are checked against
// the stand-in's ramp at exact positions.
#include "DaqObjects/NIScopeDaq.h"

#include <gtest/gtest.h>

#include "DaqObjects/ControllerTimer.h"
#include "DaqObjects/DaqGlobals.h"
#include "DaqTestApp.h"
#include "test_nidaq_rig.h"

using namespace kv;
using kvtest::NiRig;
using kvtest::ReportCollector;

namespace {

using Strings = std::vector<std::string>;

// Ring positions first .. first+n-1 of a channel hold the board channel's
// ramp from scan scan0 on.
::testing::AssertionResult HoldsRamp(const TChannelData* ch, int32_t first, int32_t n, int16_t dev,
                                     int16_t chan, int64_t scan0)
{
    for (int32_t i = 0; i < n; ++i) {
        // The expected value depends on board, channel and scan number, so a lost, doubled or
        // swapped sample shows up as a mismatch at its exact position.
        const int16_t want = SimNiSample(dev, chan, scan0 + i);
        // The position is passed on without wrapping, so first + n has to stay within the ring.
        const int16_t got = ch->GetRawWord(first + i);
        if (got != want)
            return ::testing::AssertionFailure() << "position " << first + i << ": " << got << ", want " << want;
    }
    return ::testing::AssertionSuccess();
}

// The counter lives in the fixture, not in the rig, so a test that builds several rigs in a loop
// must set it back to 0 for each.
class NiLive : public ::testing::Test {
protected:
    void Watch(NiRig& rig)
    {
        // The callback holds a pointer to the fixture, which outlives the rigs local to a test
        // body. It runs once for each block handed over.
        rig.data.OnNewData = [this] { ++newData; };
    }
    int newData = 0;
};

TEST_F(NiLive, WholeBlocksOfTheScanLandInTheirChannels)
{
    NiRig rig({36}, {1, 4, 6});
    Watch(rig);
    rig.Start(100, 10000);
    ASSERT_EQ(rig.daq->Count, 100);
    rig.Pass({{1, 900}});   // 300 scans: three blocks
    EXPECT_EQ(rig.daq->Status, 3);
    EXPECT_EQ(rig.data.NoNewData, 0);
    EXPECT_EQ(newData, 3);
    const int16_t chans[] = {1, 4, 6};
    for (int16_t c : chans) {
        EXPECT_EQ(rig.data.Channels[c]->DBPos.load(), 300) << c;
        EXPECT_TRUE(HoldsRamp(rig.data.Channels[c], 0, 300, 1, c, 0)) << c;
    }
    EXPECT_EQ(rig.data.Channels[0]->DBPos.load(), 0);
    // The position counts samples over all three channels, not scans: 300 * 3 = 900.
    EXPECT_EQ(rig.daq->LastReadPos, 900);

    // Within 100 ms of the last pass nothing changes.
    rig.sim.Advance(1, 900);
    rig.clock.AddMs(99);
    rig.daq->GetMonitorData();
    // A call that comes too early leaves Status as the last pass set it, so the channel position
    // is what proves that nothing was handed over.
    EXPECT_EQ(rig.daq->Status, 3);
    EXPECT_EQ(rig.data.Channels[1]->DBPos.load(), 300);
    rig.clock.AddMs(1);
    rig.daq->GetMonitorData();
    EXPECT_EQ(rig.daq->Status, 3);
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[4], 300, 300, 1, 4, 300));
    // Less than a block is not handed over.
    rig.Pass({{1, 150}});
    EXPECT_EQ(rig.daq->Status, 0);
    EXPECT_EQ(rig.data.NoNewData, 1);
    rig.Pass({{1, 150}});
    EXPECT_EQ(rig.daq->Status, 1);
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[6], 0, 700, 1, 6, 0));
}

// The board's buffer holds 32 blocks; seventy blocks go round it twice and
// every sample arrives once, in order.
TEST_F(NiLive, TheBufferGoesRoundWithoutLosingASample)
{
    NiRig rig({36}, {0, 3});
    rig.Start(100, 10000);
    // 100 scans * 2 channels * 32 blocks = 6400 samples. The loop sends 14000 through it, seven
    // blocks a pass, which stays under the eight that one pass hands over.
    ASSERT_EQ(rig.Board(0).BufferSamples, 6400);
    for (int p = 0; p < 10; ++p) {
        rig.Pass({{1, 7 * 200}});
        ASSERT_EQ(rig.daq->Status, 7) << p;
    }
    EXPECT_EQ(rig.daq->Overrun, 0);
    EXPECT_EQ(rig.data.Channels[3]->SampleCounter.load(), 7000);
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 7000, 1, 0, 0));
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[3], 0, 7000, 1, 3, 0));
}

TEST_F(NiLive, MoreThanMaxBlocksDueDropsTheOldest)
{
    NiRig rig({36}, {0, 1});
    Watch(rig);
    rig.Start(100, 10000);
    rig.Pass({{1, 20 * 200}});
    // Of the 20 blocks due, the newest eight are handed over and twelve are dropped, so the first
    // scan kept is 12 * 100 = 1200.
    EXPECT_EQ(rig.daq->Status, 8);
    EXPECT_EQ(rig.daq->Overrun, 1);
    EXPECT_EQ(newData, 8);
    // The kept blocks start at ring position 0: the dropped scans leave no gap in the ring, and
    // Overrun is the sign that time is missing.
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[1], 0, 800, 1, 1, 1200));
    rig.Pass({{1, 200}});
    EXPECT_EQ(rig.daq->Status, 1);
    // The next pass goes on at scan 2000, right behind the newest data, and does not return to the
    // dropped blocks.
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[1], 800, 100, 1, 1, 2000));
}

TEST_F(NiLive, NoChannelUsedAcquiresChannelZero)
{
    NiRig rig({36}, {});
    rig.Start(50, 1000);
    rig.Pass({{1, 100}});
    EXPECT_EQ(rig.daq->Status, 2);
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 100, 1, 0, 0));
}

// A Lab-PC scan runs over channels 0 .. 2 although channel 1 is not used:
// the buffer holds the whole scan and channel 2 gets its own samples.
TEST_F(NiLive, LabPcScanWithAGapBelowTheHighestChannel)
{
    NiRig rig({28}, {0, 2});
    rig.Start(100, 10000);
    // The last factor is 3, the width of the scan, not the 2 used channels. Sizing by used
    // channels would make the driver read channel 2 from the wrong places.
    EXPECT_EQ(rig.Board(0).BufferSamples, 100 * 2 * 16 * 3);
    rig.sim.LogClear();
    rig.Pass({{1, 3 * 300}});
    EXPECT_EQ(rig.daq->Status, 3);
    // A Lab-PC board is asked for its position through its own check call, and once per pass.
    EXPECT_EQ(rig.sim.Calls({"Lab_ISCAN_Check", "DAQ_Check"}), (Strings{"Lab_ISCAN_Check(1)"}));
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 300, 1, 0, 0));
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[2], 0, 300, 1, 2, 0));
    EXPECT_EQ(rig.data.Channels[1]->DBPos.load(), 0);
}

TEST_F(NiLive, TwoBoardsHandOverWhatBothHave)
{
    NiRig rig({36, 36}, {0, 1, 16});
    rig.Start(100, 10000);
    // Board 1 scans two channels, so 600 samples are three blocks; board 2 has one channel, so 200
    // samples are two. The smaller number is handed over from both, which keeps their rings in
    // step.
    rig.Pass({{1, 3 * 200}, {2, 2 * 100}});
    EXPECT_EQ(rig.daq->Status, 2);
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[1], 0, 200, 1, 1, 0));
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[16], 0, 200, 2, 0, 0));
    // Board 1 still holds its third block, so new data from board 2 alone is enough for one more.
    rig.Pass({{2, 100}});
    EXPECT_EQ(rig.daq->Status, 1);
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[16], 0, 300, 2, 0, 0));
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 300, 1, 0, 0));
}

// ---- software trigger -------------------------------------------------------

class NiTrigger : public NiLive {
protected:
    // Channel 1 of the board steps from low to high at scan stepScan; the
    // trigger level is raw 0.
    void Arm(NiRig& rig, int32_t stepScan, int16_t low, int16_t high, uint8_t direction)
    {
        rig.sim.SetStep(1, 1, stepScan, low, high);
        rig.trigger.Source = 2;
        rig.trigger.SourceChannel = rig.data.Channels[1];
        // The level is kept in the channel's units, not in raw counts, so raw 0 goes through the
        // channel's own scaling.
        rig.trigger.Level1 = rig.data.Channels[1]->RawToValue(0);
        rig.trigger.Direction = direction;
        Watch(rig);
        // Step and trigger are set before the start, so they already hold for the first scan.
        rig.Start(100, 10000);
    }
};

TEST_F(NiTrigger, TheEdgeSitsInTheMiddleOfTheBlock)
{
    struct Case {
        int16_t low, high;
        uint8_t direction;
    };
    const Case cases[] = {{-1000, 1000, 0}, {1000, -1000, 1}};
    for (const Case& c : cases) {
        NiRig rig({36}, {0, 1});
        newData = 0;
        Arm(rig, 250, c.low, c.high, c.direction);
        // Six blocks cover scans 0 to 599. The step at 250 sits in the middle of scans 200 to 299,
        // so ring position 50 is the first sample past the edge.
        rig.Pass({{1, 6 * 200}});
        // Status counts the blocks that were due, not those handed over; with the trigger on, one
        // block reaches the rings.
        EXPECT_EQ(rig.daq->Status, 6);
        EXPECT_EQ(newData, 1);
        EXPECT_EQ(rig.data.NoNewData, 0);
        const TChannelData* src = rig.data.Channels[1];
        ASSERT_EQ(src->DBPos.load(), 100);
        for (int s = 0; s < 100; ++s) ASSERT_EQ(src->GetRawWord(s), s < 50 ? c.low : c.high) << s;
        EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 100, 1, 0, 200));
        // Reading stops right after the centred block, at scan 300, and leaves the later scans for
        // the next pass.
        EXPECT_EQ(rig.Board(0).ReadPos, 2 * 300);
    }
}

TEST_F(NiTrigger, AHitTooCloseToTheNewestDataWaitsForTheNextPass)
{
    NiRig rig({36}, {0, 1});
    Arm(rig, 550, -1000, 1000, 0);
    // The block around the hit, scans 500 to 599, would end exactly at the newest scan; the driver
    // still holds it back.
    rig.Pass({{1, 6 * 200}});
    EXPECT_EQ(newData, 0);
    EXPECT_EQ(rig.data.NoNewData, 1);
    // Reading steps back to scan 400, so the next pass finds the same edge again together with the
    // samples before it.
    EXPECT_EQ(rig.Board(0).ReadPos, 4 * 200);   // one block before the block of the hit
    rig.Pass({{1, 2 * 200}});
    EXPECT_EQ(newData, 1);
    for (int s = 0; s < 100; ++s) ASSERT_EQ(rig.data.Channels[1]->GetRawWord(s), s < 50 ? -1000 : 1000) << s;
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 100, 1, 0, 500));
}

TEST_F(NiTrigger, NoHitHandsNothingOver)
{
    struct Case {
        const char* what;
        int16_t low, high;
        uint8_t direction;
    };
    // A rising hit needs the previous sample strictly below the level; one that equals it, as in
    // the first case, does not count.
    const Case cases[] = {
        {"rising, previous sample at the level", 0, 1000, 0},
        {"falling edge, rising trigger", 1000, -1000, 0},
        {"direction 2 never hits", -1000, 1000, 2},
    };
    for (const Case& c : cases) {
        NiRig rig({36}, {0, 1});
        newData = 0;
        Arm(rig, 250, c.low, c.high, c.direction);
        rig.Pass({{1, 6 * 200}});
        EXPECT_EQ(rig.daq->Status, 6) << c.what;
        EXPECT_EQ(newData, 0) << c.what;
        EXPECT_EQ(rig.data.Channels[1]->DBPos.load(), 0) << c.what;
        // Blocks without a hit are used up, so the next pass does not search them again.
        EXPECT_EQ(rig.Board(0).ReadPos, 6 * 200) << c.what;   // the blocks were searched
    }
}

TEST_F(NiTrigger, WithoutTheSourceOnTheBoardOrOutsideTheLiveViewTheTriggerIsNotApplied)
{
    {
        NiRig rig({36}, {0, 1});
        Arm(rig, 250, -1000, 1000, 0);
        rig.trigger.SourceChannel = rig.data.Channels[5];   // not acquired
        rig.Pass({{1, 3 * 200}});
        EXPECT_EQ(newData, 0);
        // NoNewData stays 0 although no block arrived, so this case differs from a search that is
        // waiting for more data.
        EXPECT_EQ(rig.data.NoNewData, 0);
    }
    {
        NiRig rig({36}, {0, 1});
        newData = 0;
        Arm(rig, 250, -1000, 1000, 0);
        // The mode is changed after the start, which shows that each pass reads it afresh. Outside
        // the live view the step is ignored and the three blocks go straight through.
        rig.data.Mode = dmIdle;
        rig.Pass({{1, 3 * 200}});
        EXPECT_EQ(newData, 3);   // blocks as they come
        EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 300, 1, 0, 0));
    }
}

// ---- lines, test output, acquisition time ----------------------------------------

TEST_F(NiLive, DigitalLinesAndTestOutput)
{
    NiRig rig({36}, {0});
    TExtEvent in3, in5, out7;
    in3.Line = 3;
    in5.Line = 5;
    out7.Line = 7;
    rig.daq->ExtEvents[0] = &in3;
    rig.daq->ExtEvents[1] = &in5;
    rig.daq->ExtEventCount = 2;
    rig.daq->OutputEvents[0] = &out7;
    rig.daq->OutputEventCount = 1;
    std::vector<int32_t> events;
    rig.daq->OnDaqEvent = [&](TExtEvent* e) { events.push_back(e->Line); };
    rig.sim.LogClear();
    rig.daq->SetDigLines();
    // The last argument is the direction: 0 for the two input lines, 1 for the output line.
    EXPECT_EQ(rig.sim.Calls(), (Strings{"DIG_Line_Config(1,0,3,0)", "DIG_Line_Config(1,0,5,0)", "DIG_Line_Config(1,0,7,1)"}));
    rig.sim.SetLine(1, 5, 1);
    rig.Pass({});   // the tick reads the lines even before a start
    EXPECT_EQ(in3.State, 0);
    EXPECT_EQ(in5.State, 1);
    EXPECT_EQ(events, (std::vector<int32_t>{5}));
    rig.daq->SetDigLine(7, true);
    EXPECT_EQ(rig.sim.Line(1, 7), 1);
    rig.daq->SetDigLine(7, false);
    EXPECT_EQ(rig.sim.Line(1, 7), 0);

    rig.sim.LogClear();
    rig.daq->UpdateTest(2.5f);
    const std::vector<SimNiCall> log = rig.sim.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(rig.sim.Calls(), (Strings{"AO_VWrite(1,1)"}));
    // 2.5 is exact as a float and as a double, so the widened value can be compared without a
    // tolerance.
    EXPECT_EQ(log[0].Real, 2.5);
}

TEST_F(NiLive, ABoardWithoutTwoOutputsHasNoTestOutput)
{
    NiRig rig({366}, {0});
    ASSERT_EQ(rig.daq->AOCount, 0);
    rig.sim.LogClear();
    rig.daq->UpdateTest(1.0f);
    EXPECT_TRUE(rig.sim.Calls().empty());
}

TEST_F(NiLive, AcquisitionTimeCountsTheSamplesNotYetHandedOver)
{
    NiRig rig({36}, {0, 1, 2});
    rig.Start(100, 10000);
    rig.sim.Advance(1, 900);
    EXPECT_DOUBLE_EQ(rig.daq->GetAcqTime(), 300.0 / 10000);
    rig.Pass({});
    EXPECT_DOUBLE_EQ(rig.daq->GetAcqTime(), 0.0);
    rig.sim.Advance(1, 9600 - 900 + 30);   // round the buffer: 30 samples past its start
    // The board now stands at 30 in its 9600-sample buffer and the driver at 900. The difference
    // is negative and has to be taken round the buffer: 30 - 900 + 9600 = 8730 samples, or 2910
    // scans.
    EXPECT_DOUBLE_EQ(rig.daq->GetAcqTime(), (9600 - 900 + 30) / 3 / 10000.0);
}

// ---- on the tick ---------------------------------------------------------------

TEST_F(NiLive, TheTickDrivesTheBoards)
{
    kvtest::EnsureApp();
    struct Host : TControllerHost, TAcqStatusDisplay {
        TCommonDaq* Daq = nullptr;
        TCommonDaq* CurrentDaq() override { return Daq; }
        bool DrawCurrentFrame() override { return true; }
        void PrepareMathItems() override {}
        void StopRemoteAcquisition() override {}
        void SetStatusColor(uint32_t c) override { colours.push_back(c); }
        void RepaintStatus() override {}
        void SetRefreshText(const std::string&) override {}
        std::vector<uint32_t> colours;
    } host;
    // The globals keep a pointer to this variable, so it must live until they are unbound at the
    // end of the test.
    int32_t liveBlock = 100;
    BindDaqGlobals({nullptr, nullptr, &liveBlock});
    NiRig rig({36}, {0, 2});
    rig.data.SampleRate = 1000;
    host.Daq = rig.daq.get();
    TControllerThread tick(&host, &host);
    // The clock is set to zero before the start, because the driver's first look is timed from
    // there.
    rig.clock.SetMs(0.0);
    tick.StartTest();
    ASSERT_EQ(rig.daq->Acquiring, 1);
    // One block of both channels per 100 ms; the driver looks every 100 ms
    // (first at 102 ms), so each look finds one block.
    int acquired = 0, greenPasses = 0;
    int32_t lastCounter = 0;
    for (int t = 3; t <= 1002; t += 3) {
        while ((acquired + 1) * 100 <= t) {
            // One block is 100 scans of two channels, so 200 samples.
            rig.sim.Advance(1, 200);
            ++acquired;
        }
        rig.clock.SetMs(t);
        tick.Execute();
        const int32_t counter = int32_t(rig.data.Channels[2]->SampleCounter.load());
        // Most ticks fall between two looks and hand over nothing; the checks apply to those where
        // the counter moved.
        if (counter != lastCounter) {
            EXPECT_EQ(counter - lastCounter, 100) << t;
            EXPECT_EQ(rig.daq->Status, 1) << t;
            // back() on an empty vector is undefined, so the list is tested first.
            if (!host.colours.empty() && host.colours.back() == TControllerThread::clGreen) ++greenPasses;
            lastCounter = counter;
        }
    }
    // Ticks come every 3 ms, so the looks fall at 102, 204, 306 and so on up to 918. The next
    // would be at 1020, after the loop, so the tenth block stays in the board.
    EXPECT_EQ(greenPasses, 9);
    EXPECT_EQ(rig.data.Channels[2]->SampleCounter.load(), 900);
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[2], 0, 900, 1, 2, 0));
    EXPECT_TRUE(HoldsRamp(rig.data.Channels[0], 0, 900, 1, 0, 0));
    tick.StopTest();
    EXPECT_EQ(rig.daq->Acquiring, 0);
    BindDaqGlobals({});
}

} // namespace
