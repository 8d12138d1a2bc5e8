// Store, zero, long bridge operations and the half-range factor of the
// amplifier command set.
#include <gtest/gtest.h>

#include <mutex>

#include "DaqObjects/CommonDaq.h"
#include "modules/bus/BusFixture.h"
#include "modules/records/DaqModules.h"
#include "platform/SysUtils.h"

using namespace kv;
using namespace kvtest;

namespace {

// Like the amplifier fixture, but with a filled record and a rack that acknowledges "##" commands.
// Tests override single replies through the table, which goes before the handler.
class Store : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        bus.CurrentModule = &module;
        bus.CurrentRmx = nullptr;
        rack.OnText([](const std::string& c) { return c.rfind("##", 0) == 0 ? Say("!ACK\r") : Silent(); });
        // These three values give the "0A", "02" and "01" in the expected commands; tests that
        // renew the record must set them again.
        module.Address = 0x0A;
        module.Range = 2;
        module.Filter = 1;
    }
    TVoskModule module;
};

// A card without hardware: the empty overrides let the factor test create one and fill in just its
// gains.
class Driver : public TCommonDaq {
public:
    void GetDeviceType() override {}
    void GetMonitorData() override {}
};

} // namespace

TEST_F(Store, StoreWithSettingsPerType)
{
    // After "##0AP0201" come the digits of the type and the flag. Type 24 sends excitation 3,
    // bridge mode 2, filter 1 and flag 1, "3211". Type 26 puts the flag before its output filter
    // and appends the trigger level, 13 + 5 = hex 12, in the same command.
    struct Case {
        int type;
        std::function<void(TVoskModule&)> set;
        bool flag;
        const char* sent;   // nullptr: nothing goes out
        // Checked for refused cases too: 200 is set even when nothing goes out. Type 30 has 200
        // here, although its settings command uses 600.
        int timeOut;
    } cases[] = {
        {0, [](TVoskModule& m) { m.SerialNumber = "123456"; }, true, "##0AP02011", 200},
        {0, [](TVoskModule&) {}, true, nullptr, 200},
        {23, [](TVoskModule& m) { m.Integration = 1; m.Highpass = 0; m.InputMode = 1; m.ChargeDac = 0x123; }, false,
         "##0AP0201" "1001" "123" "0", 200},
        {24, [](TVoskModule& m) { m.BridgeMode = 2; m.ExcVoltage = 5.0f; m.FilterType = 1; }, true,
         "##0AP0201" "321" "1", 600},
        {26, [](TVoskModule& m) { m.Coupling = 1; m.OutputFilter = 0; m.TriggerLevel = 0.013f; }, true,
         "##0AP0201" "1" "10" "00012", 200},
        {27, [](TVoskModule& m) { m.CurrentSource = 1; m.Highpass = 1; }, false, "##0AP0201" "11" "0", 200},
        {30, [](TVoskModule& m) { m.HighpassOn = 1; m.ChargeFilterType = 2; }, true, "##0AP0201" "012" "1", 200},
        {31, [](TVoskModule& m) { m.BridgeMode = 255; m.ShuntType = 1; m.FilterType = 0; }, true,
         "##0AP0201" "0101" "1", 600},
        {34, [](TVoskModule& m) { m.Unipolar = 0; m.CouplingAC = 1; m.VFilterType = 3; }, false,
         "##0AP0201" "013" "0", 200},
        {9, [](TVoskModule&) {}, true, nullptr, 200},
    };
    for (const Case& c : cases) {
        const TVoskModule fresh;
        module = fresh;
        module.ModuleType = static_cast<int16_t>(c.type);
        module.Address = 0x0A;
        module.Range = 2;
        module.Filter = 1;
        c.set(module);
        rack.ClearLog();
        const bool ok = bus.StoreSettingsPFlag(c.flag);
        // The result must agree with the log: true exactly when a command was sent. Type 0 needs a
        // serial number for that, while type 24 goes out without one.
        EXPECT_EQ(ok, c.sent != nullptr) << c.type;
        EXPECT_EQ(rack.Log(), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{}) << c.type;
        EXPECT_EQ(bus.TimeOut, c.timeOut) << c.type;
    }
    for (int type : {0, 4, 23, 24, 26, 27, 30, 31, 34, 35}) {
        module.ModuleType = static_cast<int16_t>(type);
        // The record has no serial number at this point, so the type alone decides here;
        // StoreSettingsPFlag checks the number separately.
        EXPECT_TRUE(bus.IsStorableType()) << type;
    }
    for (int type : {-1, 1, 5, 22, 25}) {
        module.ModuleType = static_cast<int16_t>(type);
        EXPECT_FALSE(bus.IsStorableType()) << type;
    }
}

TEST_F(Store, PlainStore)
{
    module.ModuleType = 4;
    EXPECT_FALSE(bus.StoreSettingsP());   // no serial number
    module.SerialNumber = "1";
    EXPECT_TRUE(bus.StoreSettingsP());
    module.ModuleType = 24;
    EXPECT_TRUE(bus.StoreSettingsP());
    module.ModuleType = 5;
    // The serial number is still "1", so it is the type that stops this one.
    EXPECT_FALSE(bus.StoreSettingsP());
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"##0AP", "##0AP"}));
}

