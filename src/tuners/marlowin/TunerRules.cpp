#include "tuners/marlowin/TunerRules.h"

#include "platform/SysUtils.h"

#include <algorithm>

namespace kv::marlowin {

std::string IniPathIn(const std::string& folder)
{
    if (folder.empty()) return "Setup6.ini";
    return folder.back() == '/' ? folder + "Setup6.ini" : folder + "/Setup6.ini";
}

int32_t DefaultSampleRate(int32_t daqType)
{
    switch (daqType) {
    case 0: case 1: case 4: case 7: return 5000;
    case 2: case 3: case 5: case 8: return 10000;
    default: return 1000;
    }
}

int32_t PullInto(int32_t value, int32_t lo, int32_t hi)
{
    return std::clamp(value, lo, hi);
}

bool ParseWhole(const std::string& text, int32_t& value)
{
    return TryStrToInt(text, value);
}

const std::array<TCharSetEntry, 7> CharSets = {{
    {"Standard  character set  (DEFAULT)", 1},
    {"used Windows_OS character set  (OEM)", 255},
    {"Japanese character set  (SHIFTJIS)", 128},
    {"Korean1 character set  (HANGEUL)", 129},
    {"Korean2 character set  (JOHAB)", 130},
    {"Chinese character set  (GB2312)", 134},
    {"Traditional Chinese+Taiwanese character set  (CHINESEBIG5)", 136},
}};

int CharSetEntryOfCode(int32_t code)
{
    for (size_t i = 0; i < CharSets.size(); ++i)
        if (CharSets[i].code == code) return int(i);
    return 0;
}

int32_t CharSetCodeOfEntry(int entry)
{
    if (entry < 0 || entry >= int(CharSets.size())) return 1;
    return CharSets[size_t(entry)].code;
}

const std::array<int32_t, 25> CanBaudRates = {
    1000000, 800000, 500000, 400000, 250000, 200000, 160000, 125000, 100000,
    83333, 80000, 62500, 50000, 40000, 31250, 25000, 20000, 16000, 15630,
    12500, 10000, 8000, 7813, 6150, 5000};

const std::array<TMemoryField, 20> MemoryGrid = {{
    {"DBAIEdit", "Memory", "DBAISize", "400000"},
    {"DBDIEdit", "Memory", "DBDISize", "200000"},
    {"DBRmxEdit", "Memory", "DBRmxSize", "10000"},
    {"DBCntEdit", "Memory", "DBCntSize", "400000"},
    {"DBCanEdit", "Memory", "DBCanSize", "300000"},
    {"DBGPSEdit", "Memory", "DBGPSSize", "100000"},
    {"DBMathEdit", "Memory", "DBMathSize", "800000"},
    {"DBPowerEdit", "Memory", "DBPowerSize", "10000"},
    // Read and written under one key, so a value set here is the value shown next time.
    {"DBNETEdit", "Memory", "DBNETSize", "400000"},
    {"NBAIEdit", "Memory", "NBAISize", "200000"},
    {"NBDIEdit", "Memory", "NBDISize", "100000"},
    {"NBRMXEdit", "Memory", "NBRmxSize", "5000"},
    {"NBCntEdit", "Memory", "NBCntSize", "200000"},
    {"NBCanEdit", "Memory", "NBCanSize", "150000"},
    {"NBGPSEdit", "Memory", "NBGPSSize", "50000"},
    {"NBMathEdit", "Memory", "NBMathSize", "400000"},
    {"NBPowerEdit", "Memory", "NBPowerSize", "2000"},
    {"NBNETEdit", "Memory", "NBNETSize", "200000"},
    {"IBEdit", "Memory", "IBSize", "20000"},
    {"RBEdit", "Memory", "RBSize", "20000"},
}};

const std::array<TMemoryField, 3> ScopeSizes = {{
    {"ScopeBufSizeEdit", "ScopeTrig", "MemorySize", "100000"},
    {"ScopeMaxPicEdit", "ScopeTrig", "MaxPicSize", "20000"},
    {"FFTHistorySize", "FFTHistory", "MemorySize", "500000"},
}};

} // namespace kv::marlowin
