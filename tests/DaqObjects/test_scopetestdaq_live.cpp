// The simulated card in the live view, with an injected clock: when blocks
// are due, how many one call hands over, what lands in the rings.
#include "DaqObjects/ScopeTestDaq.h"

#include <gtest/gtest.h>

#include <cmath>

#include "DaqObjects/ControllerTimer.h"
#include "DaqRig.h"
#include "DaqTestApp.h"

using namespace kv;
using kvtest::ManualClock;
using kvtest::SimRig;

namespace {

class SimLiveTest : public ::testing::Test {
protected:
    void SetUp() override { kvtest::EnsureApp(); }

    void StartLive(SimRig& rig, int32_t block = 1000)
    {
        rig.data.Mode = dmLive;
        rig.data.BlockSize = block;
        rig.data.SampleRate = 10000;
        rig.data.OnNewData = [this] { ++newData; };
        rig.daq.Initiate();
    }
    ManualClock clock;
    int newData = 0;
};

TEST_F(SimLiveTest, FirstBlockAt200MsThenOneEvery100MsAtMostTenPerCall)
{
    SimRig rig({0});
    clock.SetMs(1000.0);
    StartLive(rig);
    TChannelData* ch = rig.data.Channels[0];
    struct Step {
        double atMs;
        int16_t status;
        uint8_t overrun;
        int64_t samples;   // in the ring after the call
    };
    const Step steps[] = {
        {0.0, -1, 0, 0},       // before the first 100 ms the count is negative
        {150.0, 0, 0, 0},
        {199.0, 0, 0, 0},
        {200.0, 1, 0, 1000},
        {250.0, 0, 0, 1000},
        {300.0, 1, 0, 2000},
        {399.0, 0, 0, 2000},
        {400.0, 1, 0, 3000},
        {2400.0, 10, 1, 13000},   // a 2-second stall: 20 due, 10 handed over
        {2400.0, 10, 0, 23000},   // the rest follows on the next call
        {2400.0, 0, 0, 23000},
        {2500.0, 1, 0, 24000},
        {2550.0, 0, 0, 24000},
    };
    for (const Step& s : steps) {
        clock.SetMs(1000.0 + s.atMs);
        rig.daq.GetMonitorData();
        EXPECT_EQ(rig.daq.Status, s.status) << s.atMs;
        EXPECT_EQ(rig.daq.Overrun, s.overrun) << s.atMs;
        EXPECT_EQ(ch->SampleCounter.load(), s.samples) << s.atMs;
        EXPECT_EQ(rig.data.NoNewData, s.status > 0 ? 0 : 1) << s.atMs;
    }
    EXPECT_EQ(rig.daq.BlocksMade, 24);
    EXPECT_EQ(newData, 24);   // DoNewData once per block
}

// Slot k feeds the k-th channel in use, whatever its index; each block is
// the slot's sine at its current amplitude plus -50..49 counts of noise, and
// the amplitude ramps by 20 counts per block.
TEST_F(SimLiveTest, SlotsFeedTheUsedChannelsInOrder)
{
    SimRig rig({1, 4, 6});
    clock.SetMs(0.0);
    StartLive(rig, 500);
    ASSERT_EQ(rig.daq.Count, 500);
    std::array<int32_t, 3> amp{};
    for (int k = 0; k < 3; ++k) amp[size_t(k)] = rig.daq.Amplitude[size_t(k)];
    clock.SetMs(200.0);
    rig.daq.GetMonitorData();
    ASSERT_EQ(rig.daq.Status, 1);
    for (int k = 0; k < 3; ++k) {
        TChannelData* ch = rig.data.UsedChannels[k];
        ASSERT_EQ(ch->DBPos.load(), 500);
        const std::vector<float>& sig = rig.daq.Signals[size_t(k)];
        ASSERT_EQ(sig.size(), 500u);
        const int cycles = rig.daq.SignalCycles[size_t(k)];
        EXPECT_GE(cycles, 1);
        EXPECT_LE(cycles, 20);
        EXPECT_NEAR(sig[125], std::sin(125 * 2 * M_PI / 500 * cycles), 1e-5);
        int lowNoise = 100, highNoise = -100;
        for (int j = 0; j < 500; ++j) {
            const int noise = ch->GetRawWord(j) - int(std::trunc(double(amp[size_t(k)]) * double(sig[size_t(j)])));
            lowNoise = std::min(lowNoise, noise);
            highNoise = std::max(highNoise, noise);
        }
        EXPECT_GE(lowNoise, -50) << k;
        EXPECT_LE(highNoise, 49) << k;
        EXPECT_LT(lowNoise, -30) << k;   // noise, not a constant
        EXPECT_GT(highNoise, 30) << k;
        EXPECT_EQ(rig.daq.Amplitude[size_t(k)], amp[size_t(k)] + 20);
        EXPECT_GE(rig.daq.BaseAmplitude[size_t(k)], 10);
        EXPECT_LE(rig.daq.BaseAmplitude[size_t(k)], 20009);
    }
    // Channels not in use get nothing.
    EXPECT_EQ(rig.data.Channels[0]->DBPos.load(), 0);
    EXPECT_EQ(rig.data.Channels[5]->DBPos.load(), 0);
}

TEST_F(SimLiveTest, AmplitudeRampsToTwiceTheBaseAndFallsBack)
{
    SimRig rig({0});
    StartLive(rig, 100);
    rig.daq.BaseAmplitude[0] = 30;
    rig.daq.Amplitude[0] = 30;
    std::vector<int32_t> seen;
    for (int b = 0; b < 5; ++b) {
        rig.daq.RampAmplitude(0);
        seen.push_back(rig.daq.Amplitude[0]);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{50, 70, 30, 50, 70}));
}

