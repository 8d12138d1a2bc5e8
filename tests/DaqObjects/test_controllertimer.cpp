// The acquisition tick with an injected clock: smoothing of the period,
// status colours, the refresh text, the display-block flag, pending display
// changes and recovery after a failed tick.
#include "DaqObjects/ControllerTimer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "DaqObjects/ScopeDaq.h"
#include "DaqRig.h"
#include "DaqTestApp.h"
#include "Objects/DataUnit.h"
#include "platform/SysUtils.h"

using namespace kv;
using kvtest::ManualClock;

namespace {

// A driver whose Status and timing the test sets.
class ScriptedDaq : public TScopeDaq {
public:
    void GetDeviceType() override {}
    void GetMonitorData() override
    {
        ++Calls;
        if (Fail) throw EDaqError("card gone");
        if (Clock) Clock->AddMs(WorkMs);
        Status = NextStatus;
    }
    void Initiate() override
    {
        ++Initiates;
        TScopeDaq::Initiate();
    }
    void Clear() override
    {
        ++Clears;
        TScopeDaq::Clear();
    }
    bool NetworkClient() const override { return Client; }
    ManualClock* Clock = nullptr;
    bool Client = false;
    double WorkMs = 0;
    int16_t NextStatus = 0;
    bool Fail = false;
    int Calls = 0, Initiates = 0, Clears = 0;
};

class Host : public TControllerHost, public TAcqStatusDisplay {
public:
    TCommonDaq* CurrentDaq() override { return Daq; }
    bool DrawCurrentFrame() override
    {
        ++Draws;
        if (Clock) Clock->AddMs(DrawMs);
        return true;
    }
    void PrepareMathItems() override { ++Prepares; }
    void StopRemoteAcquisition() override { ++RemoteStops; }
    void SetStatusColor(uint32_t c) override { Colors.push_back(c); }
    void RepaintStatus() override { ++Repaints; }
    void SetRefreshText(const std::string& t) override { Text = t; }

    TCommonDaq* Daq = nullptr;
    ManualClock* Clock = nullptr;
    double DrawMs = 0;
    int Draws = 0, Prepares = 0, RemoteStops = 0, Repaints = 0;
    std::vector<uint32_t> Colors;
    std::string Text;
};

class TickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kvtest::EnsureApp();
        SetDecimalSeparator('.');
        current = &data;
        BindDataGlobals({&current, nullptr, nullptr, {}});
        daq.DataSet = &data;
        daq.Clock = &clock;
        host.Daq = &daq;
        host.Clock = &clock;
    }
    void TearDown() override
    {
        BindDataGlobals({});
        BindDaqGlobals({});
    }
    ManualClock clock;
    TScopeData data;
    TScopeData* current = nullptr;
    ScriptedDaq daq;
    Host host;
};

TEST_F(TickTest, StartPreparesTheLiveDataSetAndStartsTheTimer)
{
    int32_t liveBlock = 2000;
    BindDaqGlobals({nullptr, nullptr, &liveBlock});
    auto* g = new TScopeChannelGroup();
    data.AddGroup(g);
    data.SampleRate = 100000;
    TControllerThread tick(&host, &host);
    EXPECT_EQ(tick.Interval(), 3);
    EXPECT_FALSE(tick.Enabled());
    EXPECT_EQ(tick.Stopped, 1);
    tick.StartTest();
    EXPECT_TRUE(tick.Enabled());
    EXPECT_EQ(tick.Stopped, 0);
    EXPECT_EQ(tick.ShownAnalysis, 1);
    EXPECT_EQ(data.Mode, dmLive);
    EXPECT_EQ(data.BlockSize, 2000);
    // Half a block each side in live mode: 2000 / 100000 / 2 s.
    EXPECT_FLOAT_EQ(g->LoadedDataStart, -10.0f);
    EXPECT_FLOAT_EQ(g->LoadedDataEnd, 10.0f);
    EXPECT_EQ(daq.Initiates, 1);
    EXPECT_EQ(host.Prepares, 1);
    EXPECT_GT(data.StartTime, 0.0);
    tick.StopTest();
    EXPECT_FALSE(tick.Enabled());
    EXPECT_EQ(tick.Stopped, 1);
    EXPECT_EQ(daq.Clears, 1);
    EXPECT_EQ(host.RemoteStops, 0);
    daq.Client = true;
    tick.StopTest();
    EXPECT_EQ(host.RemoteStops, 1);
}

TEST_F(TickTest, PeriodIsRawFirstThenSmoothed)
{
    TControllerThread tick(&host, &host);
    tick.StartTest();
    clock.AddMs(4.0);
    tick.Execute();
    EXPECT_FLOAT_EQ(tick.TickPeriod, 4.0f);
    clock.AddMs(9.0);
    tick.Execute();
    EXPECT_FLOAT_EQ(tick.TickPeriod, 0.2f * 9.0f + 0.8f * 4.0f);
    clock.AddMs(3.0);
    tick.Execute();
    EXPECT_NEAR(tick.TickPeriod, 0.2 * 3.0 + 0.8 * 5.0, 1e-5);
}

