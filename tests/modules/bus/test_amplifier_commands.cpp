// The amplifier module command set against modules simulated on the rack.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "modules/bus/BusFixture.h"
#include "modules/records/DaqModules.h"
#include "platform/SysUtils.h"

using namespace kv;
using namespace kvtest;

namespace {

// A status reply "!" AA TT RR FF + tail, with its CR.
std::string Status(int addr, int type, int range, int filter, const std::string& tail)
{
    // Each number takes two hex digits, so the tail starts at character 10: Status(5, 0, 1, 0,
    // "1") gives "!050001001" and CR, and type 24 would read "18".
    return "!" + IntToHex(addr, 2) + IntToHex(type, 2) + IntToHex(range, 2) + IntToHex(filter, 2) + tail + "\r";
}

// Joins the bus under test to a simulated rack. A test prepares replies, with Table for one exact
// command or OnText for a rule over commands, runs a bus method, then checks the record the method
// filled and the commands in the rack's log.
class Amplifier : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        // The bus holds a pointer, so a test may assign a fresh TVoskModule() to module and the
        // bus goes on working with the same object.
        bus.CurrentModule = &module;
        bus.CurrentRmx = nullptr;
    }
    TVoskModule module;
};

} // namespace

TEST_F(Amplifier, CheckFindsModuleReadsSerialOnceAndNotesItsLoss)
{
    // The cut at 10 characters takes off just the CR, which is then put back. The reply is
    // "!050001001": address 5, type 0, range 1, filter 0 and a closing 1.
    rack.Table("??05", Status(5, 0, 1, 0, "1").substr(0, 10) + "\r");
    // The text is 17 characters without CR, the length ReadSerialNumbers accepts. The padding
    // spaces must not reach the record.
    rack.Table("##05SETB", "!123456  V1.02   ");
    bus.ModuleCheck(5);
    EXPECT_EQ(module.ModuleType, 0);
    EXPECT_EQ(module.Address, 5);
    EXPECT_EQ(module.Range, 1);
    EXPECT_EQ(module.NoAnswer, 0);
    EXPECT_EQ(module.SerialNumber, "123456");
    EXPECT_EQ(module.Revision, "1.02");
    EXPECT_EQ(module.SettingsText, "##0501001");
    // Answer and LastCommand belong to the status query, although the same check also asked for
    // the serial number.
    EXPECT_EQ(bus.Answer, Status(5, 0, 1, 0, "1").substr(0, 10) + "\r");
    EXPECT_EQ(bus.LastCommand, "??05");
    EXPECT_EQ(bus.Busy.load(), 0);
    EXPECT_EQ(bus.TimeOut, 100);   // left by the sequences it ran

    // The same module again: no new serial query, the serial number is kept.
    rack.ClearLog();
    bus.ModuleCheck(5);
    EXPECT_EQ(rack.Log(), std::vector<std::string>{"??05"});
    EXPECT_EQ(module.SerialNumber, "123456");

    // Gone: the record keeps its type and notes the silence.
    rack.Table("??05", "");
    rack.OnText([](const std::string&) { return Silent(); });
    bus.ModuleCheck(5);
    // One silent check does not wipe a known module, in contrast to a slot whose type was -1
    // before.
    EXPECT_EQ(module.ModuleType, 0);
    EXPECT_EQ(module.NoAnswer, 1);
}

TEST_F(Amplifier, CheckWhileBusyDoesNothing)
{
    rack.Table("??05", "!0500010001");
    module.Range = 3;
    // Both non-zero states must block the check and stay as they were found, since the check did
    // not set them. The prepared reply carries range 1, so a check that ran anyway would overwrite
    // the 3.
    for (int16_t busy : {1, 2}) {
        bus.Busy = busy;
        bus.ModuleCheck(5);
        EXPECT_EQ(bus.Busy.load(), busy);
    }
    EXPECT_TRUE(rack.Log().empty());
    EXPECT_EQ(module.ModuleType, -1);
    EXPECT_EQ(module.Range, 3);
}

TEST_F(Amplifier, EmptySlotResetsTheRecordToItsAddress)
{
    rack.OnText([](const std::string&) { return Silent(); });
    // A planted range makes the reset visible. The type is still -1 here, so silence means an
    // empty slot and NoAnswer stays 0.
    module.Range = 4;
    bus.ModuleCheck(7);
    EXPECT_EQ(module.ModuleType, -1);
    EXPECT_EQ(module.Address, 7);
    EXPECT_EQ(module.Range, 0);
    EXPECT_EQ(module.NoAnswer, 0);
    EXPECT_EQ(bus.Answer, "");
}

