#include "modules/bus/RmxModules.h"

#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/BusText.h"
#include "platform/SysUtils.h"

namespace kv {

int16_t UseRmxNames = 0;

namespace {

const char* const kOwnNames[kRmxModels] = {"Unknown", "RMX-V8", "RMX-VTH", "RMX-TH8", "RMX-RTD3", "RMX-AO1",
                                           "RMX-CNT", "RMX-DI8", "RMX-DO7", "RMX-V8-P", "RMX-TH8-P"};
const char* const k7000Names[kRmxModels] = {"Unknown", "7017", "7018", "Unknown", "Unknown", "7021",
                                            "7080", "7052", "7067", "Unknown", "Unknown"};
const char* const k6000Names[kRmxModels] = {"Unknown", "6017", "6018", "Unknown", "6013", "6021",
                                            "6080", "6052", "Unknown", "Unknown", "Unknown"};

struct RangeEntry {
    int code;
    const char* text;
};

#define TC_RANGES_2                                                                                      \
    {14, "TC J: -210..760 °C"}, {15, "TC K: -270..1372 °C"}, {16, "TC T: -270..400 °C"},                 \
        {17, "TC E: -270..1000 °C"}, {18, "TC R: 0..1768 °C"}, {19, "TC S: 0..1768 °C"},                 \
        {20, "TC B: 0..1832 °C"}, {21, "TC N: -270..1300 °C"}, {22, "TC C: 0..2320 °C"}

const RangeEntry kRanges1[] = {{8, "+/- 10 V"}, {9, "+/- 5 V"}, {10, "+/- 1 V"},
                               {11, "+/- 500 mV"}, {12, "+/- 150 mV"}, {13, "+/- 20 mA"}};
const RangeEntry kRanges2[] = {{0, "+/- 15 mV"}, {1, "+/- 50 mV"}, {2, "+/- 100 mV"}, {3, "+/- 500 mV"},
                               {4, "+/- 1 V"}, {5, "+/-2.5 V"}, {6, "+/- 20 mA"}, TC_RANGES_2};
const RangeEntry kRanges3[] = {TC_RANGES_2};
const RangeEntry kRanges4[] = {{32, "Pt100: -100..100 °C"}, {33, "Pt100: 0..100 °C"}, {34, "Pt100: 0..200 °C"},
                               {35, "Pt100: 0..600 °C"}, {36, "Pt100: -100..100 °C"}, {37, "Pt100: 0..100 °C"},
                               {38, "Pt100: 0..200 °C"}, {39, "Pt100: 0..600 °C"}, {40, "Ni100: 0..100 °C"},
                               {41, "Ni120: 0..100 °C"}};
const RangeEntry kRanges5[] = {{48, "0..20 mA"}, {49, "4..20 mA"}, {50, "0..10 V"}};
const RangeEntry kRanges6[] = {{80, "Counter"}, {81, "Frequency"}};
const RangeEntry kRanges78[] = {{64, "-"}};
const RangeEntry kRanges9[] = {{2, "+/- 100mV"}, {3, "+/- 500 mV"}, {4, "+/- 1 V"}, {5, "+/- 2.5 V"},
                               {8, "+/- 10 V"}, {9, "+/- 5 V"}, {10, "+/- 1 V"}, {11, "+/- 500 mV"},
                               {12, "+/- 150 mV"}, {48, "-150 mV..1.5 V"}, {50, "+/- 50 V"}};
const RangeEntry kRanges10[] = {{0, "+/- 15 mV"}, {1, "+/- 50 mV"}, {2, "+/- 100 mV"}, {12, "+/- 150 mV"},
                                {14, "TC J: -210..1200 °C"}, {15, "TC K: -270..1372 °C"},
                                {16, "TC T: -270..400 °C"}, {48, "-150mV..1.5V"}, {49, "+/- 1500mV"},
                                {72, "VoskLin1"}, {73, "VoskLin2"}, {80, "CustomLin1"}, {81, "CustomLin2"}};

struct RangeTable {
    const RangeEntry* entries;
    int count;
};

template <size_t N> constexpr RangeTable T(const RangeEntry (&a)[N]) { return {a, static_cast<int>(N)}; }

const RangeTable kRangeTables[kRmxModels] = {{nullptr, 0}, T(kRanges1), T(kRanges2), T(kRanges3), T(kRanges4),
                                             T(kRanges5),  T(kRanges6), T(kRanges78), T(kRanges78), T(kRanges9),
                                             T(kRanges10)};

const char* const kNoRangeText[kRmxModels] = {"-", "unkown", "unkown", "unkown", "unkown", "unkown",
                                              "unkown", "unkown", "unkown", "unkown", "Auto"};

// How many measured inputs each model has (the data request fills them).
const int kInputCount[kRmxModels] = {0, 8, 8, 8, 3, 0, 2, 8, 0, 8, 8};

const int32_t kBaudRates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

std::string Msg(int index) { return MsgStrings().GetMsgByIndex(index); }

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

} // namespace

TRmxModule::TRmxModule(void* owner) : TRS232Module(owner)
{
    Kind = 0;
    NameScheme = UseRmxNames;
    RmxClear();
}

void TRmxModule::RmxClear()
{
    Address = -1;
    NameText.clear();
    Model = 0;
    RangeCode = 0;
    BaudCode = AddressToBaudCode(9600);
    DataFormat = 0;
    PFormat = 0;
    Mode = 0;
    CounterSetup = 0;
    CounterOption = 0;
    ParamA = 2;
    Param4 = 0;
    Limit1H = 24;
    Limit1L = 8;
    Limit0H = 4;
    Limit0L = 4;
    DefaultRange = -1;
    NoAnswer = 0;
    ReadSerialRequest = 0;
    SerialNumber.clear();
    Revision.clear();
    ConfigText.clear();
    ChannelOn.fill(1);
}

int16_t TRmxModule::AddressToBaudCode(int32_t baud)
{
    for (int i = 0; i < 8; ++i)
        if (kBaudRates[i] == baud)
            return static_cast<int16_t>(i + 3);
    return 6;
}

int32_t TRmxModule::BaudRateOfCode(int code) { return code >= 3 && code <= 10 ? kBaudRates[code - 3] : 0; }

std::string TRmxModule::ModuleName() const
{
    const int m = ModelIndex();
    switch (NameScheme) {
    case 1: return k7000Names[m];
    case 2: return k6000Names[m];
    default: return kOwnNames[m];
    }
}

bool TRmxModule::ModelHasRange(int model, int code)
{
    if (model < 0 || model >= kRmxModels)
        return false;
    const RangeTable& t = kRangeTables[model];
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i].code == code)
            return true;
    return false;
}

