// Every reply belongs to its command: late replies, noise and garbled bytes
// on the simulated rack never answer another command or shift a record.
#include <gtest/gtest.h>

#include <memory>

#include "modules/bus/BusFixture.h"
#include "modules/bus/RackModel.h"
#include "modules/records/DaqModules.h"

using namespace kv;
using namespace kvtest;

TEST(ReplyForms, WhatFitsItsCommand)
{
    struct Case {
        const char* what;
        TReplyForm form;
        std::string reply;
        bool fits;
    } cases[] = {
        {"status", replies::Status(5), "!050001001\r", true},
        {"status of another address", replies::Status(5), "!060001001\r", false},
        {"status one short", replies::Status(5), "!05000100\r", false},
        {"status with garble", replies::Status(0), "!0!00000203\r", false},
        {"status type 24", replies::Status(3), "!03180200000000\r" "", false},
        {"status type 24 exact", replies::Status(3), "!031802000000000\r", true},
        {"ack as status", replies::Status(5), "!ACK\r", false},
        {"ack", replies::Ack(), "!NOACK\r", true},
        {"status as ack", replies::Ack(), "!050001001\r", false},
        {"serial", replies::Serial(), "!123456  V1.02   \r", true},
        {"serial too long", replies::Serial(), "!123456  V1.02    \r", false},
        {"zero table 24", replies::CalibrationZero(24), "!+0010 -0020 +0000 +0000 +0000 +0000 03E8\r", true},
        {"serial as zero table", replies::CalibrationZero(24), "!123456  V1.02   \r", false},
        {"read-back 30", replies::CustomReadBack(30), "!0000 0000 0\r", true},
        {"remote data", replies::RmxData(1), ">+1.0-2.0\r", true},
        {"remote data after stray marker", replies::RmxData(1), ">>+1.0-2.0\r", false},
        {"remote config", replies::RmxConfig(3), "!03080608\r", true},
        {"remote config of another", replies::RmxConfig(3), "!04080608\r", false},
        {"analyser group 0", replies::AlgoData(0), SimRack::Frame("+1,+2,+3,+4,+5,+6,+7,"), true},
        {"group 1 frame for group 0", replies::AlgoData(0), SimRack::Frame("+1,+2,+3,+4,+5,+6,+7,+8,"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.form.Fits(c.reply), c.fits) << c.what;
}

namespace {

class Matching : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        bus.CurrentRmx = nullptr;
    }
    RackModel model{rack};
};

SimModule Plain(int range, int filter, const std::string& serial)
{
    SimModule m;
    m.range = range;
    m.filter = filter;
    m.serial = serial;
    return m;
}

} // namespace

TEST_F(Matching, ScanWithLateModulesAndNoiseKeepsEveryRecordItsOwn)
{
    for (int a = 0; a < 10; ++a)
        model.Add(a, Plain(a % 6, (a + 1) % 5, "SN00" + std::to_string(a) + "0"));
    // Modules answer twice their time-out late: the first one's reply
    // arrives while a later one is being asked.
    for (const char* late : {"??02", "??07", "??08"})
        model.Late(late, 120);
    model.Noise("??04", "?\r");         // a noise burst before a reply
    model.Noise("##03SETB", "!0");      // garbled bytes before a serial reply
    TVoskModule records[10];
    auto pass = [&] {
        for (int a = 0; a < 10; ++a) {
            bus.CurrentModule = &records[a];
            bus.ModuleCheck(a);
        }
    };
    pass();
    for (int a = 0; a < 10; ++a) {
        const TVoskModule& r = records[a];
        if (a == 2 || a == 7 || a == 8) {
            EXPECT_EQ(r.ModuleType, -1) << a;   // reported missing
            continue;
        }
        EXPECT_EQ(r.ModuleType, 0) << a;
        EXPECT_EQ(r.Address, a) << a;
        EXPECT_EQ(r.Range, a % 6) << a;
        EXPECT_EQ(r.Filter, (a + 1) % 5) << a;
        EXPECT_EQ(r.SerialNumber, "SN00" + std::to_string(a) + "0") << a;
    }
    EXPECT_GE(bus.UnfitReplies.load(), 2u);   // the noise and the late reply of 2
    // The next pass finds the late modules.
    pass();
    for (int a : {2, 7, 8}) {
        EXPECT_EQ(records[a].ModuleType, 0) << a;
        EXPECT_EQ(records[a].SerialNumber, "SN00" + std::to_string(a) + "0") << a;
    }
}