TEST_F(Store, ZeroOfBridgeModules)
{
    rack.Table("##0ASETZ", "!+0010 -0020 +0000");
    // New-revision type 24: the zero is read, then set with "S", and the
    // calibration is read afresh later.
    module.ModuleType = 24;
    module.Revision = "202";
    // A planted reference value makes it visible that SetZero clears the calibration.
    module.ZeroCal[6] = 5.0f;
    EXPECT_EQ(bus.ReadZero(), "+0010 -0020 +0000");
    rack.Table("##0ASETZ+0010S", "!ACK");
    // The zero text is placed between "SETZ" and "S", giving "##0ASETZ+0010S".
    EXPECT_TRUE(bus.SetZero("+0010", false));
    EXPECT_EQ(module.ZeroCal[6], 0.0f);
    EXPECT_EQ(rack.Log().back(), "##0ASETZ+0010S");
    // A short zero text is no zero.
    rack.Table("##0ASETZ", "!+001");
    EXPECT_EQ(bus.ReadZero(), "");
    // Custom range: nothing.
    rack.ClearLog();
    module.Range = kCustomRange;
    EXPECT_FALSE(bus.SetZero("+0010", true));
    EXPECT_TRUE(rack.Log().empty());
    // Revision 100: the settings are stored, then "P".
    module.Range = 2;
    module.Revision = "100";
    // With mode 255 the excitation and bridge digits are 0, hence the "000" in the stored
    // settings.
    module.BridgeMode = 255;
    EXPECT_TRUE(bus.SetZero("", false));
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"##0AP0201" "000" "0", "##0AP"}));
    // Type 26 stores with "SETS"; other types have no zero.
    rack.ClearLog();
    module.ModuleType = 26;
    EXPECT_TRUE(bus.SetZero("", false));
    module.ModuleType = 0;
    EXPECT_FALSE(bus.SetZero("", false));
    EXPECT_EQ(rack.Log(), std::vector<std::string>{"##0ASETS"});
}

TEST_F(Store, LongBridgeOperationOfAnOldModuleSwitchesBridgeModeForItsDuration)
{
    module.ModuleType = 24;
    module.Revision = "150";
    module.BridgeMode = 0;
    module.ExcVoltage = 5.0f;
    std::mutex m;
    // Counted on the rack's thread under the mutex; the first two status polls get silence and the
    // third ends the wait.
    int polls = 0;
    rack.OnText([&](const std::string& c) {
        std::lock_guard lock(m);
        if (c == "??0A")
            return ++polls == 3 ? Say("!0A1802000000000\r") : Silent();
        return Say("!ACK\r");
    });
    EXPECT_TRUE(bus.SendR8AndWait());
    // Each acknowledged settings command also reads the calibration.
    std::vector<std::string> log;
    // The calibration queries are left out so that the first and last entries are the two settings
    // commands around the operation.
    for (const std::string& c : rack.Log())
        if (c != "##0ASETK" && c != "##0ASETZ")
            log.push_back(c);
    ASSERT_GE(log.size(), 5u);
    // The digits after "0201" are excitation 3, short 0, a 0, bridge mode 1, filter 0 and the
    // closing 1.
    EXPECT_EQ(log[0], "##0A0201" "3001" "0" "1");   // bridge mode 1 while it runs
    EXPECT_EQ(log[1], "##0AR8");
    EXPECT_EQ(log[log.size() - 1], "##0A0201" "3000" "0" "1");   // bridge mode 0 again
    EXPECT_EQ(module.BridgeMode, 0);
    // The handler uses the local mutex and counter. It is removed first, and the lock then waits
    // for a call still running before both go.
    rack.OnText(nullptr);
    std::lock_guard lock(m);
}

TEST_F(Store, Type31BalanceWaitsForTheAcknowledgement)
{
    module.ModuleType = 31;
    rack.OnText([](const std::string& c) {
        // Type 31 is finished by the acknowledgement of R7 itself. Status polls get silence here,
        // so waiting for one would not succeed.
        return c == "##0AR7" ? Reply{{200, "!ACK\r"}} : Silent();
    });
    module.ZeroCalB[10] = 9.0f;
    EXPECT_TRUE(bus.SendR7AndWait());
    EXPECT_EQ(module.ZeroCalB[10], 0.0f);   // cleared, read again by the follow-up
    EXPECT_EQ(rack.Log().at(0), "##0AR7");
    module.ModuleType = 5;
    EXPECT_FALSE(bus.SendR7AndWait());
}

TEST(HalfRangeFactor, StandsOnlyWhenACardRangeServesIt)
{
    TVoskModules bus;
    TVoskModule m;
    m.ModuleType = 0;
    // The record exists but the bus has not been given it yet, so the factor is neutral.
    EXPECT_EQ(bus.ModuleScaleFactor(0), 1.0);   // no module
    bus.CurrentModule = &m;
    UseVYRP10VOut = true;
    EXPECT_EQ(bus.ModuleScaleFactor(0), 0.5);   // no driver: the module's own factor
    Driver daq;
    daq.GainCount = 2;
    daq.Gains[0] = 1.0;
    daq.Gains[1] = 2.0;
    // The driver is asked for at each call, so changing a gain below takes effect without setting
    // the source again.
    bus.DriverSource = [&daq]() -> TCommonDaq* { return &daq; };
    // The gains are 1 and 2 and none serves 0.5, so the factor falls back to 1 and NoHalfRange
    // records why.
    EXPECT_EQ(bus.ModuleScaleFactor(0), 1.0);
    EXPECT_EQ(m.NoHalfRange, 1);
    daq.Gains[1] = -1.0;   // stands for 0.5
    // The earlier refusal is not kept: once a gain fits, the factor is 0.5 again and the mark is
    // cleared.
    EXPECT_EQ(bus.ModuleScaleFactor(0), 0.5);
    EXPECT_EQ(m.NoHalfRange, 0);
    EXPECT_EQ(bus.ModuleScaleFactor(0), 0.5);   // the same answer again
    // The switch is global, so it is turned off again for tests that run later in the same
    // process.
    UseVYRP10VOut = false;
}