std::string TRmxModule::ModelRangeText(int model, int code)
{
    if (model < 0 || model >= kRmxModels)
        return {};
    const RangeTable& t = kRangeTables[model];
    for (int i = 0; i < t.count; ++i)
        if (t.entries[i].code == code)
            return t.entries[i].text;
    return {};
}

std::string TRmxModule::RangeText() const
{
    if (RangeCode == -1)
        return kNoRangeText[ModelIndex()];
    return ModelRangeText(ModelIndex(), RangeCode);
}

void TRmxModule::ReadName(const std::string& reply)
{
    Guarded("RmxModule.ReadName", [&] {
        NameText = reply.size() >= 4 ? reply.substr(3, reply.size() - 4) : std::string();
        int model = 0;
        for (int i = 1; i < kRmxModels; ++i)
            if (NameText == kOwnNames[i])
                model = i;
        for (const char* const* family : {k7000Names, k6000Names})
            for (int i = 1; i < kRmxModels; ++i)
                if (std::string(family[i]) != "Unknown" && StartsWith(NameText, family[i]))
                    model = i;
        Model = static_cast<int16_t>(model);
    });
}

void TRmxModule::RmxDecodeConfig(const std::string& reply)
{
    if (reply.size() < 9)
        return;
    Address = static_cast<int16_t>(HexField(reply, 2, 2));
    RangeCode = static_cast<int16_t>(HexField(reply, 4, 2));
    BaudCode = static_cast<int16_t>(HexField(reply, 6, 2));
    DataFormat = static_cast<int16_t>(HexField(reply, 8, 2));
    PFormat = static_cast<int16_t>(DataFormat & 8);
    DefaultRange = RangeCode;
    CounterOption = static_cast<uint8_t>(DataFormat & 4);
    if (!ModelHasRange(ModelIndex(), RangeCode))
        RangeCode = -1;
}

std::string TRmxModule::RmxCopyToString() const
{
    if (Address == -1)
        return {};
    std::string s = Msg(17) + " " + IntToStr(Address) + " (" + IntToHexN(Address, 2) + " hex) ";
    s += "; " + ModuleName();
    s += "; " + Msg(148) + ": " + RangeText();
    if (BaudCode >= 3 && BaudCode <= 10)
        s += "; " + Msg(100) + " " + IntToStr(BaudRateOfCode(BaudCode));
    if (Model == 9 || Model == 10)
        s += "; SNr: " + SerialNumber + "; Rev: " + Revision;
    return s;
}

void TRmxModule::CopyToMemo(TStringsTarget& memo) const
{
    Guarded("RmxModule.CopyToMemo", [&] {
        memo.Clear();
        if (Address == -1)
            return;
        memo.Add(Msg(17) + " " + IntToStr(Address) + " (" + IntToHexN(Address, 2) + " hex)");
        memo.Add(Msg(18) + ": " + ModuleName());
        memo.Add(Msg(148) + ": " + RangeText());
        if (BaudCode >= 3 && BaudCode <= 10)
            memo.Add(Msg(100) + " " + IntToStr(BaudRateOfCode(BaudCode)));
        if (Model == 9 || Model == 10) {
            memo.Add("SNr: " + SerialNumber);
            memo.Add("Rev: " + Revision);
        }
    });
}

void TRmxModule::CopyDataToMemo(TStringsTarget& memo) const
{
    Guarded("RmxModule.CopyDataToMemo", [&] {
        memo.Clear();
        if (ModelIndex() == 0) {
            memo.Add(MsgStrings().GetMsg("NoModuleFound"));
            return;
        }
        memo.Add(Msg(18) + ": " + ModuleName());
        const int inputs = kInputCount[ModelIndex()];
        if (inputs == 0) {
            memo.Add(MsgStrings().GetMsg("ModuleNoInput"));
            return;
        }
        for (int i = 0; i < inputs; ++i)
            if (ChannelOn[static_cast<size_t>(i)])
                memo.Add(" " + Msg(23) + " " + IntToStr(i) + ": "
                         + FloatToStrF(Values[static_cast<size_t>(i)], TFloatFormat::ffGeneral, 4, 0));
    });
}

int TRmxModule::InputCount() const { return kInputCount[ModelIndex()]; }

} // namespace kv
