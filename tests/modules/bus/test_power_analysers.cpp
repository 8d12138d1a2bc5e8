// Power analysers: frames, data decoding, texts, and the four sequences
// against an analyser simulated on the rack.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "modules/bus/AlgoDueModules.h"
#include "modules/bus/BusFixture.h"
#include "platform/SysUtils.h"

using namespace kv;
using namespace kvtest;

TEST(AnalyserRecord, DecodeData)
{
    struct Case {
        const char* data;
        int first;
        std::vector<std::pair<int, float>> expect;
    } cases[] = {
        {"+1.5k-2,", 29, {{29, 1500.0f}, {30, -2.0f}}},
        {",,+3,,4;", 0, {{0, 3.0f}, {1, 4.0f}}},   // a separator after a separator adds nothing
        {"+250m+2G", 7, {{7, 0.25f}, {8, 2e9f}}},
        {"1M", 10, {{10, 1e6f}}},
        {"1,2,3,4,5,6,7,8,9,10,", 33, {{33, 1.0f}, {41, 9.0f}}},   // the tenth number is past the end
        {"1.2.3,+-4,7", 0, {{0, 0.0f}, {1, 0.0f}, {2, 7.0f}}},    // no numbers as a whole: 0, still counted
    };
    for (const Case& c : cases) {
        TAlgoDueModule d;
        d.Values.fill(-99.0f);
        d.DecodeData(SimRack::Frame(c.data), c.first);
        for (auto [i, v] : c.expect)
            EXPECT_FLOAT_EQ(d.Values[static_cast<size_t>(i)], v) << c.data << " [" << i << "]";
        if (c.first == 33) {
            EXPECT_EQ(d.Values[32], -99.0f);
        }
    }
    // Decoding stops at the first ETX and never reads the check byte.
    TAlgoDueModule d;
    d.DecodeData(std::string("\x02" "5,\x03" "7,") + "8", 0);
    EXPECT_EQ(d.Values[0], 5.0f);
    EXPECT_EQ(d.Values[1], 0.0f);
    d.DecodeData("", 0);
    d.DecodeData("9", 0);
    d.DecodeData(std::string(100000, '1'), 0);   // one endless token
}

TEST(AnalyserRecord, OptionsText)
{
    TAlgoDueModule d;
    struct Case {
        const char* hw;
        const char* text;
    } cases[] = {
        {"1301", "3 phase/ 1 energy counter/ 1 DO"},
        {"0101", "/ 1 energy counter/ 0 DO"},
        {"130", ""},
        {"9999", ""},
        {"2300", "3 phase/ 0 energy counter/ 2 DO"},
    };
    for (const Case& c : cases) {
        d.HardwareSetupText = c.hw;
        EXPECT_EQ(d.AlgoDueOptionsText(), c.text) << c.hw;
    }
}

TEST(AnalyserRecord, GroupsFollowQuantities)
{
    TAlgoDueModule d;
    EXPECT_EQ(d.Kind, 1);
    EXPECT_EQ(d.Address, -1);
    for (int g = 0; g < kAlgoGroups; ++g)
        EXPECT_EQ(d.GroupOn[static_cast<size_t>(g)], 1);
    for (int i = 7; i < 15; ++i)
        d.QuantityOn[static_cast<size_t>(i)] = 0;
    d.QuantityOn[41] = 0;
    d.ErrorCount = 5;
    d.AlgoDueQuantityGroups();
    EXPECT_EQ(d.GroupOn[1], 0);
    EXPECT_EQ(d.GroupOn[5], 1);
    EXPECT_EQ(d.ErrorCount, 0);
    d.SerialNumber = "keep";
    d.AlgoDueClear();
    EXPECT_EQ(d.GroupOn[1], 1);
    EXPECT_EQ(d.SerialNumber, "keep");
}

TEST(AnalyserRecord, DescriptionTexts)
{
    SetDecimalSeparator('.');
    TAlgoDueModule d;
    TStringListTarget memo;
    EXPECT_EQ(d.AlgoDueCopyToString(), "");
    d.AlgoDueCopyDataToMemo(memo);
    EXPECT_EQ(memo.Items, std::vector<std::string>{"No module found"});
    d.CopyToMemo(memo);
    EXPECT_TRUE(memo.Items.empty());

    d.Address = 10;
    d.SerialNumber = "F123456789";
    d.ModelName = "MFT300";
    d.HardwareSetupText = "1301";
    d.CommSetupText = "9600";
    d.CtRatio = 5.0f;
    d.VtRatio = 1.0f;
    EXPECT_EQ(d.AlgoDueCopyToString(), "Address 10 (0A hex) ; ALGODUE MFT300; SN: F123456789; 3 phase/ 1 energy "
                                       "counter/ 1 DO; CT: 5.00; VT: 1.00");
    d.CopyToMemo(memo);
    EXPECT_EQ(memo.Items, (std::vector<std::string>{"Address: 10", "Module type: ALGODUE MFT300",
                                                    "Serial number: F123456789", "Comm setup: 9600",
                                                    "Hardware setup: 3 phase/ 1 energy counter/ 1 DO",
                                                    "CT value:    5.00", "VT value:    1.00"}));
    for (int g = 0; g < kAlgoGroups; ++g)
        d.GroupOn[static_cast<size_t>(g)] = g == 3 ? 1 : 0;
    d.QuantityOn[23] = 0;
    d.QuantityOn[24] = 0;
    d.QuantityOn[25] = 0;
    d.QuantityOn[26] = 0;
    d.Values[27] = 50.0123f;
    d.Values[28] = 21.5f;
    d.AlgoDueCopyDataToMemo(memo);
    EXPECT_EQ(memo.Items, std::vector<std::string>{"f: 50.01 Hz; T: 21.5 deg. C; "});
}