TEST_F(Amplifier, GarbageAndShortStatusRepliesNeverCrash)
{
    // The replies break off at different depths or carry digits that are not hex. "!0517" ends
    // right after type 23, and "!0518FFFF" gives type 24 a range and filter of 255.
    const char* replies[] = {"!", "!0", "!05", "!05ZZ", "!05FF", "!0518FFFF", "!051804000\x01\x02\xff",
                             "?????????", "!0517", ">05000000"};
    for (const char* r : replies) {
        rack.Table("??05", r);
        // The record is not renewed between replies, so each check starts from what the one before
        // left. Busy must be back at 0 every time, or the next check would do nothing.
        bus.ModuleCheck(5);
        EXPECT_EQ(bus.Busy.load(), 0) << r;
    }
    // The streamed part is evaluated just on failure, so front() is not called on an empty list.
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST(AmplifierSettings, CommandTextPerType)
{
    TVoskModules bus;
    TVoskModule m;
    bus.CurrentModule = &m;
    // The texts start with "##", address 0A, range 02 and filter 01, followed by the digits of the
    // type. Type 34 adds Unipolar 1, CouplingAC 0, VFilterType 2 and a closing 1, "1021". Type 26
    // puts that 1 before its output filter, "112". Type 24 at 5 V has the excitation digit 3, but
    // BridgeMode 255 turns both the excitation and the bridge digit into 0.
    struct Case {
        int type;
        std::function<void(TVoskModule&)> set;
        const char* text;
        int timeOut;
    } cases[] = {
        {0, [](TVoskModule&) {}, "##0A02011", 100},
        {5, [](TVoskModule& x) { x.InputMode = 2; }, "##0A020121991", 100},
        {8, [](TVoskModule& x) { x.FreqInputRange = 3; }, "##0A020131", 100},
        {9, [](TVoskModule& x) { x.CurrentSource = 1; x.Highpass = 0; }, "##0A0201101", 100},
        {27, [](TVoskModule& x) { x.CurrentSource = 0; x.Highpass = 1; }, "##0A0201011", 100},
        {24, [](TVoskModule& x) { x.BridgeMode = 2; x.ExcVoltage = 5.0f; x.ShortOn = 1; x.FilterType = 1; },
         "##0A020131021" "1", 600},
        {24, [](TVoskModule& x) { x.BridgeMode = 255; x.ExcVoltage = 5.0f; }, "##0A020100000" "1", 600},
        {26, [](TVoskModule& x) { x.Coupling = 1; x.OutputFilter = 2; }, "##0A0201112", 200},
        {30, [](TVoskModule& x) { x.ChargeShort = 2; x.HighpassOn = 1; x.ChargeFilterType = 3; }, "##0A020121" "31", 600},
        {31, [](TVoskModule& x) { x.BridgeMode = 1; x.ExcVoltage = 2.5f; x.ShuntType = 1; x.FilterType = 0; },
         "##0A0201" "4010111", 600},
        {34, [](TVoskModule& x) { x.Unipolar = 1; x.CouplingAC = 0; x.VFilterType = 2; }, "##0A02011021", 100},
        {-2, [](TVoskModule&) {}, "##0A02011", 100},
    };
    for (const Case& c : cases) {
        // A fresh record keeps the fields of one case out of the next; the case's own setter runs
        // after the common fields are in place.
        m = TVoskModule();
        m.ModuleType = static_cast<int16_t>(c.type);
        m.Address = 10;
        m.Range = 2;
        m.Filter = 1;
        c.set(m);
        // The result is false because sending is switched off, yet the settings text and the
        // time-out are already set by then.
        EXPECT_FALSE(bus.SendModuleSettings(0, false));
        EXPECT_EQ(m.SettingsText, c.text) << "type " << c.type;
        EXPECT_EQ(bus.TimeOut, c.timeOut) << "type " << c.type;
    }
    m = TVoskModule();
    m.ModuleType = -1;
    m.SettingsText = "old";
    // Type -1 builds no text and leaves the old one standing, whereas type -2 in the table above
    // still gets the plain text of type 0.
    EXPECT_FALSE(bus.SendModuleSettings(0, false));
    EXPECT_EQ(m.SettingsText, "old");
}

TEST_F(Amplifier, SettingsSentAcknowledgedWithTheirFollowUps)
{
    // Type 30: the short digit 2 goes out once and is cleared afterwards.
    module.ModuleType = 30;
    module.Address = 3;
    module.ChargeShort = 2;
    rack.OnText([](const std::string& c) { return c.rfind("##03", 0) == 0 ? Say("!ACK\r") : Silent(); });
    EXPECT_TRUE(bus.SendModuleSettings(0, true));
    EXPECT_EQ(rack.Log().at(0), "##030000" "2001");
    EXPECT_EQ(module.ChargeShort, 0);

    // Type 26: the trigger level follows as the "V" command, hex5(13 + 5).
    rack.ClearLog();
    module = TVoskModule();
    module.ModuleType = 26;
    module.Address = 3;
    module.TriggerLevel = 0.013f;
    EXPECT_TRUE(bus.SendModuleSettings(0, true));
    // The follow-up command may reach the log later than the call returns. ASSERT ends the test if
    // it is missing, before at(1) could throw.
    ASSERT_TRUE(rack.WaitLog(2, 1000));
    EXPECT_EQ(rack.Log().at(1), "##03V00012");

    // A refusal is a failure.
    rack.OnText([](const std::string&) { return Say("!NOACK\r"); });
    // "!NOACK" contains the letters ACK, so a mere search for them would take the refusal for
    // consent.
    EXPECT_FALSE(bus.SendModuleSettings(0, true));
}

TEST_F(Amplifier, SerialNumberRepliesOfOtherLengthsChangeNothing)
{
    module.ModuleType = 24;
    module.Address = 1;
    module.SerialNumber = "keep";
    module.Revision = "r";
    // The lengths count the CR. The replies accepted below have 18 characters with it, so these
    // two miss by one on either side.
    for (const char* r : {"!SN123456V202   ", "!SN123456V202     "}) {   // 17 and 19 characters
        rack.Table("##01SETB", r);
        EXPECT_FALSE(bus.ReadSerialNumbers());
        EXPECT_EQ(module.SerialNumber, "keep");
        EXPECT_EQ(module.Revision, "r");
    }
    // "SN 12345" loses its inner space, and the text behind the "V" becomes the revision without
    // its padding.
    rack.Table("##01SETB", "!SN 12345V202    ");
    EXPECT_TRUE(bus.ReadSerialNumbers());
    EXPECT_EQ(module.SerialNumber, "SN12345");
    EXPECT_EQ(module.Revision, "202");
    // With no "V" in the reply, all 16 characters are the serial number and the earlier revision
    // is emptied.
    rack.Table("##01SETB", "!ABCDEFGHIJKLMNOP");
    EXPECT_TRUE(bus.ReadSerialNumbers());
    EXPECT_EQ(module.SerialNumber, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(module.Revision, "");
    // Types without a serial number are emptied without a query.
    rack.ClearLog();
    module.ModuleType = 12;
    EXPECT_FALSE(bus.ReadSerialNumbers());
    EXPECT_EQ(module.SerialNumber, "");
    EXPECT_TRUE(rack.Log().empty());
}

TEST_F(Amplifier, CalibrationTablesAndZeroOffset)
{
    module.ModuleType = 24;
    module.Address = 2;
    module.Range = 1;
    // SETK: 7 excitation values at 2 + 5i, 6 gains at 37 + 5i.
    std::string k = "!";
    for (int i = 0; i < 7; ++i)
        k += IntToHex(0x100 + i, 4) + " ";
    // Positions count from 1, with "!" as the first. Seven entries of four digits and a space fill
    // 2 to 36, so the gains start at 37.
    for (int i = 0; i < 6; ++i)
        k += IntToHex(0x200 + i, 4) + " ";
    // SETZ: 6 signed zeros at 2 + 6i, the reference at 38.
    std::string z = "!+0010 -0020 +0000 +0000 +0000 +0000 03E8";
    rack.Table("##02SETK", k);
    rack.Table("##02SETZ", z);
    // One call asks for both tables and fills ExcCal, GainCal and ZeroCal. The digits are hex with
    // an optional sign: "+0010" is 16, "-0020" is -32 and "03E8" is 1000.
    EXPECT_TRUE(bus.SendSetK());
    EXPECT_EQ(module.ExcCal[0], 0x100);
    EXPECT_EQ(module.ExcCal[6], 0x106);
    EXPECT_EQ(module.GainCal[0], 0x200);
    EXPECT_EQ(module.GainCal[5], 0x205);
    EXPECT_EQ(module.ZeroCal[0], 16);
    EXPECT_EQ(module.ZeroCal[1], -32);
    EXPECT_EQ(module.ZeroCal[6], 1000);
    // ZeroOffset := -(round(-32 * 200 / 1000 * 10) / 10) = 6.4
    EXPECT_TRUE(bus.BridgeFollowUp());
    // Range 1 picks ZeroCal[1], the -32, and ZeroCal[6] is the 1000 it is divided by.
    EXPECT_FLOAT_EQ(module.ZeroOffset, 6.4f);
    // A custom range has no zero from the tables.
    module.Range = kCustomRange;
    EXPECT_FALSE(bus.BridgeFollowUp());

    // No answer: the tables are left cleared.
    rack.Table("##02SETK", "");
    rack.OnText([](const std::string&) { return Silent(); });
    EXPECT_FALSE(bus.SendSetK());
    EXPECT_EQ(module.ExcCal[0], 0.0f);
    // The SETZ reply is still in the rack's table, so a missing SETK answer alone is enough to
    // leave the zeros cleared too.
    EXPECT_EQ(module.ZeroCal[6], 0.0f);
}

TEST_F(Amplifier, CustomRangeWithNothingCustomSendsNothing)
{
    for (int type : {24, 30, 31}) {
        module = TVoskModule();
        module.ModuleType = static_cast<int16_t>(type);
        // False here means that a fresh record gave nothing to send, not that a module refused;
        // the empty log confirms it.
        EXPECT_FALSE(bus.SendSetX()) << type;
    }
    EXPECT_TRUE(rack.Log().empty());
}

TEST_F(Amplifier, CustomRangeReadBackThatDoesNotFitFallsBackToStandardRange)
{
    module.ModuleType = 30;
    module.Address = 4;
    module.Range = kCustomRange;
    rack.Table("##04SETX", "!0000 0000 0");   // no gain DAC: the module holds no custom range
    // This acknowledges the settings command of the fallback; the SETX query gets its reply from
    // the table.
    rack.OnText([](const std::string&) { return Say("!ACK\r"); });
    // The result stays false although the fallback itself is acknowledged, because the custom
    // range did not stand.
    EXPECT_FALSE(bus.SendSetXFollowUp());
    EXPECT_EQ(module.Range, 0);
    const auto log = rack.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].substr(0, 8), "##040000");   // the settings command with range 0
}

