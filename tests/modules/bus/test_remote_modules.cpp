// Remote RS-485 modules: the record's decoders and texts, and the bus
// sequences against remote modules simulated on the rack.
#include <gtest/gtest.h>

#include "modules/bus/BusFixture.h"
#include "modules/bus/RmxModules.h"
#include "platform/SysUtils.h"

using namespace kv;
using namespace kvtest;

TEST(RmxRecord, NamesSelectTheModel)
{
    struct Case {
        const char* reply;
        int model;
        const char* name;
    } cases[] = {
        {"!01RMX-V8\r", 1, "RMX-V8"},
        {"!01RMX-TH8-P\r", 10, "RMX-TH8-P"},
        {"!017017D\r", 1, "7017D"},   // "7000" family by its beginning
        {"!016013\r", 4, "6013"},
        {"!017080X\r", 6, "7080X"},
        {"!01RMX-V8X\r", 0, "RMX-V8X"},   // own names must match whole
        {"!01Unknown\r", 0, "Unknown"},
        {"!01\r", 0, ""},
        {"!0", 0, ""},
    };
    for (const Case& c : cases) {
        TRmxModule r;
        r.ReadName(c.reply);
        EXPECT_EQ(r.Model, c.model) << c.reply;
        EXPECT_EQ(r.NameText, c.name) << c.reply;
    }
}

TEST(RmxRecord, ConfigReplyAndDefaultRange)
{
    TRmxModule r;
    r.Model = 1;
    r.RmxDecodeConfig("!0A0C060C\r");
    EXPECT_EQ(r.Address, 10);
    EXPECT_EQ(r.RangeCode, 12);
    EXPECT_EQ(r.BaudCode, 6);
    EXPECT_EQ(r.DataFormat, 12);
    EXPECT_EQ(r.PFormat, 8);
    EXPECT_EQ(r.CounterOption, 4);
    EXPECT_EQ(r.RangeText(), "+/- 150 mV");
    // A code the model lacks: -1, and the configuration uses the code reported.
    r.RmxDecodeConfig("!0A070600\r");
    EXPECT_EQ(r.RangeCode, -1);
    EXPECT_EQ(r.DefaultRange, 7);
    EXPECT_EQ(r.RangeText(), "unkown");
    TVoskModules bus;
    bus.CurrentRmx = &r;
    bus.RmxSet(11, false);
    EXPECT_EQ(r.ConfigText, "%0A0B070600");
    // Short replies change nothing.
    r.RmxDecodeConfig("!0B0806");
    EXPECT_EQ(r.Address, 10);
}

TEST(RmxRecord, BaudCodes)
{
    EXPECT_EQ(TRmxModule::AddressToBaudCode(300), 6);
    EXPECT_EQ(TRmxModule::AddressToBaudCode(115200), 10);
    EXPECT_EQ(TRmxModule::AddressToBaudCode(1200), 3);
    EXPECT_EQ(TRmxModule::AddressToBaudCode(9600), 6);
}

TEST(RmxRecord, DataRepliesPerModel)
{
    TVoskModules bus;
    TRmxModule r;
    bus.CurrentRmx = &r;
    SetDecimalSeparator('.');

    r.Model = 7;   // DI8: the bits of the first two hex digits
    bus.Answer = "!A500\r";
    bus.RmxDecodeData();
    EXPECT_EQ(std::vector<float>(r.Values.begin(), r.Values.end()), (std::vector<float>{1, 0, 1, 0, 0, 1, 0, 1}));

    for (char sep : {'.', ','}) {
        SetDecimalSeparator(sep);
        r.Model = 1;
        bus.Answer = ">+1.250-0.500+10.00+x.1-3\r";
        bus.RmxDecodeData();
        EXPECT_FLOAT_EQ(r.Values[0], 1.25f) << sep;
        EXPECT_FLOAT_EQ(r.Values[1], -0.5f);
        EXPECT_FLOAT_EQ(r.Values[2], 10.0f);
        EXPECT_EQ(r.Values[3], 0.0f);   // does not convert
        EXPECT_FLOAT_EQ(r.Values[4], -3.0f);
        EXPECT_EQ(r.Values[7], 0.0f);   // not in the reply
    }
    SetDecimalSeparator('.');

    r.Model = 4;
    bus.Answer = ">+001.50+022.25-100.00\r";
    bus.RmxDecodeData();
    EXPECT_FLOAT_EQ(r.Values[0], 1.5f);
    EXPECT_FLOAT_EQ(r.Values[1], 22.25f);
    EXPECT_FLOAT_EQ(r.Values[2], -100.0f);

    r.Model = 6;   // counter: two hex counts joined by ";"
    bus.Answer = ">0000ABCD\r;>00000010\r;";
    bus.RmxDecodeData();
    EXPECT_EQ(r.Values[0], float(0xABCD));
    EXPECT_EQ(r.Values[1], 16.0f);
    bus.Answer = ">1\r;";
    bus.RmxDecodeData();
    EXPECT_EQ(r.Values[0], 0.0f);

    // Short or strange replies never crash.
    for (int model = 0; model < 12; ++model)
        for (const char* a : {"", ">", ";", ">;;;;;;;", "!\r", ">+-+-+-+-+-+-+-+-+-"}) {
            r.Model = static_cast<int16_t>(model);
            bus.Answer = a;
            bus.RmxDecodeData();
        }
}