TEST_F(Matching, LateAcknowledgementNeverAnswersTheNextSetting)
{
    // Module 1 acknowledges late; 2 and 4 refuse, 3 takes its setting.
    for (int a = 1; a <= 4; ++a) {
        SimModule m = Plain(2, 0, "S" + std::to_string(a));
        m.refuses = a % 2 == 0;
        model.Add(a, m);
    }
    model.Late("##0109001", 150);
    bool results[5] = {};
    TVoskModule records[5];
    for (int a = 1; a <= 4; ++a) {
        records[a].ModuleType = 0;
        records[a].Address = static_cast<int16_t>(a);
        records[a].Range = 9;
        bus.CurrentModule = &records[a];
        results[a] = bus.SendModuleSettings(0, true);
    }
    EXPECT_FALSE(results[1]);   // its acknowledgement came after the time-out
    EXPECT_FALSE(results[2]);
    EXPECT_TRUE(results[3]);
    EXPECT_FALSE(results[4]);
    EXPECT_EQ(model.Module(2).range, 2);   // refused: the module kept its range
    EXPECT_EQ(model.Module(3).range, 9);
}

TEST_F(Matching, LateAnalyserFrameNeverShiftsTheValues)
{
    model.AddAnalyser(3, "F1234567890", 100);
    TAlgoDueModule analyser;
    analyser.Address = 3;
    analyser.Values.fill(-1.0f);
    bus.CurrentAlgoDue = &analyser;
    bus.TimeOut = 200;
    // Group 1 comes 1.2 time-outs late; group 2 has as many numbers as it.
    model.Late("03R06", 240);
    for (int poll = 0; poll < 3; ++poll) {
        bus.AlgoDueGetData();
        for (int i = 0; i < kAlgoQuantities; ++i) {
            const float v = analyser.Values[static_cast<size_t>(i)];
            if (poll == 0 && i >= 7 && i < 15)
                EXPECT_EQ(v, -1.0f) << "kept " << i;
            else
                EXPECT_EQ(v, 100.0f + i) << "poll " << poll << " quantity " << i;
        }
    }
}

TEST_F(Matching, LateSerialReplyLeavesTheNextZeroTableItsOwn)
{
    const int zeros5[6] = {10, -20, 30, 0, 0, 0};
    const int zeros6[6] = {12, 24, -48, 0, 0, 0};
    SimModule m5 = Plain(1, 0, "BRIDGE05"), m6 = Plain(2, 0, "BRIDGE06");
    m5.type = m6.type = 24;
    RackModel::Bridge24(m5, zeros5, 1000);
    RackModel::Bridge24(m6, zeros6, 2000);
    model.Add(5, m5);
    model.Add(6, m6);
    model.Late("##05SETB", 300);
    TVoskModule r5, r6;
    bus.CurrentModule = &r5;
    bus.ModuleCheck(5);
    bus.CurrentModule = &r6;
    bus.ModuleCheck(6);
    EXPECT_EQ(r6.SerialNumber, "BRIDGE06");
    EXPECT_EQ(r6.ZeroCal[2], -48.0f);
    EXPECT_EQ(r6.ZeroCal[6], 2000.0f);
    // Range 2: -(round(-48 * 200 / 2000 * 10) / 10)
    EXPECT_FLOAT_EQ(r6.ZeroOffset, 4.8f);
    EXPECT_EQ(r5.SerialNumber, "");   // missed; read again when asked
}

TEST_F(Matching, ZeroTableWithoutReferenceIsNotStoredAndReadAgain)
{
    const int zeros[6] = {10, 20, 30, 40, 50, 60};
    SimModule m = Plain(1, 0, "BRIDGE07");
    m.type = 24;
    RackModel::Bridge24(m, zeros, 0);
    model.Add(7, m);
    TVoskModule r;
    r.ModuleType = 24;
    r.Address = 7;
    r.Range = 1;
    bus.CurrentModule = &r;
    EXPECT_FALSE(bus.BridgeFollowUp());
    EXPECT_EQ(r.ZeroCal[1], 0.0f);
    rack.ClearLog();
    EXPECT_FALSE(bus.BridgeFollowUp());
    EXPECT_EQ(rack.LogCount("##07SETZ"), 1u);   // read again
}