TEST_F(Amplifier, SensorMemoryWrittenAndReadBack)
{
    // The numbers travel as decimal text, so the separator is fixed before "-0.5" or "2.05" is
    // compared.
    SetDecimalSeparator('.');
    // The sensor memory of the simulated module (the rack's thread writes it).
    std::mutex memory;
    std::string flags, values;
    // Returns a copy made under the lock, so the caller can compare it while the rack's thread
    // writes again.
    auto stored = [&](std::string& which) {
        std::lock_guard lock(memory);
        return which;
    };
    auto store = [&](std::string& which, const std::string& text) {
        std::lock_guard lock(memory);
        which = text;
    };
    rack.OnText([&](const std::string& c) {
        std::lock_guard lock(memory);
        if (c.rfind("##06SETW0", 0) == 0) {
            // Nine is the length of "##06SETW0". The rest, with its "!", is kept unchanged and
            // later returned with a CR. A command without data stores an empty string, as
            // substr(9) is valid at the very end.
            flags = c.substr(9);
            return Say("!ACK\r");
        }
        if (c.rfind("##06SETW1", 0) == 0) {
            values = c.substr(9);
            return Say("!ACK\r");
        }
        if (c == "##06SETR0")
            return Say(flags + "\r");
        if (c == "##06SETR1")
            return Say(values + "\r");
        return Silent();
    });
    module.ModuleType = 24;
    module.Address = 6;
    module.Revision = "202";   // new firmware
    module.OutputOffset = -0.5f;
    module.BridgeRes1 = 120.0f;   // the default: not set
    module.BridgeRes2 = 1000.0f;
    module.ShuntRes1 = 60000.0f;
    module.StrainMode = 3;        // written as 1
    module.StoredGaugeFactor = 2.05f;
    module.StoredBridgeFactor = 1.23456f;
    EXPECT_TRUE(bus.WriteSensorMemory());
    EXPECT_EQ(stored(flags), "!DS542:101101101");
    // There are nine flags but eight values: the strain mode is carried by its flag alone. Unset
    // fields stay empty between their semicolons, and 1.23456 goes out rounded, so the read-back
    // below expects 1.2346.
    EXPECT_EQ(stored(values), "!-0.5;;1000;60000;;2.05;;1.2346;");

    TVoskModule read;
    read.ModuleType = 24;
    read.Address = 6;
    read.Revision = "202";
    // A planted value shows that a flag of 0 overwrites the field with 0 instead of skipping it.
    read.BridgeRes1 = 99.0f;
    bus.CurrentModule = &read;
    EXPECT_TRUE(bus.ReadSensorMemory());
    EXPECT_FLOAT_EQ(read.OutputOffset, -0.5f);
    EXPECT_EQ(read.BridgeRes1, 0.0f);   // flag 0
    EXPECT_FLOAT_EQ(read.BridgeRes2, 1000.0f);
    EXPECT_FLOAT_EQ(read.ShuntRes1, 60000.0f);
    EXPECT_EQ(read.StrainMode, 1);
    EXPECT_FLOAT_EQ(read.StoredGaugeFactor, 2.05f);
    EXPECT_FLOAT_EQ(read.StoredBridgeFactor, 1.2346f);

    // Nothing set: both commands go out empty.
    module = TVoskModule();
    module.ModuleType = 24;
    module.Address = 6;
    module.Revision = "202";
    // The bus still pointed at the read record, so it must be turned back before the write.
    bus.CurrentModule = &module;
    rack.ClearLog();
    EXPECT_TRUE(bus.WriteSensorMemory());
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"##06SETW0", "##06SETW1"}));

    // Old firmware and garbage: nothing taken, nothing crashes.
    bus.CurrentModule = &read;
    read.Revision = "100";
    EXPECT_FALSE(bus.ReadSensorMemory());
    read.Revision = "202";
    store(flags, "!DS542:1111111111111111111111");
    store(values, "!;;;;;;;;;;;;;;;;1e999;,;..");
    // This still counts as an answer. The offset's flag is set over an empty value, which gives 0,
    // while the strain mode needs no value and becomes 1.
    EXPECT_TRUE(bus.ReadSensorMemory());
    EXPECT_EQ(read.OutputOffset, 0.0f);
    EXPECT_EQ(read.StrainMode, 1);
    // A values reply that is no list of numbers is no answer: nothing taken.
    read.OutputOffset = 7.0f;
    store(values, "!x;;;");
    EXPECT_FALSE(bus.ReadSensorMemory());
    EXPECT_EQ(read.OutputOffset, 7.0f);
    EXPECT_TRUE(reports.empty());
    // The handler refers to local variables of this test, so it is taken off the rack before they
    // go.
    rack.OnText(nullptr);
    std::lock_guard lock(memory);   // the rack's last use comes before the strings go
}