TEST(RmxRecord, DescriptionTexts)
{
    TRmxModule r;
    EXPECT_EQ(r.RmxCopyToString(), "");
    r.Address = 26;
    r.Model = 9;
    r.RangeCode = 8;
    r.BaudCode = 6;
    r.SerialNumber = "12345678";
    r.Revision = "A1";
    EXPECT_EQ(r.RmxCopyToString(), "Address 26 (1A hex) ; RMX-V8-P; Range: +/- 10 V; Speed: 9600; SNr: 12345678; Rev: A1");
    r.NameScheme = 1;
    r.Model = 7;
    r.RangeCode = -1;
    EXPECT_EQ(r.ModuleName(), "7052");
    TStringListTarget memo;
    r.CopyToMemo(memo);
    EXPECT_EQ(memo.Items, (std::vector<std::string>{"Address 26 (1A hex)", "Module type: 7052", "Range: unkown",
                                                    "Speed: 9600"}));
    r.Model = 6;
    r.ChannelOn = {1, 0, 1, 1, 1, 1, 1, 1};
    r.Values[0] = 12.3456f;
    r.CopyDataToMemo(memo);
    EXPECT_EQ(memo.Items, (std::vector<std::string>{"Module type: 7080", " Channel 0: 12.35"}));
    r.Model = 5;
    r.CopyDataToMemo(memo);
    EXPECT_EQ(memo.Items, (std::vector<std::string>{"Module type: 7021", "Module without input channels"}));
    r.Model = 0;
    r.CopyDataToMemo(memo);
    EXPECT_EQ(memo.Items, (std::vector<std::string>{"No module found"}));
}

class RemoteModule : public BusFixture {
protected:
    void SetUp() override
    {
        BusFixture::SetUp();
        bus.CurrentRmx = &rmx;
        bus.CurrentModule = nullptr;
    }
    TRmxModule rmx;
};

TEST_F(RemoteModule, IdentificationReadsSerialAndModeOnlyWhenNew)
{
    rack.Table("$03M", "!03RMX-V8-P");
    rack.Table("$032", "!03080608");
    rack.Table("??03SNR", "!031234 5678");
    rack.Table("$03F", "!03F 2.1");
    rack.Table("??03", "!03xx05");
    bus.RmxCheck(3);
    EXPECT_EQ(rmx.Model, 9);
    EXPECT_EQ(rmx.Address, 3);
    EXPECT_EQ(rmx.RangeCode, 8);
    EXPECT_EQ(rmx.SerialNumber, "1234567");
    EXPECT_EQ(rmx.Revision, "2.1");
    EXPECT_EQ(rmx.Mode, 5);
    EXPECT_EQ(rmx.ConfigText, "%0303080608");
    EXPECT_EQ(bus.Answer, "!03080608\r");   // the configuration reply is kept
    EXPECT_EQ(bus.LastCommand, "$032");

    rack.ClearLog();
    rack.Table("??03", "!03xx07");
    bus.RmxCheck(3);
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"$03M", "$032"}));
    EXPECT_EQ(rmx.Mode, 5);
    EXPECT_EQ(rmx.SerialNumber, "1234567");

    // Silent: the record is cleared.
    rack.Table("$03M", "");
    bus.RmxCheck(3);
    EXPECT_EQ(rmx.Model, 0);
    EXPECT_EQ(rmx.Address, -1);
    EXPECT_EQ(rmx.NoAnswer, 1);
}

TEST_F(RemoteModule, ConfigurationMovesTheModuleWhenConfirmed)
{
    rmx.Model = 9;
    rmx.Address = 3;
    rmx.RangeCode = 8;
    rmx.DataFormat = 0x0C;
    rmx.PFormat = 8;
    rmx.Mode = 2;
    rack.Table("%03050806" "08", "!05");
    rack.Table("%05M02", "!05");
    bus.RmxSet(5, true);
    EXPECT_EQ(rmx.Address, 5);
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"%0305080608", "%05M02"}));
    // Refused: the record keeps its address.
    rack.Table("%0506080608", "?05");
    bus.RmxSet(6, true);
    EXPECT_EQ(rmx.Address, 5);
}

TEST_F(RemoteModule, CounterParametersStopAtTheFirstSilence)
{
    rmx.Model = 6;
    rmx.Address = 2;
    rmx.RangeCode = 80;
    rack.Table("$02B", "!020");
    rack.Table("$021H", "!0230");
    rack.Table("$021L", "!0210");
    rack.Table("$02A", "!023");
    bus.RmxGetAddParameter();
    EXPECT_EQ(rmx.CounterSetup, 0);
    EXPECT_EQ(rmx.Limit1H, 30);
    EXPECT_EQ(rmx.Limit1L, 10);
    EXPECT_EQ(rmx.ParamA, 3);
    EXPECT_EQ(rack.Log().back(), "$024");   // unanswered: "0H" and "0L" not asked
    EXPECT_EQ(rmx.Limit0H, 4);

    // Writing them back: each only after the previous one was answered.
    rack.ClearLog();
    rack.OnText([](const std::string& c) { return c == "$024" + std::string("0") ? Silent() : Say("!02\r"); });
    bus.RmxWriteAddParameter();
    EXPECT_EQ(rack.Log(), (std::vector<std::string>{"$02B0", "$021H30", "$021L10", "$02A3", "$0240"}));
}

TEST_F(RemoteModule, PollRequestsAndDecodes)
{
    rmx.Model = 6;
    rmx.Address = 1;
    rack.Table("#010", ">0000000A");
    rack.Table("#011", ">00000014");
    bus.RmxPoll();
    EXPECT_EQ(bus.TimeOut, 250);
    EXPECT_EQ(bus.Answer, ">0000000A\r;>00000014\r;");
    EXPECT_EQ(rmx.Values[0], 10.0f);
    EXPECT_EQ(rmx.Values[1], 20.0f);
    rmx.Model = 8;   // nothing to ask
    rack.ClearLog();
    bus.RmxPoll();
    EXPECT_TRUE(rack.Log().empty());
}
