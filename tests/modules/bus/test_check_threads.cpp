// The module check thread walking a data set's channels against modules on
// the simulated rack, the polling thread's round robin and statistics, and
// the remote-module timer's rhythm.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "modules/bus/BusFixture.h"
#include "modules/bus/RS485Thread.h"
#include "modules/records/DaqModules.h"
#include "platform/SysUtils.h"

using namespace kv;
using namespace kvtest;

namespace {

// A driver that only counts restarts.
class CountingDaq : public TCommonDaq {
public:
    void GetDeviceType() override {}
    void GetMonitorData() override {}
    void Clear() override { ++clears; }
    void Initiate() override { ++initiates; }
    std::atomic<int> clears{0}, initiates{0};
};

class CheckThread : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        for (int i = 0; i < 3; ++i)
            data.Channels.Add(new TChannelData());
        host.Bus = &bus;
        host.DataSet = [this] { return &data; };
        host.ModuleLock = &moduleLock;
    }
    void TearDown() override
    {
        UseVYRP10VOut = false;
        BusFixture::TearDown();
    }
    // Runs the thread until every channel was checked `passes` times.
    void RunPasses(int passes, TCommonDaq* driver = nullptr)
    {
        host.Driver = [driver] { return driver; };
        auto tp = TThread::Create<TShowTimer>(host);
        TShowTimer& t = *tp;
        t.OnBeforeCheck = [this](TShowTimer*, int32_t i) { before.push_back(i); };
        t.OnAfterCheck = [this, passes](TShowTimer*, int32_t i) {
            after.push_back(i);
            // The handler runs outside the module lock: it may take it.
            std::lock_guard lock(moduleLock);
            if (static_cast<int>(after.size()) >= passes * 3)
                done = true;
        };
        t.Resume();
        // The handlers run on the main thread when a Qt application exists.
        for (int i = 0; i < 1000 && !done; ++i) {
            CheckSynchronize();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        t.Terminate();
        ASSERT_TRUE(t.WaitFor(5000));
        EXPECT_TRUE(done);
        EXPECT_FALSE(t.FatalException());
    }

    TScopeData data;
    std::mutex moduleLock;
    TModuleCheckHost host;
    std::vector<int32_t> before, after;
    std::atomic<bool> done{false};
};

} // namespace