// The largest amplitude (2 x 20009) passes the 16-bit range: samples are
// held at the range ends instead of wrapping round.
TEST_F(SimLiveTest, SamplesSaturateInsteadOfWrapping)
{
    SimRig rig({0});
    StartLive(rig, 400);
    rig.daq.Amplitude[0] = 40018;
    std::vector<int16_t> out(400);
    rig.daq.MakeSamples(0, 0, 400, 1.0f, 0, 0, 0, out.data());
    const std::vector<float>& sig = rig.daq.Signals[0];
    for (int j = 0; j < 400; ++j) {
        const double ideal = 40018.0 * sig[size_t(j)];
        if (ideal > 33000) {
            EXPECT_EQ(out[size_t(j)], 32767) << j;
        } else if (ideal < -33000) {
            EXPECT_EQ(out[size_t(j)], -32768) << j;
        } else if (std::fabs(ideal) < 30000) {
            EXPECT_NEAR(out[size_t(j)], ideal, 51.0) << j;
        }
    }
}

TEST_F(SimLiveTest, IdleModeTakesAThousandthOfTheIdleRatePerBlock)
{
    int32_t idle = 20000;
    BindDaqGlobals({nullptr, &idle, nullptr});
    SimRig rig({2});
    rig.data.Mode = dmIdle;
    rig.data.BlockSize = 3000;
    rig.daq.Initiate();
    EXPECT_EQ(rig.data.BlockSize, 2000);
    EXPECT_EQ(rig.Card()->PreSamples, 0);
    EXPECT_EQ(rig.Card()->TotalSamples, 2000);
    EXPECT_EQ(rig.daq.ActiveCount, 8);   // nothing runs: every channel counts
    rig.data.Mode = dmLive;
    rig.data.BlockSize = 3000;
    rig.daq.Initiate();
    EXPECT_EQ(rig.Card()->PreSamples, 1500);
    EXPECT_EQ(rig.Card()->TotalSamples, 3000);
    ASSERT_EQ(rig.daq.ActiveCards.size(), 1u);
    EXPECT_EQ(rig.daq.RunningCards.load(), 1);   // set even without a thread
    EXPECT_FALSE(rig.Card()->Thread);           // the live view has none
}

// The tick drives the card: through StartTest and Execute the status panel
// goes green with each block and the rings fill.
TEST_F(SimLiveTest, TickDrivesTheSimulatedCard)
{
    struct Host : TControllerHost, TAcqStatusDisplay {
        TCommonDaq* Daq = nullptr;
        TCommonDaq* CurrentDaq() override { return Daq; }
        bool DrawCurrentFrame() override { return true; }
        void PrepareMathItems() override {}
        void StopRemoteAcquisition() override {}
        void SetStatusColor(uint32_t c) override { last = c; }
        void RepaintStatus() override {}
        void SetRefreshText(const std::string&) override {}
        uint32_t last = 0;
    } host;
    int32_t liveBlock = 1000;
    BindDaqGlobals({nullptr, nullptr, &liveBlock});
    SimRig rig({0, 1});
    rig.data.SampleRate = 10000;
    host.Daq = &rig.daq;
    TControllerThread tick(&host, &host);
    clock.SetMs(0.0);
    tick.StartTest();
    EXPECT_EQ(rig.data.BlockSize, 1000);
    EXPECT_EQ(rig.daq.Count, 1000);
    int greens = 0;
    for (int t = 3; t <= 1002; t += 3) {
        clock.SetMs(t);
        tick.Execute();
        if (rig.daq.Status == 1) {
            ++greens;
            EXPECT_EQ(host.last, TControllerThread::clGreen);
        }
    }
    EXPECT_EQ(greens, 9);   // the first tick at or after 200, 300, ... 1000 ms
    EXPECT_EQ(rig.data.Channels[1]->SampleCounter.load(), 9000);
    tick.StopTest();
}

} // namespace
