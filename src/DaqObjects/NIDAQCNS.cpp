#include "DaqObjects/NIDAQCNS.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kv {

namespace {

struct Row {
    int32_t Code = 0;
    const char* Name = "";
    int32_t AIChannels = -1;
    float MaxRate = 0.0f;
    int32_t AIBits = 0;
    int32_t AOChannels = -1;
    int32_t AOBits = 0;
    int32_t GainClass = 0;
};

// Codes that have a name but only default properties.
const Row kNamedOnly[] = {
    {3, "User defined"}, {14, "PC-TIO-10"}, {66, "PC-DIO-96/PnP"}, {67, "AT-DIO-32HS"},
    {69, "DAQArb AT-5411"}, {203, "PCI-5102"}, {211, "PCI-DIO-32HS"}, {212, "DAQArb PCI-5411"},
    {232, "PCI-6602E"}, {237, "PXI-6602"}, {266, "PXI-6704"}, {285, "PXI-6527"},
    {329, "NI-6222 (PCI)"}, {330, "PXI-6222"}, {331, "6224-Ethernet"}, {332, "DAQPad-6052-USB"},
    {338, "PCI-6115"}, {339, "PXI-6115"}, {340, "PCI-6120"}, {341, "PXI-6120"},
    {9, "Unknown"}, {10, "Unknown"}, {16, "Unknown"}, {17, "Unknown"}, {18, "Unknown"},
    {29, "Unknown"}, {34, "Unknown"},
};

const Row kRows[] = {
    {0, "AT-MIO-16L-9", -1, 0, 0, -1, 0, 1},
    {1, "AT-MIO-16L-15", -1, 0, 0, -1, 0, 1},
    {2, "AT-MIO-16L-25", -1, 0, 0, -1, 0, 1},
    {4, "AT-MIO-16H-9", -1, 0, 0, -1, 0, 2},
    {5, "AT-MIO-16H-15", -1, 0, 0, -1, 0, 2},
    {6, "AT-MIO-16H-25", -1, 0, 0, -1, 0, 2},
    {7, "PC-DIO-24", 0, 0, 0, -1, 0, 0},
    {8, "AT-DIO-32F", 0, 0, 0, -1, 0, 0},
    {11, "AT-MIO-16F-5", -1, 0, 0, -1, 0, 3},
    {12, "PC-DIO-96", 0, 0, 0, -1, 0, 0},
    {13, "PC-LPM-16", 16, 50, 12, -1, 0, 0},
    {15, "AT-AO-6", 0, 0, 0, 6, 12, 0},
    {19, "AT-MIO-16X", 16, 100, 16, 2, 16, 7},
    {20, "AT-MIO-64F-5", 16, 100, 12, 2, 12, 3},
    {21, "AT-MIO-16DL-9", -1, 0, 0, -1, 0, 1},
    {22, "AT-MIO-16DL-25", -1, 0, 0, -1, 0, 1},
    {23, "AT-MIO-16DH-9", -1, 0, 0, -1, 0, 2},
    {24, "AT-MIO-16DH-25", -1, 0, 0, -1, 0, 2},
    {25, "AT-MIO-16E-2", 16, 500, 12, 2, 12, 3},
    {26, "AT-AO-10", 0, 0, 0, 10, 12, 0},
    {27, "AT-A2150C", 4, 50, 16, -1, 0, 0},
    {28, "Lab-PC+", 8, 80, 12, 2, 12, 5},
    {30, "SCXI-1200", 8, 100, 12, 2, 12, 5},
    {31, "DAQCard-700", 16, 100, 12, -1, 0, 0},
    {32, "NEC-MIO-16E-4", -1, 0, 0, -1, 0, 3},
    {33, "DAQPad-1200", 8, 100, 12, 2, 12, 5},
    {35, "DAQCard-DIO-24", 0, 0, 0, -1, 0, 0},
    {36, "AT-MIO-16E-10", 16, 100, 12, 2, 12, 3},
    {37, "AT-MIO-16DE-10", 16, 100, 12, 2, 12, 3},
    {38, "AT-MIO-64E-3", 64, 500, 12, 2, 12, 3},
    {39, "AT-MIO-16XE-50", 16, 20, 16, 2, 12, 4},
    {40, "NEC-AI-16E-4", -1, 0, 0, -1, 0, 3},
    {41, "NEC-MIO-16XE-50", -1, 0, 0, -1, 0, 4},
    {42, "NEC-AI-16XE-50", -1, 0, 0, -1, 0, 4},
    {43, "DAQPad-MIO-16XE-50", 16, 20, 16, 2, 12, 4},
    {44, "AT-MIO-16E-1", 16, 1250, 12, 2, 12, 3},
    {45, "PC-OPDIO-16", 0, 0, 0, -1, 0, 0},
    {46, "PC-AO-2DC", 0, 0, 0, 2, 12, 0},
    {47, "DAQCard-AO-2DC", 0, 0, 0, 2, 12, 0},
    {48, "DAQCard-1200", 8, 100, 12, -1, 0, 5},
    {49, "DAQCard-500", 8, 50, 12, -1, 0, 0},
    {50, "AT-MIO-16XE-10", 16, 100, 16, 2, 16, 5},
    {51, "AT-AI-16XE-10", 16, 100, 16, -1, 0, 10},
    {52, "DAQCard-AI-16XE-50", 16, 200, 16, -1, 0, 4},
    {53, "DAQCard-AI-16E-4", 16, 500, 12, -1, 0, 3},
    {54, "DAQCard-516", 8, 50, 16, -1, 0, 0},
    {55, "PC-516", 8, 50, 16, -1, 0, 0},
    {56, "PC-LPM-16PnP", 16, 50, 12, -1, 0, 0},
    {57, "Lab-PC-1200", 8, 100, 12, 2, 12, 5},
    {58, "Lab-PC-1200AI", 8, 100, 12, -1, 0, 5},
    {59, "VXI-MIO-64E-1", 64, 1250, 12, 2, 12, 3},
    {60, "VXI-MIO-64XE-10", 64, 1250, 16, 2, 16, 0},
    {61, "VXI-AO-48XDC", 0, 0, 0, 48, 18, 0},
    {62, "VXI-DIO-128", 0, 0, 0, -1, 0, 0},
    {63, "", 0, 0, 0, -1, 0, 0},
    {64, "", 0, 0, 0, -1, 0, 0},
    {65, "PC-DIO-24/PnP", 0, 0, 0, -1, 0, 0},
    {75, "DAQPad-6507/6508", 0, 0, 0, -1, 0, 0},
    {76, "DAQPad-6020E for USB", 16, 100, 12, 2, 12, 3},
    {88, "DAQCard-6062E", 16, 500, 12, 2, 12, 3},
    {89, "DAQCard-6715", 0, 0, 0, 8, 12, 0},
    {90, "DAQCard-6023E", 16, 200, 12, 0, 0, 6},
    {91, "DAQCard-6024E", 16, 200, 12, 2, 12, 6},
    {200, "PCI-DIO-96", 0, 0, 0, -1, 0, 0},
    {201, "PCI-1200", 8, 100, 12, 2, 12, 5},
    {202, "PCI-MIO-16XE-50", 16, 20, 16, 2, 12, 4},
    {204, "PCI-MIO-16XE-10", 16, 100, 16, 2, 16, 10},
    {205, "PCI-MIO-16E-1", 16, 1250, 12, 2, 12, 3},
    {206, "PCI-MIO-16E-4", 16, 250, 12, 2, 12, 3},
    {207, "PXI-6070E", 16, 1250, 12, 2, 12, 5},
    {208, "PXI-6040E", 16, 500, 12, 2, 12, 5},
    {209, "PXI-6030E", 16, 100, 16, 2, 16, 5},
    {210, "PXI-6011E", -1, 0, 0, -1, 0, 4},
    {220, "PCI-6031E (MIO-64XE-10)", 64, 100, 16, 2, 16, 10},
    {221, "PCI-6032E (AI-16XE-10)", 16, 100, 16, -1, 0, 10},
    {222, "PCI-6033E (AI-64XE-10)", 64, 100, 16, -1, 0, 10},
    {223, "PCI-6071E (MIO-64E-1)", 64, 1250, 12, 2, 12, 3},
    {233, "PCI-4451", 2, 204.8f, 16, 0, 0, 9},
    {234, "PCI-4452", 4, 204.8f, 16, 0, 16, 9},
    {235, "PCI-4551", 2, 204.8f, 16, 2, 16, 9},
    {236, "PCI-4552", 4, 204.8f, 16, 2, 0, 9},
    {240, "PXI-6508", 0, 0, 0, -1, 0, 0},
    {241, "PCI-6110E", 4, 5000, 12, 2, 16, 0},
    {244, "PCI-6111E", 2, 5000, 12, 2, 16, 0},
    {258, "PXI-6071", 64, 1250, 12, 2, 12, 3},
    {265, "PCI-6704", 0, 0, 0, 32, 16, 0},
    {267, "PCI-6023E", 16, 200, 12, 0, 0, 6},
    {268, "PXI-6023E", 16, 200, 12, 0, 0, 6},
    {269, "PCI-6024E", 16, 200, 12, 2, 12, 6},
    {270, "PXI-6024E", 16, 200, 12, 2, 12, 6},
    {271, "PCI-6025E", 16, 200, 12, 2, 12, 6},
    {272, "PXI-6025E", 16, 200, 12, 2, 12, 6},
    {273, "PCI-6052E", 16, 333, 16, 2, 16, 5},
    {274, "PXI-6052E", 16, 333, 16, 2, 16, 5},
    {275, "DAQPad-6070E for 1394", 16, 1250, 12, 2, 12, 5},
    {276, "DAQPad-6052E for 1394", 16, 333, 16, 2, 12, 5},
    {308, "PCI-6601", 0, 0, 0, 0, 0, 0},
    {310, "", 0, 0, 0, -1, 0, 0},
    {311, "PCI-6703", -1, 0, 0, 0, 0, 0},
    {314, "PCI-6034E", 16, 200, 16, 0, 0, 6},
    {315, "PXI-6034E", 16, 200, 16, 0, 0, 6},
    {316, "PCI-6035E", 16, 200, 16, 2, 12, 6},
    {317, "PXI-6035E", 16, 200, 16, 2, 12, 6},
    {318, "PXI-6703", 0, 0, 0, 0, 0, 0},
    {319, "PXI-6608", 0, 0, 0, 0, 0, 0},
    {320, "PCI-4453", 2, 51, 16, 2, 16, 0},
    {321, "PCI-4454", 2, 51, 16, 0, 0, 0},
    {326, "", 0, 0, 0, -1, 0, 0},
    {327, "PCI-6608", -1, 0, 0, 0, 0, 0},
    {335, "PXI-4472", 8, 102.4f, 16, 0, 0, 8},
    {342, "PCI-4472", 8, 102.4f, 16, 0, 0, 8},
    {347, "4472-FireWire", 8, 102.4f, 16, 0, 0, 8},
    {348, "PCI-6036", 16, 200, 16, 2, 16, 6},
    {366, "PCI-6013", 16, 200, 16, 0, 0, 11},
    {367, "PCI-6014", 16, 200, 16, 2, 16, 11},
};

std::array<TNiBoardInfo, NiDeviceCodes> BuildTable()
{
    std::array<TNiBoardInfo, NiDeviceCodes> t{};
    for (const Row& r : kNamedOnly) t[size_t(r.Code)].Name = r.Name;
    for (const Row& r : kRows)
        t[size_t(r.Code)] = {r.Name, r.AIChannels, r.MaxRate, r.AIBits, r.AOChannels, r.AOBits, r.GainClass};
    return t;
}

const std::array<TNiBoardInfo, NiDeviceCodes>& Table()
{
    static const std::array<TNiBoardInfo, NiDeviceCodes> t = BuildTable();
    return t;
}

bool In(int32_t code, std::initializer_list<int32_t> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

const TNiBoardInfo& NiBoardInfo(int32_t Code)
{
    static const TNiBoardInfo none{};
    if (Code < 0 || Code >= NiDeviceCodes) return none;
    return Table()[size_t(Code)];
}

const std::vector<int16_t>& NiGainList(int32_t GainClass)
{
    static const std::array<std::vector<int16_t>, 12> lists = {{
        {1},
        {1, 10, 100, 1000},
        {1, 2, 4, 8},
        {-1, 1, 2, 5, 10, 20, 50, 100},
        {1, 2, 10, 100},
        {1, 2, 5, 10, 20, 50, 100},
        {-1, 1, 10, 100},
        {1, 2, 5, 10, 20, 50, 100},
        {-1, 1, 4},
        {-20, -10, 0, 10, 20, 30, 40},
        {1, 2, 5, 10, 20, 50, 100},
        {-1, 1, 10, 100},
    }};
    if (GainClass < 0 || GainClass >= int32_t(lists.size())) return lists[0];
    return lists[size_t(GainClass)];
}

int32_t NiTimebaseFrequency(int32_t TimebaseCode)
{
    switch (TimebaseCode) {
    case -3: return 20000000;
    case -1: return 5000000;
    case 1: return 1000000;
    case 2: return 100000;
    case 3: return 10000;
    case 4: return 1000;
    case 5: return 100;
    default: return 0;
    }
}

// PC-516 (55) is started like the DAQCard-516 (54), so it is read like it.
bool NiIsLabPcType(int32_t Code) { return In(Code, {13, 28, 31, 33, 48, 49, 54, 55, 56, 57, 58}); }
bool NiIsLabIScanFirstForm(int32_t Code) { return In(Code, {13, 54, 55, 56}); }
bool NiIsLabIScanSecondForm(int32_t Code) { return In(Code, {28, 31, 33, 48, 49, 57, 58}); }
bool NiIsConfiguredPerChannel(int32_t Code)
{
    return In(Code, {19, 20, 25, 32, 50, 51, 52, 53, 59, 267, 268, 269, 270, 271, 272}) ||
           (Code >= 36 && Code <= 44);
}
bool NiHasHalvedGains(int32_t Code) { return In(Code, {19, 51, 204, 220, 221, 222}); }
bool NiIsDynamicSignal(int32_t Code) { return In(Code, {233, 234, 235, 236, 335, 342, 347}); }
bool NiEndsSearch(int32_t Code) { return Code == 366 || Code == 367; }

} // namespace kv