TEST_F(Amplifier, AddressSettingWaitsForTheButton)
{
    // Atomic because the rack's thread counts while the test's thread reads.
    std::atomic<int> tries{0};
    rack.OnText([&](const std::string& c) {
        // The && counts just the address commands, so the first two stay unanswered and the third
        // gets the status.
        if (c == "##09SETD" && ++tries == 3)
            return Say(Status(9, 0, 0, 0, "0"));
        return Silent();
    });
    bus.ModuleAddressSet(9);
    EXPECT_EQ(tries.load(), 3);
    EXPECT_EQ(module.ModuleType, 0);
    EXPECT_EQ(module.Address, 9);
    EXPECT_EQ(bus.Busy.load(), 0);

    // Skip ends the wait from the form's button (processed between tries).
    tries = 0;
    int processed = 0;
    onProcess = [&] {
        // Try, process, try, process: the second processing sets Busy, so exactly two commands go
        // out and the 1 is left standing.
        if (++processed == 2)
            bus.Busy = 1;
    };
    bus.ModuleAddressSet(8);
    EXPECT_EQ(bus.Busy.load(), 1);
    EXPECT_EQ(rack.LogCount("##08SETD"), 2u);
}

TEST_F(Amplifier, FillRackStepAtAddressZeroMovesARemoteModuleTo255)
{
    TRmxModule rmx;
    bus.CurrentRmx = &rmx;
    rack.Table("$00M", "!00RMX-V8");
    rack.Table("$002", "!00080600");
    // The command names the old address 00, the new one FF, and then repeats the "080600" that
    // "$002" returned, so the other settings survive the move.
    rack.Table("%00FF080600", "!FF");
    bus.FillRackStep(0);
    EXPECT_EQ(rmx.Model, 1);
    EXPECT_EQ(rmx.Address, 255);
    EXPECT_EQ(beeps, 1);

    // Nothing at 0 yet: the step waits, asking a -P module at FF, until Skip.
    rack.ClearLog();
    rmx.RmxClear();
    rack.Table("$00M", "");
    rack.OnText([](const std::string&) { return Silent(); });
    // Skip comes at the first processing, so the log holds exactly one round of queries.
    onProcess = [&] { bus.Busy = 1; };
    bus.FillRackStep(0);
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"$00M", "##00SETD", "##FFSETP"}));
}