class Analyser : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        bus.CurrentAlgoDue = &analyser;
        SetDecimalSeparator('.');
        rack.OnFrame([this](const std::string& body) {
            std::lock_guard lock(registersMutex);
            auto it = registers.find(body);
            return it == registers.end() ? Silent() : Say(SimRack::Frame(it->second));
        });
    }
    void TearDown() override
    {
        rack.OnFrame(nullptr);
        { std::lock_guard lock(registersMutex); }   // the rack's last read comes before the map goes
        BusFixture::TearDown();
    }
    // The registers of the simulated analyser (read by the rack's thread).
    void SetRegisters(std::map<std::string, std::string> r)
    {
        std::lock_guard lock(registersMutex);
        registers = std::move(r);
    }
    void SetRegister(const std::string& k, const std::string& v)
    {
        std::lock_guard lock(registersMutex);
        registers[k] = v;
    }
    void EraseRegister(const std::string& k)
    {
        std::lock_guard lock(registersMutex);
        registers.erase(k);
    }
    TAlgoDueModule analyser;
    std::mutex registersMutex;
    std::map<std::string, std::string> registers;
};

TEST_F(Analyser, CheckAtAddressZeroReadsRegistersBySerialNumber)
{
    SetRegisters({{"00R63", "D987654321"},
                 {"SD987654321R7F", "1301"},
                 {"SD987654321R80", "9600,N"},
                 {"SD987654321R90", "2.5"},
                 {"SD987654321R92", ""}});
    bus.AlgoDueCheck(0, true);
    EXPECT_EQ(analyser.SerialNumber, "D987654321");
    EXPECT_EQ(analyser.ModelName, "MFT3000");
    EXPECT_EQ(analyser.HardwareSetupText, "1301");
    EXPECT_EQ(analyser.CommSetupText, "9600,N");
    EXPECT_FLOAT_EQ(analyser.CtRatio, 2.5f);
    EXPECT_FLOAT_EQ(analyser.VtRatio, 1.0f);   // an empty text
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"00R63", "SD987654321R7F", "SD987654321R80", "SD987654321R90",
                                                    "SD987654321R92"}));
    EXPECT_EQ(bus.TimeOut, 500);

    // The same analyser again without force: only the identification.
    rack.ClearLog();
    bus.AlgoDueCheck(0, false);
    EXPECT_EQ(rack.Log(), std::vector<std::string>{"00R63"});
}

TEST_F(Analyser, NoOrShortIdentificationIsNoAnalyser)
{
    analyser.ModelName = "MFT300";
    analyser.SerialNumber = "old";
    SetRegisters({{"04R63", "F1234567"}});   // 8 characters: too short
    bus.AlgoDueCheck(4, true);
    EXPECT_EQ(analyser.SerialNumber, "");
    EXPECT_EQ(analyser.ModelName, "MFT300");
    EXPECT_EQ(analyser.Address, 4);
    SetRegisters({});
    bus.AlgoDueCheck(5, true);
    EXPECT_EQ(analyser.SerialNumber, "");
    EXPECT_EQ(analyser.Address, 5);
}

TEST_F(Analyser, AddressBySerialNumberAndAddressSetting)
{
    SetRegisters({{"SF111222333R84", "0B"},
                 {"0BR63", "F111222333"},
                 {"0BR7F", "0101"},
                 {"0BR80", "x"},
                 {"0BR90", "abc"},
                 {"0BR92", "400.0"},
                 {"SF111222333W84=0C", "OK"}});
    bus.readAlgoLN("F111222333");
    EXPECT_EQ(analyser.Address, 11);
    EXPECT_EQ(analyser.ModelName, "MFT300");
    EXPECT_FLOAT_EQ(analyser.CtRatio, 1.0f);
    EXPECT_FLOAT_EQ(analyser.VtRatio, 400.0f);
    bus.AlgoDueSetAddress(12);
    EXPECT_EQ(analyser.Address, 11);
    EXPECT_EQ(rack.Log().back(), "SF111222333W84=0C");
    EXPECT_EQ(bus.TimeOut, 2000);
    // A reply of 4 characters or fewer changes nothing.
    SetRegister("SX1R84", "");
    bus.readAlgoLN("X1");
    EXPECT_EQ(analyser.Address, 11);
}

TEST_F(Analyser, DataGroupsAreReadByAddress)
{
    analyser.Address = 0x10A;   // the low byte goes out
    for (int g = 0; g < kAlgoGroups; ++g)
        analyser.GroupOn[static_cast<size_t>(g)] = g == 0 || g == 4;
    SetRegisters({{"0AR00", "+230.1,+231.2,+229.9,+230.0,+400,+401,+399,"}, {"0AR30", "+12.5k,+1,+2,+3,"}});
    analyser.Values[29] = 7.0f;
    bus.TimeOut = 300;
    bus.AlgoDueGetData();
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"0AR00", "0AR30"}));
    EXPECT_FLOAT_EQ(analyser.Values[0], 230.1f);
    EXPECT_FLOAT_EQ(analyser.Values[6], 399.0f);
    EXPECT_FLOAT_EQ(analyser.Values[29], 12500.0f);
    // A group without an answer keeps its values.
    EraseRegister("0AR30");
    bus.AlgoDueGetData();
    EXPECT_FLOAT_EQ(analyser.Values[29], 12500.0f);
}