TEST_F(TickTest, StatusColoursAndRefreshText)
{
    TControllerThread tick(&host, &host);
    tick.StartTest();
    daq.NextStatus = 0;
    // No new block: the panel stays as it was for 0.1 s ...
    for (int i = 0; i < 30; ++i) {
        clock.AddMs(3.0);
        tick.Execute();
    }
    EXPECT_TRUE(host.Colors.empty());
    // ... and then turns yellow.
    clock.AddMs(15.0);
    tick.Execute();
    ASSERT_FALSE(host.Colors.empty());
    EXPECT_EQ(host.Colors.back(), TControllerThread::clYellow);
    // One new block: green, repainted at once.
    daq.NextStatus = 1;
    clock.AddMs(3.0);
    tick.Execute();
    EXPECT_EQ(host.Colors.back(), TControllerThread::clGreen);
    EXPECT_EQ(host.Repaints, 1);
    // Green resets the 0.1 s: status 0 right after it changes nothing.
    daq.NextStatus = 0;
    const size_t n = host.Colors.size();
    clock.AddMs(50.0);
    tick.Execute();
    EXPECT_EQ(host.Colors.size(), n);
    // Two blocks at once, or a negative status: red.
    for (int16_t s : {int16_t(2), int16_t(10), int16_t(-1)}) {
        daq.NextStatus = s;
        clock.AddMs(3.0);
        tick.Execute();
        EXPECT_EQ(host.Colors.back(), TControllerThread::clRed) << s;
    }
    EXPECT_EQ(host.Repaints, 1);

    // The text: smoothed period, driver time, draw time, each "%3.0f".
    daq.WorkMs = 7.0;
    host.DrawMs = 12.4;
    daq.NextStatus = 1;
    TControllerThread fresh(&host, &host);
    fresh.StartTest();
    clock.AddMs(250.0);
    fresh.Execute();
    EXPECT_EQ(host.Text, "  Refresh time: 250 ms C:   7 ms D:  12 ms");
    EXPECT_EQ(fresh.RefreshText(), host.Text);
    EXPECT_FLOAT_EQ(fresh.CardTime, 7.0f);
    EXPECT_NEAR(fresh.DrawTime, 12.4, 1e-3);
}

TEST_F(TickTest, DisplayBlockSkipsDrawingButNotStatusAndText)
{
    TControllerThread tick(&host, &host);
    tick.StartTest();
    host.DrawMs = 30.0;
    data.DisplayBlocked = 1;
    daq.NextStatus = 1;
    host.Text.clear();
    clock.AddMs(3.0);
    tick.Execute();
    EXPECT_EQ(host.Draws, 0);
    EXPECT_EQ(tick.DrawTime, 0.0f);
    EXPECT_EQ(host.Colors.back(), TControllerThread::clGreen);
    EXPECT_FALSE(host.Text.empty());
    data.DisplayBlocked = 0;
    clock.AddMs(3.0);
    tick.Execute();
    EXPECT_EQ(host.Draws, 1);
    EXPECT_FLOAT_EQ(tick.DrawTime, 30.0f);
}

TEST_F(TickTest, ShowChannelAppliesAtOnceWhenStoppedElseOnTheNextTick)
{
    TControllerThread tick(&host, &host);
    tick.SetShowChannel(3);
    EXPECT_EQ(tick.ShowChannel, 3);
    EXPECT_EQ(tick.DisplayChangePending, 0);
    tick.StartTest();
    tick.SetShowChannel(5);
    EXPECT_EQ(tick.ShowChannel, 5);
    EXPECT_EQ(tick.DisplayChangePending, 1);
    tick.SetShownAnalysis(2);
    EXPECT_EQ(tick.AnalysisChangePending, 1);
    clock.AddMs(3.0);
    tick.Execute();
    EXPECT_EQ(tick.DisplayChangePending, 0);
    EXPECT_EQ(tick.AnalysisChangePending, 0);
}

// A failed tick is reported, and the next tick runs again.
TEST_F(TickTest, TickRunsOnAfterAFailedTick)
{
    kvtest::ReportCollector sink;
    TControllerThread tick(&host, &host);
    tick.StartTest();
    daq.Fail = true;
    clock.AddMs(3.0);
    tick.Execute();
    EXPECT_EQ(tick.Busy, 0);
    EXPECT_EQ(host.Draws, 0);   // the rest of the failed tick is skipped
    daq.Fail = false;
    daq.NextStatus = 1;
    clock.AddMs(3.0);
    tick.Execute();
    EXPECT_EQ(daq.Calls, 2);
    EXPECT_EQ(host.Draws, 1);
    const auto texts = sink.Messages();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "card gone in module \"ControllerThread.Execute\"");
}

// The real timer: ticks arrive through the event loop about every 3 ms, and
// a tick that fails with no handler installed does not end the program.
TEST_F(TickTest, TimerFiresThroughTheEventLoop)
{
    ResetClockSource();
    TControllerThread tick(&host, &host);
    daq.Clock = nullptr;
    host.Clock = nullptr;
    tick.StartTest();
    ASSERT_TRUE(kvtest::PumpUntil([&] { return daq.Calls >= 20; }, 5000));
    daq.Fail = true;   // no handler: the report goes to stderr
    const int before = daq.Calls;
    ASSERT_TRUE(kvtest::PumpUntil([&] { return daq.Calls >= before + 3; }, 5000));
    tick.StopTest();
    EXPECT_EQ(tick.Busy, 0);
}

} // namespace
