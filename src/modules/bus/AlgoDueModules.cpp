#include "modules/bus/AlgoDueModules.h"

#include <charconv>
#include <cmath>

#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/BusText.h"
#include "platform/SysUtils.h"

namespace kv {

const std::array<const char*, kAlgoQuantities> AlgoQuantityName = {
    "U 3ph.", "U1", "U2", "U3", "U1-2", "U2-3", "U3-1",
    "I 3ph.", "I1", "I2", "I3", "cos(fi) 3ph", "cos(fi)1", "cos(fi)2", "cos(fi)3",
    "S 3ph", "S1", "S2", "S3", "P 3ph", "P1", "P2", "P3",
    "Q 3ph", "Q1", "Q2", "Q3", "f", "T",
    "E act.", "E app.", "E ind.", "E rea.",
    "I max1", "I max2", "I max3", "Pmax", "Qmax", "Imax", "Pave", "Save", "Iave"};
const std::array<const char*, kAlgoQuantities> AlgoQuantityUnit = {
    "V", "V", "V", "V", "V", "V", "V",
    "A", "A", "A", "A", "", "", "", "",
    "VA", "VA", "VA", "VA", "W", "W", "W", "W",
    "VAr", "VAr", "VAr", "VAr", "Hz", "deg. C",
    "kWh", "kVAh", "kVArh", "kVArh",
    "A", "A", "A", "W", "VA", "A", "W", "VA", "A"};
const std::array<const char*, kAlgoGroups> AlgoGroupCommand = {"R00", "R06", "R18", "R28", "R30", "R61"};
const std::array<int, kAlgoGroups> AlgoGroupFirst = {0, 7, 15, 23, 29, 33};
const std::array<int, kAlgoGroups> AlgoGroupCount = {7, 8, 8, 6, 4, 9};
const std::array<const char*, kAlgoGroups> AlgoGroupCaption = {"Voltage", "Current", "Power",
                                                               "f, T",    "Energy",  "Max,Ave"};

std::string BuildADFrame(const std::string& frame)
{
    uint8_t x = 0;
    for (char c : frame)
        x ^= static_cast<uint8_t>(c);
    return frame + static_cast<char>(x);
}

bool CheckADFrame(const std::string& reply)
{
    if (reply.size() <= 3)
        return false;
    size_t end = reply.size() - 2;   // the last but one byte without an ETX
    for (size_t i = 1; i + 1 < reply.size(); ++i)
        if (reply[i] == kETX) {
            end = i;
            break;
        }
    uint8_t x = 0;
    for (size_t i = 0; i <= end; ++i)
        x ^= static_cast<uint8_t>(reply[i]);
    return static_cast<uint8_t>(reply[end + 1]) == x;
}

std::string ADDataText(const std::string& reply)
{
    if (reply.size() <= 3)
        return {};
    return reply.substr(1, reply.size() - 3);
}

TAlgoDueModule::TAlgoDueModule(void* owner) : TRS232Module(owner)
{
    Kind = 1;
    AlgoDueClear();
}

void TAlgoDueModule::AlgoDueClear()
{
    QuantityOn.fill(1);
    Address = -1;
    AlgoDueQuantityGroups();
}

void TAlgoDueModule::AlgoDueQuantityGroups()
{
    ErrorCount = 0;
    LastResponse = 0.0f;
    AveResponse = 0.0f;
    MaxResponse = 0.0f;
    for (int g = 0; g < kAlgoGroups; ++g) {
        uint8_t on = 0;
        for (int i = 0; i < AlgoGroupCount[g]; ++i)
            if (QuantityOn[static_cast<size_t>(AlgoGroupFirst[g] + i)] == 1)
                on = 1;
        GroupOn[static_cast<size_t>(g)] = on;
    }
}

bool TAlgoDueModule::DecodeModelReply(const std::string& dataText)
{
    if (dataText.size() <= 8)
        return false;
    SerialNumber = dataText;
    ModelName = dataText[0] == 'F' ? "MFT300" : dataText[0] == 'D' ? "MFT3000" : "Unknown";
    return true;
}

namespace {

// A run of digits, points and signs as a number with "." as decimal point;
// a run that is no number as a whole (two points, a sign inside) gives 0.
float TokenValue(const std::string& token)
{
    size_t i = 0;
    if (token[0] == '+' || token[0] == '-')
        i = 1;
    bool digits = false, point = false;
    for (size_t k = i; k < token.size(); ++k) {
        char c = token[k];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return 0.0f;
    }
    if (!digits)
        return 0.0f;
    // from_chars always reads "." as the decimal point, whatever the locale.
    double v = 0.0;
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    auto r = std::from_chars(first, token.data() + token.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v))
        return 0.0f;
    return static_cast<float>(v);
}

} // namespace