TEST_F(CheckThread, WalksChannelsLocksLocalModulesAndKeepsTheScale)
{
    // Channel 0: type 0 in local mode; channel 1: type 5 in local mode;
    // channel 2: no module.
    rack.Table("??00", "!000000000");
    rack.Table("??01", "!010501" "05" "000000");
    rack.OnText([](const std::string&) { return Reply{}; });
    TChannelData* ch1 = data.Channels[1];
    ch1->Scale = 2.0f;
    TVoskModule typeFive;
    typeFive.ModuleType = 5;
    typeFive.Range = 1;
    typeFive.Filter = 5;
    const double expectScale = 2.0 * TVoskModule().ModuleAmpl() / typeFive.ModuleAmpl();

    RunPasses(2);
    EXPECT_EQ(TShowTimer::ChannelPauseMs(host.Settings), 10);
    EXPECT_EQ(data.Channels[0]->GetModule()->ModuleType, 0);
    EXPECT_EQ(ch1->GetModule()->ModuleType, 5);
    EXPECT_EQ(data.Channels[2]->GetModule()->ModuleType, -1);
    EXPECT_EQ(ch1->Unit, ModuleChannelUnitText(5));
    EXPECT_FLOAT_EQ(ch1->Scale, static_cast<float>(expectScale));
    EXPECT_EQ(rack.LogCount("##00R1"), 0u);   // type 0 is not locked
    EXPECT_GE(rack.LogCount("##01R1"), 1u);
    ASSERT_GE(after.size(), 6u);
    EXPECT_EQ(std::vector<int32_t>(after.begin(), after.begin() + 6), (std::vector<int32_t>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(before.size(), after.size());
}

// A bridge module whose sensor memory holds a gauge factor and a bridge
// scale of 1e30 has an amplification that rounds to 0: rescaling by it
// would leave the channel an infinite scale for good.
TEST_F(CheckThread, ANewModuleOfAmplificationZeroLeavesTheScale)
{
    // Channel 1: type 31 (0x1F), range 0, 5 V excitation, remote mode,
    // sensor memory on; its memory: strain mode, gauge factor, bridge scale.
    rack.Table("??01", "!011F000050000011");
    rack.Table("##01SETR0", "!DS542A:00000001110");
    rack.Table("##01SETR1", "!;;;;;;;1e30;1e30;");
    rack.OnText([](const std::string&) { return Reply{}; });
    TChannelData* ch1 = data.Channels[1];
    ch1->Scale = 2.0f;
    RunPasses(1);
    ASSERT_EQ(ch1->GetModule()->ModuleType, 31);
    ASSERT_EQ(ch1->GetModule()->ModuleAmpl(), 0.0f);
    EXPECT_EQ(ch1->Unit, ModuleChannelUnitText(31));
    EXPECT_EQ(ch1->Scale, 2.0f);
}

TEST_F(CheckThread, EverythingOffWalksWithoutTraffic)
{
    host.Settings.UseVyrp = false;
    host.Settings.UseRmx = false;
    host.Settings.UseAlgodue = true;   // without EnableAlgoDue: off
    RunPasses(1);
    // The long pause between channels (what it takes in time:
    // bench/module_check_pause.cpp).
    EXPECT_EQ(TShowTimer::ChannelPauseMs(host.Settings), 100);
    EXPECT_TRUE(before.empty());
    EXPECT_TRUE(rack.Log().empty());
}

TEST_F(CheckThread, ChangedHalfRangeFactorRestartsTheDriver)
{
    UseVYRP10VOut = true;   // modules then serve half the card range
    CountingDaq daq;
    daq.GainCount = 2;
    daq.Gains[0] = -1.0;   // stands for 0.5
    daq.Gains[1] = 2.0;
    daq.ChannelCount = 3;
    daq.OneRangeForAll = 1;
    rack.Table("??00", "!000000001");   // remote mode: no lock command
    rack.OnText([](const std::string&) { return Reply{}; });
    RunPasses(1, &daq);
    EXPECT_EQ(daq.clears.load(), 1);
    EXPECT_EQ(daq.initiates.load(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(data.Channels[i]->CardGain, 0.5) << i;
}

TEST_F(CheckThread, NoDataSetNoChannels)
{
    host.DataSet = [] { return nullptr; };
    auto tp = TThread::Create<TShowTimer>(host);
    TShowTimer& t = *tp;
    std::atomic<int> calls{0};
    t.OnAfterCheck = [&](TShowTimer*, int32_t i) {
        EXPECT_EQ(i, 0);
        ++calls;
    };
    t.Resume();
    for (int i = 0; i < 600 && calls < 3; ++i) {
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    t.Terminate();
    ASSERT_TRUE(t.WaitFor(5000));
    EXPECT_GE(calls.load(), 3);
    EXPECT_EQ(t.ChannelIndex, 0);
}

class PollThread : public BusFixture {};

TEST_F(PollThread, RoundRobinWithStatistics)
{
    TRmxModule rmx;
    rmx.Model = 1;
    rmx.Address = 2;
    TAlgoDueModule analyser;
    analyser.Address = 3;
    for (int g = 1; g < kAlgoGroups; ++g)
        analyser.GroupOn[static_cast<size_t>(g)] = 0;
    TRmxModule silent;
    silent.Model = 2;
    silent.Address = 4;
    rack.OnText([](const std::string& c) { return c == "#02" ? Reply{{20, ">+1.0+2.0\r"}} : Silent(); });
    rack.OnFrame([](const std::string& b) { return b == "03R00" ? Say(SimRack::Frame("+230,+231,+232,+233,+400,+401,+402,")) : Silent(); });

    TModuleBusSettings settings;
    auto tp = TThread::Create<TRS485Timer>(&bus, settings);
    TRS485Timer& t = *tp;
    t.SetPollPriority(4);
    EXPECT_EQ(t.Priority(), TThreadPriority::tpHigher);
    t.DeviceList = {&rmx, &analyser, &silent};
    for (int i = 0; i < 3; ++i)
        t.PollNext();
    EXPECT_EQ(t.DeviceIndex, 0);
    EXPECT_FLOAT_EQ(rmx.Values[1], 2.0f);
    EXPECT_GE(rmx.LastResponse, 15.0f);
    EXPECT_EQ(rmx.AveResponse, rmx.LastResponse);
    EXPECT_EQ(rmx.ErrorCount, 0);
    EXPECT_FLOAT_EQ(analyser.Values[0], 230.0f);
    EXPECT_EQ(bus.TimeOut, 250);   // left by the last remote-module poll
    EXPECT_EQ(silent.ErrorCount, 1);
    const float first = rmx.LastResponse;
    t.PollNext();
    EXPECT_FLOAT_EQ(rmx.AveResponse, 0.7f * first + 0.3f * rmx.LastResponse);
    EXPECT_GE(rmx.MaxResponse, std::max(first, rmx.LastResponse));
}

TEST_F(PollThread, RunsWithoutPauseUntilStopped)
{
    TRmxModule rmx;
    rmx.Model = 1;
    rmx.Address = 2;
    rack.Table("#02", ">+1.0");
    TModuleBusSettings settings;
    settings.RmxSleep = 0;
    {
        auto tp = TThread::Create<TRS485Timer>(&bus, settings);
        TRS485Timer& t = *tp;
        t.DeviceList = {&rmx};
        t.Resume();
        EXPECT_TRUE(rack.WaitLog(3, 3000));
        t.SetPollPriority(2);   // running: ignored
        EXPECT_EQ(t.Priority(), TThreadPriority::tpNormal);
    }
    EXPECT_EQ(rmx.ErrorCount, 0);
    // An empty list idles without traffic.
    rack.ClearLog();
    auto idle = TThread::Create<TRS485Timer>(&bus, settings);
    idle->Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(rack.Log().empty());
}

TEST_F(PollThread, RemoteModuleTimerRhythm)
{
    TRmxPollTimer timer(bus);
    TRmxModule rmx;
    rmx.Model = 7;
    rmx.Address = 1;
    rack.Table("$016", "!0F00");
    bus.CurrentRmx = &rmx;
    timer.Tick();
    timer.Tick();
    EXPECT_TRUE(rack.WaitLog(2, 10000));
    EXPECT_EQ(rack.LogCount("$016"), 2u);
    EXPECT_EQ(timer.PollCounter, 1);
    EXPECT_EQ(rmx.Values[3], 1.0f);

    // Without a remote module: the analyser at the 17th tick, then every 16th.
    // It answers, and a tick waits for the answer: the rack has logged a
    // request before the tick that sent it returns, however slowly the rack
    // runs, so each request is counted at its own tick.
    bus.CurrentRmx = nullptr;
    TAlgoDueModule analyser;
    analyser.Address = 5;
    for (int g = 1; g < kAlgoGroups; ++g)
        analyser.GroupOn[static_cast<size_t>(g)] = 0;
    bus.CurrentAlgoDue = &analyser;
    rack.OnFrame([](const std::string& b) { return b == "05R00" ? Say(SimRack::Frame("+230,+231,+232,+233,+400,+401,+402,")) : Silent(); });
    bus.TimeOut = 10000;   // reached only when the rack does not answer
    rack.ClearLog();
    timer.Restart();
    std::vector<int> pollTicks;
    for (int tick = 1; tick <= 33; ++tick) {
        const size_t n = rack.Log().size();
        timer.Tick();
        if (rack.Log().size() > n)
            pollTicks.push_back(tick);
    }
    EXPECT_EQ(pollTicks, (std::vector<int>{17, 33}));
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"05R00", "05R00"}));
    EXPECT_FLOAT_EQ(analyser.Values[0], 230.0f);
}
