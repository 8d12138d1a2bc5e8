/*
 * Turns a module record into a list of name and text pairs, so that tests can compare two records
 * and name the fields that differ. Fields makes the list, Differences compares two of them, and
 * BaseName folds array elements back to their array. Scramble gives a record values that a later
 * reset or load has to change to be noticed. Fields and Scramble list the members by hand, so a
 * member added to the record must be added to both, or its changes go unseen. Bytes stands apart
 * from the records and builds input blocks by hand.
 */
#pragma once
// Helpers of the module record tests: every field of a record by name, byte
// blocks built by hand, and a handler that collects reported errors.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "modules/records/DaqModules.h"
#include "Objects/Utils.h"
#include "support/ReportCollector.h"

namespace kvtest {

using FieldList = std::vector<std::pair<std::string, std::string>>;

// The decimal part is for the reader, the bit pattern makes the comparison exact: 1.0f gives
// "1.000000/1065353216". Values that print alike, such as 0 and 1e-7, still differ, and a NaN
// equals another with the same bits.
inline std::string FloatBits(float f)
{
    uint32_t u;
    // Copies the bits because reading a float through an integer pointer is undefined behaviour.
    std::memcpy(&u, &f, 4);
    return std::to_string(f) + "/" + std::to_string(u);
}

// Every field of the record, in declaration order.
inline FieldList Fields(const kv::TVoskModule& m)
{
    FieldList f;
    // Widening to long long makes byte-sized fields print as numbers, not as characters.
    auto i = [&](const char* n, long long v) { f.emplace_back(n, std::to_string(v)); };
    auto s = [&](const char* n, float v) { f.emplace_back(n, FloatBits(v)); };
    auto t = [&](const char* n, const std::string& v) { f.emplace_back(n, v); };
    // The pointer carries no length, so each count below must match the declared array: too small
    // skips elements, too large reads past the end. A count of 7 for ExcCal gives "ExcCal[0]" to
    // "ExcCal[6]".
    auto a = [&](const char* n, const float* v, int count) {
        for (int k = 0; k < count; ++k)
            s((std::string(n) + "[" + std::to_string(k) + "]").c_str(), v[k]);
    };
    i("NoHalfRange", m.NoHalfRange); i("ChannelNumber", m.ChannelNumber); i("Address", m.Address);
    i("ModuleType", m.ModuleType); i("Range", m.Range); i("Filter", m.Filter); i("RemoteMode", m.RemoteMode);
    i("NoAnswer", m.NoAnswer); i("ReadSerialRequest", m.ReadSerialRequest); t("SerialNumber", m.SerialNumber);
    t("Revision", m.Revision); t("SettingsText", m.SettingsText); i("InputMode", m.InputMode);
    i("FreqInputRange", m.FreqInputRange); i("CurrentSource", m.CurrentSource); i("Highpass", m.Highpass);
    i("AuxStatus", m.AuxStatus); i("OverflowMode", m.OverflowMode); s("ExcVoltage", m.ExcVoltage);
    s("SpecLow", m.SpecLow); s("SpecHigh", m.SpecHigh); i("TcType", m.TcType); i("CurrentShunt", m.CurrentShunt);
    i("SensorMemory", m.SensorMemory); i("AutoZero", m.AutoZero); i("ZeroApplied", m.ZeroApplied);
    i("Integration", m.Integration); s("ChargeGain", m.ChargeGain); i("ChargeDac", m.ChargeDac);
    i("BridgeMode", m.BridgeMode); i("FilterType", m.FilterType); i("StrainMode", m.StrainMode);
    s("StoredGaugeFactor", m.StoredGaugeFactor); s("StoredBridgeScale", m.StoredBridgeScale);
    s("BridgeRes1", m.BridgeRes1); s("ShuntRes1", m.ShuntRes1); s("StoredBridgeFactor", m.StoredBridgeFactor);
    s("BridgeRes2", m.BridgeRes2); s("BridgeRes3", m.BridgeRes3); s("ShuntRes2", m.ShuntRes2);
    s("ShuntRes3", m.ShuntRes3); s("CustomRange", m.CustomRange); s("OutputOffset", m.OutputOffset);
    s("CustomExcitation", m.CustomExcitation); s("ZeroOffset", m.ZeroOffset); i("ShuntType", m.ShuntType);
    s("ExcDacB", m.ExcDacB); s("GainDacB", m.GainDacB); s("OutputOffsetDacB", m.OutputOffsetDacB);
    s("ZeroOffsetDacB", m.ZeroOffsetDacB); i("SubRangeB", m.SubRangeB); a("ExcCalB", m.ExcCalB, 7);
    a("GainCalB", m.GainCalB, 10); a("ZeroCalB", m.ZeroCalB, 11); a("SpareCalB", m.SpareCalB, 11);
    i("ShortOn", m.ShortOn); i("ShuntOn", m.ShuntOn); s("ExcDac", m.ExcDac); s("GainDac", m.GainDac);
    s("OffsetDac", m.OffsetDac); a("ExcCal", m.ExcCal, 7); a("GainCal", m.GainCal, 6); a("ZeroCal", m.ZeroCal, 7);
    i("Coupling", m.Coupling); i("OutputFilter", m.OutputFilter); s("TriggerLevel", m.TriggerLevel);
    i("HighpassOn", m.HighpassOn); i("ChargeFilterType", m.ChargeFilterType); s("ChargeOffset", m.ChargeOffset);
    s("ChargeRange", m.ChargeRange); i("ChargeShort", m.ChargeShort); i("Isolation", m.Isolation);
    s("ChargeOffsetDac", m.ChargeOffsetDac); s("ChargeGainDac", m.ChargeGainDac);
    i("ChargeSubRange", m.ChargeSubRange); a("ChargeGainCal", m.ChargeGainCal, 7);
    a("ChargeZeroCal", m.ChargeZeroCal, 8); i("Unipolar", m.Unipolar); i("CouplingAC", m.CouplingAC);
    i("VFilterType", m.VFilterType);
    return f;
}

// The names of the fields in which a and b differ.
inline std::vector<std::string> Differences(const kv::TVoskModule& a, const kv::TVoskModule& b)
{
    // Both lists come from Fields, so the same index means the same field and the size of one
    // serves for both. Array elements are reported one by one, as "GainCal[2]".
    FieldList fa = Fields(a), fb = Fields(b);
    std::vector<std::string> d;
    for (size_t k = 0; k < fa.size(); ++k)
        if (fa[k].second != fb[k].second)
            d.push_back(fa[k].first);
    // Empty when the records agree in every listed field.
    return d;
}

// Field name without an array index ("ExcCal[3]" -> "ExcCal").
inline std::string BaseName(const std::string& n)
{
    // A name without a bracket comes back unchanged. Several differing elements of one array give
    // the same base name several times, so a caller that wants each name once must remove
    // duplicates.
    size_t p = n.find('[');
    return p == std::string::npos ? n : n.substr(0, p);
}

// Sets every field to a value unlike its create and reset value.
inline void Scramble(kv::TVoskModule& m)
{
    // Values go straight into the members, so nothing is derived from them or limited. A member
    // left out here would keep its old value, and a test could not tell whether a reset had
    // touched it.
    m.NoHalfRange = 1; m.ChannelNumber = 7; m.Address = 12; m.ModuleType = 24; m.Range = 3; m.Filter = 2;
    m.RemoteMode = 1; m.NoAnswer = 1; m.ReadSerialRequest = 1; m.SerialNumber = "SN1"; m.Revision = "202";
    m.SettingsText = "##x"; m.InputMode = 1; m.FreqInputRange = 1; m.CurrentSource = 1; m.Highpass = 2;
    m.AuxStatus = 3; m.OverflowMode = 1; m.ExcVoltage = 2.5f; m.SpecLow = -3; m.SpecHigh = 33; m.TcType = 2;
    m.CurrentShunt = 2; m.SensorMemory = 1; m.AutoZero = 1; m.ZeroApplied = 1; m.Integration = 2;
    m.ChargeGain = 3; m.ChargeDac = 100; m.BridgeMode = 3; m.FilterType = 1; m.StrainMode = 1;
    m.StoredGaugeFactor = 2.1f; m.StoredBridgeScale = 1.5f; m.BridgeRes1 = 350; m.ShuntRes1 = 60000;
    m.StoredBridgeFactor = 1.2f; m.BridgeRes2 = 351; m.BridgeRes3 = 352; m.ShuntRes2 = 61000; m.ShuntRes3 = 62000;
    m.CustomRange = 1.5f; m.OutputOffset = 4; m.CustomExcitation = 3.3f; m.ZeroOffset = 5; m.ShuntType = 4;
    m.ExcDacB = 1; m.GainDacB = 2; m.OutputOffsetDacB = 3; m.ZeroOffsetDacB = 4; m.SubRangeB = 2;
    m.ShortOn = 1; m.ShuntOn = 1; m.ExcDac = 5; m.GainDac = 6; m.OffsetDac = 7; m.Coupling = 1;
    m.OutputFilter = 1; m.TriggerLevel = 0.5f; m.HighpassOn = 1; m.ChargeFilterType = 1; m.ChargeOffset = 9;
    m.ChargeRange = 999; m.ChargeShort = 1; m.Isolation = 1; m.ChargeOffsetDac = 8; m.ChargeGainDac = 9;
    m.ChargeSubRange = 2; m.Unipolar = 1; m.CouplingAC = 1; m.VFilterType = 3;
    // Element k gets base + k, so a shifted or swapped element shows up. Values are unique within
    // an array but not across arrays: ZeroCalB ends at 40, where SpareCalB starts.
    auto fill = [](float* a, int n, float base) { for (int k = 0; k < n; ++k) a[k] = base + k; };
    fill(m.ExcCalB, 7, 10); fill(m.GainCalB, 10, 20); fill(m.ZeroCalB, 11, 30); fill(m.SpareCalB, 11, 40);
    fill(m.ExcCal, 7, 50); fill(m.GainCal, 6, 60); fill(m.ZeroCal, 7, 70); fill(m.ChargeGainCal, 7, 80);
    fill(m.ChargeZeroCal, 8, 90);
}

// Little-endian bytes built field by field.
struct Bytes {
    // The block built so far. Each method appends to it and returns the object, so calls chain in
    // the order of the layout: Bytes().i16(1).u8(2) gives 01 00 02.
    std::vector<uint8_t> B;
    Bytes& u8(uint8_t v) { B.push_back(v); return *this; }
    // The byte order is that of the host's memory, so the result is little-endian on a
    // little-endian machine: 258 gives 02 01 there.
    Bytes& i16(int16_t v) { return raw(&v, 2); }
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    // Appends the characters alone, with no length and no terminating zero.
    Bytes& text(const std::string& s) { return raw(s.data(), s.size()); }
    // Fills exactly n bytes: "SN1" in 5 becomes the three characters and two zeros, while "ABCDEF"
    // in 4 is cut to "ABCD" and has no zero at its end.
    Bytes& fixed(const std::string& s, size_t n)
    {
        std::string t = s.substr(0, n);
        t.resize(n, '\0');
        return text(t);
    }
    // Writes the marker 32767, a four-byte length and then the text: "AB" gives FF 7F 02 00 00 00
    // 41 42.
    Bytes& tag(const std::string& t) { return i16(32767).i32(static_cast<int32_t>(t.size())).text(t); }
    // Copies n bytes at once, so the callers above may pass the address of their own parameter.
    Bytes& raw(const void* p, size_t n)
    {
        const uint8_t* c = static_cast<const uint8_t*>(p);
        B.insert(B.end(), c, c + n);
        return *this;
    }
};

} // namespace kvtest