TEST_F(Amplifier, FillRackStepTakesTheModuleWhoseButtonIsPressed)
{
    rack.OnText([](const std::string& c) {
        if (c == "##04SETD")
            return Say(Status(4, 0, 2, 0, "0"));
        if (c == "##04SETB")
            return Say("!654321  V1.00   \r");
        return Silent();
    });
    // The status reply gives type and range, a further SETB query gives the serial number, and one
    // beep marks the module as taken.
    bus.FillRackStep(4);
    EXPECT_EQ(module.ModuleType, 0);
    EXPECT_EQ(module.Range, 2);
    EXPECT_EQ(module.SerialNumber, "654321");
    EXPECT_EQ(beeps, 1);
}

TEST_F(Amplifier, AntiAliasingFilterModuleIsSetTo254)
{
    int feTries = 0;
    rack.OnText([&](const std::string& c) {
        if (c == "##04SETD")
            return Say("!0416000\r");   // type 22: range, remote mode
        // FE is 254. The first query stays unanswered, so the step has to repeat it.
        if (c == "##FESETD" && ++feTries == 2)
            return Say("!FE16000\r");
        return Silent();
    });
    // After the filter module answered, the wizard's Skip ends the step.
    onProcess = [&] {
        if (!messages.empty() && messages.size() == 2)
            bus.Busy = 1;
    };
    bus.FillRackStep(4);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Then press upper button on VYRP-AAF"), std::string::npos);
    EXPECT_EQ(module.ModuleType, -1);   // the filter module is not taken into the channel
    EXPECT_GE(rack.LogCount("##04SETP"), 1u);
}