void TAlgoDueModule::DecodeData(const std::string& reply, int firstIndex)
{
    Guarded("AlgoDueModule.DecodeData", [&] {
        std::string token;
        int n = 0;
        if (reply.size() < 2)
            return;
        for (size_t i = 0; i + 1 < reply.size(); ++i) {
            const char c = reply[i];
            if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') {
                token += c;
                if (token.size() > 64)
                    token.erase(0, token.size() - 64);
            } else {
                if (!token.empty()) {
                    ++n;
                    double m = 1.0;
                    switch (c) {
                    case 'm': m = 0.001; break;
                    case 'k': m = 1000.0; break;
                    case 'M': m = 1000000.0; break;
                    case 'G': m = 1000000000.0; break;
                    default: break;
                    }
                    const int index = firstIndex + n - 1;
                    if (index >= 0 && index < kAlgoQuantities)
                        Values[static_cast<size_t>(index)] = static_cast<float>(TokenValue(token) * m);
                    token.clear();
                }
                if (c == kETX)
                    break;
            }
        }
    });
}

std::string TAlgoDueModule::AlgoDueOptionsText() const
{
    if (HardwareSetupText.size() < 4)
        return {};
    const char c1 = HardwareSetupText[0], c2 = HardwareSetupText[1], c4 = HardwareSetupText[3];
    std::string text;
    if (c2 == '3' || c1 == '1')
        text = std::string(1, c2) + " phase";
    if (c4 == '0' || c4 == '1')
        text += std::string("/ ") + c4 + " energy counter";
    if (c1 >= '0' && c1 <= '3')
        text += std::string("/ ") + c1 + " DO";
    return text;
}

std::string TAlgoDueModule::AlgoDueCopyToString() const
{
    if (SerialNumber.empty() || Address < 0)
        return {};
    const TMsgStrings& m = MsgStrings();
    return m.GetMsgByIndex(17) + " " + IntToStr(Address) + " (" + IntToHexN(Address, 2) + " hex) " + "; ALGODUE "
        + ModelName + "; SN: " + SerialNumber + "; " + AlgoDueOptionsText() + "; CT: "
        + Format("%1.2f", {CtRatio}) + "; VT: " + Format("%1.2f", {VtRatio});
}

void TAlgoDueModule::CopyToMemo(TStringsTarget& memo) const
{
    Guarded("AlgoDueModule.CopyToMemo", [&] {
        memo.Clear();
        if (SerialNumber.empty())
            return;
        const TMsgStrings& m = MsgStrings();
        memo.Add(m.GetMsgByIndex(17) + ": " + IntToStr(Address));
        memo.Add(m.GetMsgByIndex(18) + ": ALGODUE " + ModelName);
        memo.Add(m.GetMsg("SerialNumber") + ": " + SerialNumber);
        memo.Add(m.GetMsg("CommSetup") + ": " + CommSetupText);
        memo.Add(m.GetMsg("HardwareSetup") + ": " + AlgoDueOptionsText());
        memo.Add(m.GetMsg("CTValue") + ": " + Format("%7.2f", {CtRatio}));
        memo.Add(m.GetMsg("VTValue") + ": " + Format("%7.2f", {VtRatio}));
    });
}

void TAlgoDueModule::AlgoDueCopyDataToMemo(TStringsTarget& memo) const
{
    Guarded("AlgoDueModule.CopyToMemo", [&] {
        memo.Clear();
        if (SerialNumber.empty()) {
            memo.Add("No module found");
            return;
        }
        for (int g = 0; g < kAlgoGroups; ++g) {
            if (!GroupOn[static_cast<size_t>(g)])
                continue;
            std::string line;
            for (int k = 0; k < AlgoGroupCount[g]; ++k) {
                const size_t i = static_cast<size_t>(AlgoGroupFirst[g] + k);
                if (QuantityOn[i])
                    line += std::string(AlgoQuantityName[i]) + ": "
                        + FloatToStrF(Values[i], TFloatFormat::ffGeneral, 4, 0) + " " + AlgoQuantityUnit[i] + "; ";
            }
            memo.Add(line);
        }
    });
}

} // namespace kv