TEST_F(Matching, Type31BalanceTakesAnAcknowledgementSplitAcrossWindows)
{
    // Each "!ACK" begins before the end of one 100 ms window and ends in the
    // next; the zero table then read gives the new zero offset.
    std::string setk = "!", setz = "!";
    for (int i = 0; i < 17; ++i)
        setk += Hex(0x2000 + i, 4) + " ";
    for (int i = 0; i < 10; ++i)
        setz += "+" + Hex(5 * (i + 1), 4) + " ";
    setz += Hex(1000, 4);
    rack.OnText([&](const std::string& c) {
        if (c == "##07R7")
            return Reply{{90, "!AC"}, {25, "K\r"}};
        if (c == "##07SETK")
            return Say(setk + "\r");
        if (c == "##07SETZ")
            return Say(setz + "\r");
        return Silent();
    });
    TVoskModule r;
    r.ModuleType = 31;
    r.Address = 7;
    r.Range = 3;
    bus.CurrentModule = &r;
    int succeeded = 0;
    for (int i = 0; i < 100; ++i) {
        r.ZeroOffset = 99.0f;
        if (bus.SendR7AndWait() && r.ZeroOffset == 4.0f)   // 20 * 200 / 1000
            ++succeeded;
    }
    EXPECT_EQ(succeeded, 100);
}

TEST_F(Matching, StrayMarkersNeverShiftRemoteValuesOrStatus)
{
    SimRmx rmx;
    model.AddRmx(2, rmx);
    model.Noise("#02", ">");
    TRmxModule remote;
    remote.Model = 1;
    remote.Address = 2;
    bus.CurrentRmx = &remote;
    bus.RmxPoll();
    for (int i = 0; i < kRmxInputs; ++i)
        EXPECT_FLOAT_EQ(remote.Values[static_cast<size_t>(i)], i + 1.0f) << i;

    // "!0" before a type-0 status reply: range 2, filter 3, nothing else.
    bus.CurrentRmx = nullptr;
    SimModule m = Plain(2, 3, "123456");
    m.last = '1';
    model.Add(0, m);
    model.Noise("??00", "!0");
    TVoskModule r;
    bus.CurrentModule = &r;
    bus.ModuleCheck(0);
    EXPECT_EQ(r.ModuleType, 0);
    EXPECT_EQ(r.Range, 2);
    EXPECT_EQ(r.Filter, 3);
    EXPECT_EQ(r.RemoteMode, 1);
}

TEST(DeadLine, ReportsOnceUntilTheLineHasWorkedAgain)
{
    std::vector<std::string> reports;
    SetApplicationExceptionHandler([&](const Exception& e) { reports.push_back(e.Message); });
    TVoskModules bus;
    bus.Ui.MessageBox = [](const std::string&, const std::string&) {};
    auto rack = std::make_unique<SimRack>();
    rack->Table("??01", "!010000000\r");
    bus.PortName = rack->Path();
    bus.OpenComPort();
    ASSERT_TRUE(bus.PortOpen());
    bus.TimeOut = 5;
    auto fail = [&] {
        rack.reset();   // the other end of the line goes away
        for (int i = 0; i < 20; ++i)
            bus.SendComand("??01\r");
    };
    fail();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("VoskModules.WriteRS232"), std::string::npos) << reports[0];
    // A new line that works, then fails again: one more report.
    rack = std::make_unique<SimRack>();
    rack->Table("??01", "!010000000\r");
    bus.PortName = rack->Path();
    bus.OpenComPort();
    bus.TimeOut = 200;
    bus.SendComand("??01\r");
    EXPECT_EQ(bus.Answer, "!010000000\r");
    bus.TimeOut = 5;
    fail();
    EXPECT_EQ(reports.size(), 2u);
    SetApplicationExceptionHandler(nullptr);
}