TEST_F(Amplifier, BalanceWaitsForTheStatusReply)
{
    module.ModuleType = 24;
    module.Address = 3;
    module.Revision = "150";   // old firmware: no follow-up
    const auto start = std::chrono::steady_clock::now();
    // Status queries meet silence for the first 250 ms, which forces at least a second poll after
    // "##03R7".
    rack.OnText([&](const std::string& c) {
        if (c == "??03" && MsSince(start) > 250)
            return Say(Status(3, 24, 0, 0, "3002010"));
        return Silent();
    });
    EXPECT_TRUE(bus.SendR7AndWait());
    EXPECT_EQ(rack.Log().at(0), "##03R7");
    EXPECT_GE(rack.LogCount("??03"), 2u);

    // Type 26 trigger search: the level comes from positions 14-18.
    module = TVoskModule();
    module.ModuleType = 26;
    module.Address = 3;
    rack.OnText([](const std::string& c) {
        // The prefix is 13 characters long, so the five hex digits start at position 14: 1500 is
        // "005DC" and reads as 1.5. The 5 added when a level is sent is not taken off here.
        return c == "??03" ? Say("!031A00000100" + IntToHex(1500 + 0, 5) + "\r") : Silent();
    });
    EXPECT_TRUE(bus.SendTAndWait());
    EXPECT_FLOAT_EQ(module.TriggerLevel, 1.5f);
}

TEST_F(Amplifier, LockCommands)
{
    module.ModuleType = 5;
    module.Address = 0x1C;
    bus.LockModule(&module, true);
    bus.LockModule(&module, false);
    module.ModuleType = -1;
    // A record of type -1 has no module to lock, so the third call adds nothing to the log.
    bus.LockModule(&module, true);
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"##1CR1", "##1CR0"}));
    EXPECT_EQ(bus.TimeOut, 80);
}
