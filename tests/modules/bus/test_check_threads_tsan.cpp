// The module check thread and the main thread sharing the bus master as the
// program does: the check thread holds the module lock around each channel,
// the main thread takes it around its own bus work (a pasted setup sent to a
// module) and around reading a channel's scale and units; and two threads
// whose commands take no lock but the bus master's own. Runs under
// ThreadSanitizer in that build.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "modules/bus/BusFixture.h"
#include "modules/bus/RS485Thread.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

class CheckThreadShared : public BusFixture {};

TEST_F(CheckThreadShared, MainThreadWorkUnderTheModuleLock)
{
    TScopeData data;
    for (int i = 0; i < 2; ++i)
        data.Channels.Add(new TChannelData());
    rack.Table("??00", "!000000000");
    rack.Table("??01", "!010501" "05" "000000");
    rack.OnText([](const std::string& c) { return c.rfind("##", 0) == 0 ? Say("!ACK\r") : Silent(); });
    std::mutex moduleLock;
    TModuleCheckHost host;
    host.Bus = &bus;
    host.DataSet = [&] { return &data; };
    host.ModuleLock = &moduleLock;
    std::atomic<int> checks{0};
    {
        auto tp = TThread::Create<TShowTimer>(host);
        TShowTimer& t = *tp;
        t.OnAfterCheck = [&](TShowTimer*, int32_t) { ++checks; };
        t.Resume();
        float scale = 0;
        std::string unit;
        for (int i = 0; i < 200 && checks < 8; ++i) {
            CheckSynchronize();
            {
                std::lock_guard lock(moduleLock);
                TVoskModule* m = data.Channels[1]->GetModule();
                bus.CurrentModule = m;
                if (m->ModuleType != -1)
                    bus.SendModuleSettings(0, true);
                scale = data.Channels[1]->Scale;
                unit = data.Channels[1]->Unit;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        (void)scale;
        t.Terminate();
        ASSERT_TRUE(t.WaitFor(5000));
    }
    EXPECT_GE(checks.load(), 8);
    EXPECT_EQ(data.Channels[1]->GetModule()->ModuleType, 5);
    EXPECT_GE(rack.LogCount("##010105" "01991"), 1u);
}

// Without a lock of their own two threads send commands at once: the bus
// master holds each command and the wait for its reply as one transaction,
// so a thread's command never empties the line while the other waits, and
// never takes the other's reply. The forms count, in the thread that waits,
// the replies taken.
TEST_F(CheckThreadShared, CommandsOfTwoThreadsNeverShareATransaction)
{
    rack.OnText([](const std::string& c) {
        if (c == "??01" || c == "??02")
            return Reply{{2, "!" + c.substr(2) + "0001001\r"}};
        return Silent();
    });
    bus.TimeOut = 2000;   // reached only by a reply lost to the other thread
    constexpr int kEach = 25;
    int taken[3] = {0, 0, 0};
    auto run = [&](int address) {
        TReplyForm own{[&taken, address](const std::string& r) {
                           const bool fits = replies::IsStatus(r, address);
                           taken[address] += fits ? 1 : 0;
                           return fits;
                       },
                       {}};
        for (int i = 0; i < kEach; ++i)
            bus.SendComand("??0" + std::to_string(address) + "\r", own);
    };
    std::thread other(run, 2);
    run(1);
    other.join();
    EXPECT_EQ(taken[1], kEach);
    EXPECT_EQ(taken[2], kEach);
    EXPECT_EQ(bus.UnfitReplies.load(), 0u);
    EXPECT_EQ(rack.LogCount("??01"), size_t(kEach));
    EXPECT_EQ(rack.LogCount("??02"), size_t(kEach));
}
