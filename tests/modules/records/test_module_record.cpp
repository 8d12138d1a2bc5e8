// The module settings record: create and reset values, the exact field lists
// of the clear and copy operations, the status reply and the unit text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "modules/records/DaqModules.h"
#include "modules/records/ModuleTestUtil.h"

using namespace kv;
using namespace kvtest;

namespace {

// Names of the fields that differ between two records. BaseName reduces the entry of an array
// field to the field's name and the set merges repeats, because the expected lists name each array
// once.
std::set<std::string> ChangedFields(const TVoskModule& before, const TVoskModule& after)
{
    std::set<std::string> s;
    for (const std::string& n : Differences(before, after))
        s.insert(BaseName(n));
    return s;
}

} // namespace

TEST(ModuleRecord, CreateValues)
{
    TVoskModule m;
    EXPECT_EQ(m.Address, -1);
    EXPECT_EQ(m.ModuleType, -1);
    EXPECT_EQ(m.ExcVoltage, 5.0f);
    EXPECT_EQ(m.SpecHigh, 100.0f);
    EXPECT_EQ(m.ChargeGain, 1.0f);
    EXPECT_EQ(m.ChargeDac, 4095);
    EXPECT_EQ(m.TriggerLevel, 0.013f);
    EXPECT_EQ(m.Isolation, 255);
    EXPECT_EQ(m.Range, 0);
    EXPECT_TRUE(m.SerialNumber.empty());
    // Everything else is 0.
    for (const auto& [name, value] : Fields(m)) {
        // Fields whose create value is not 0; they were checked one by one above. A new field with
        // such a value must be entered here.
        static const std::set<std::string> nonZero = {"Address", "ModuleType", "ExcVoltage", "SpecHigh",
                                                      "ChargeGain", "ChargeDac", "TriggerLevel", "Isolation"};
        // Text fields have no numeric form to compare with 0.
        if (nonZero.count(name) || name == "SerialNumber" || name == "Revision" || name == "SettingsText")
            continue;
        // Integers appear as 0, floats as a longer text with a fixed beginning. The call to rfind
        // with position 0 tests for that beginning.
        EXPECT_TRUE(value == "0" || value.rfind("0.000000/0", 0) == 0) << name << " = " << value;
    }
}

TEST(ModuleRecord, ClearOperationsTouchExactlyTheirFields)
{
    // The list is exact in both directions. InputMode, FreqInputRange, CurrentSource, ExcVoltage,
    // AutoZero and CurrentShunt are not in it and must keep their values.
    const std::set<std::string> clearSettings = {
        "Address", "ModuleType", "Range", "Filter", "NoAnswer", "SpecLow", "SpecHigh", "TcType", "Highpass",
        "Integration", "ChargeGain", "ChargeDac", "BridgeMode", "FilterType", "ShortOn", "ShuntOn",
        "CustomRange", "CustomExcitation", "ZeroOffset", "ShuntType", "ExcDac", "GainDac", "OffsetDac",
        "Coupling", "OutputFilter", "TriggerLevel", "HighpassOn", "ChargeFilterType", "ChargeOffset",
        "ChargeRange", "ChargeShort", "Isolation", "SensorMemory", "Unipolar", "CouplingAC", "VFilterType",
        "SerialNumber", "Revision", "SettingsText"};
    const std::set<std::string> calibration = {"ChargeGainCal", "ChargeZeroCal", "ExcCal", "GainCal", "ZeroCal",
                                               "ExcCalB", "GainCalB", "ZeroCalB", "SpareCalB"};
    std::set<std::string> sensor = {"StrainMode", "StoredGaugeFactor", "StoredBridgeScale", "BridgeRes1",
                                    "BridgeRes2", "BridgeRes3", "ShuntRes1", "ShuntRes2", "ShuntRes3",
                                    "StoredBridgeFactor", "OutputOffset"};
    // ClearSensorData covers the calibration arrays as well as its own fields, so its list
    // includes the one for ClearCalibration.
    sensor.insert(calibration.begin(), calibration.end());

    TVoskModule fresh;
    struct Case {
        const char* name;
        // A pointer to the operation under test, so one loop can apply the same checks to the
        // three of them.
        void (TVoskModule::*op)();
        std::set<std::string> fields;
    } cases[] = {
        {"ClearSettings", &TVoskModule::ClearSettings, clearSettings},
        {"ClearSensorData", &TVoskModule::ClearSensorData, sensor},
        {"ClearCalibration", &TVoskModule::ClearCalibration, calibration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVoskModule m;
        // The comparison depends on this giving each listed field something other than its create
        // value; a field already at that value would look untouched after clearing.
        Scramble(m);
        const TVoskModule before = m;
        (m.*c.op)();
        // Equal sets mean that no listed field was missed and no other one was changed.
        EXPECT_EQ(ChangedFields(before, m), c.fields);
        // What it touched now holds the create value.
        for (const std::string& n : Differences(m, fresh))
            EXPECT_EQ(c.fields.count(BaseName(n)), 0u) << n;
    }
}

TEST(ModuleRecord, CopyModuleTypeCopiesExactlyItsFields)
{
    // Left out are, among others, AutoZero, NoAnswer, RemoteMode, the DAC values and the
    // calibration arrays: they stay with the target record when the settings of another are taken
    // over.
    const std::set<std::string> copied = {
        "Address", "ModuleType", "Range", "Filter", "InputMode", "FreqInputRange", "CurrentSource", "Highpass",
        "ExcVoltage", "Integration", "BridgeMode", "FilterType", "SerialNumber", "Revision", "StrainMode",
        "StoredGaugeFactor", "StoredBridgeScale", "BridgeRes1", "BridgeRes2", "BridgeRes3", "ShuntRes1",
        "ShuntRes2", "ShuntRes3", "StoredBridgeFactor", "CustomRange", "ShuntType", "OutputOffset", "ZeroOffset",
        "CustomExcitation", "ChargeGain", "Coupling", "OutputFilter", "TriggerLevel", "HighpassOn",
        "ChargeFilterType", "ChargeOffset", "ChargeRange", "SpecLow", "SpecHigh", "TcType", "CurrentShunt",
        "Unipolar", "CouplingAC", "VFilterType"};
    TVoskModule source;
    Scramble(source);
    TVoskModule m;
    const TVoskModule before = m;
    m.CopyModuleType(source);
    // The target starts with create values and the source is scrambled, so each copied field shows
    // as a change.
    EXPECT_EQ(ChangedFields(before, m), copied);
    // What still differs from the source must be outside the list. This catches a field that was
    // changed but did not receive the source's value.
    for (const std::string& n : Differences(m, source))
        EXPECT_EQ(copied.count(BaseName(n)), 0u) << n;
}

// ---- status reply --------------------------------------------------------------

namespace {

struct StatusCase {
    const char* reply;
    // Sets the fields the reply should produce. A plain function pointer is enough because the
    // lambdas capture nothing.
    void (*expect)(TVoskModule&);
};

// Decodes into a new record, so what the reply does not carry shows its create value.
TVoskModule Decoded(const std::string& reply)
{
    TVoskModule m;
    m.DecodeStatus(reply);
    return m;
}

void ExpectDecoded(const std::string& reply, void (*setExpected)(TVoskModule&))
{
    TVoskModule expected;
    // The starting point is a cleared record, and the case then sets just the fields it expects.
    // As the whole record is compared, a digit stored in a field of another type fails the test
    // too.
    expected.ClearSettings();
    setExpected(expected);
    TVoskModule got = Decoded(reply);
    EXPECT_EQ(Differences(got, expected), std::vector<std::string>{}) << reply;
}

} // namespace

TEST(ModuleStatus, OneReplyPerTypeRow)
{
    // "!", address, type, range, filter as digit pairs, then one digit per
    // type field; the digits differ so that a shifted position shows.
    const StatusCase cases[] = {
        {"!0A220302" "1131\r", [](TVoskModule& m) {
             // The pairs are hexadecimal: 0A is address 10 and 22 is type 34.
             m.Address = 10; m.ModuleType = 34; m.Range = 3; m.Filter = 2;
             m.Unipolar = 1; m.CouplingAC = 1; m.VFilterType = 3; m.RemoteMode = 1; }},
        {"!2B230B09" "0101\r", [](TVoskModule& m) {
             m.Address = 0x2B; m.ModuleType = 35; m.Range = 11; m.Filter = 9; m.CouplingAC = 1; m.RemoteMode = 1; }},
        {"!051F0403" "51312011\r", [](TVoskModule& m) {
             // The first type digit is an excitation code. Here 5 means 5 V, while in the type 24
             // row below 4 means 10 V, in line with the different order of their calibration
             // tables.
             m.Address = 5; m.ModuleType = 31; m.Range = 4; m.Filter = 3; m.ExcVoltage = 5.0f; m.BridgeMode = 2;
             m.ShortOn = 1; m.ShuntType = 3; m.ShuntOn = 1; m.FilterType = 1; m.RemoteMode = 1; m.SensorMemory = 1; }},
        {"!061E0205" "101110\r", [](TVoskModule& m) {
             // Isolation has to be named although it is 0, since its create value is 255.
             m.Address = 6; m.ModuleType = 30; m.Range = 2; m.Filter = 5; m.ChargeShort = 1; m.HighpassOn = 0;
             m.ChargeFilterType = 1; m.RemoteMode = 1; m.SensorMemory = 1; m.Isolation = 0; }},
        {"!071B0403" "11311\r", [](TVoskModule& m) {
             m.Address = 7; m.ModuleType = 27; m.Range = 4; m.Filter = 3; m.CurrentSource = 1; m.Highpass = 1;
             m.AuxStatus = 3; m.SensorMemory = 1; m.RemoteMode = 1; }},
        {"!081A0505" "1011" "0012C\r", [](TVoskModule& m) {
             // The trigger level is sent in thousandths as hexadecimal: 12C is 300, so 0.3.
             m.Address = 8; m.ModuleType = 26; m.Range = 5; m.Filter = 5; m.RemoteMode = 1; m.Coupling = 0;
             m.OutputFilter = 1; m.SensorMemory = 1; m.TriggerLevel = 0.3f; }},
        {"!09180504" "4103111\r", [](TVoskModule& m) {
             m.Address = 9; m.ModuleType = 24; m.Range = 5; m.Filter = 4; m.ExcVoltage = 10.0f; m.BridgeMode = 3;
             m.ShortOn = 1; m.ShuntOn = 0; m.FilterType = 1; m.RemoteMode = 1; m.SensorMemory = 1; }},
        {"!0A170302" "102" "1666" "3F1\r", [](TVoskModule& m) {
             // The gain is derived from the DAC digits: 0x666 is 1638, and 4095 / 1638 = 2.5.
             m.Address = 10; m.ModuleType = 23; m.Range = 3; m.Filter = 2; m.Integration = 1; m.Highpass = 2;
             m.InputMode = 1; m.ChargeDac = 0x666; m.ChargeGain = 4095.0f / 0x666; m.AuxStatus = 3; m.RemoteMode = 1; }},
        {"!0B160011\r", [](TVoskModule& m) {
             // For this type the digits in the place of the filter pair are not a filter. The 11
             // leaves Filter at 0, and RemoteMode is read from there.
             m.Address = 11; m.ModuleType = 22; m.Filter = 0; m.RemoteMode = 1; }},
        {"!0C090403" "1121\r", [](TVoskModule& m) {
             m.Address = 12; m.ModuleType = 9; m.Range = 4; m.Filter = 3; m.CurrentSource = 1; m.Highpass = 1;
             m.AuxStatus = 2; m.RemoteMode = 1; }},
        {"!0D080201" "11\r", [](TVoskModule& m) {
             m.Address = 13; m.ModuleType = 8; m.Range = 2; m.Filter = 1; m.FreqInputRange = 1; m.RemoteMode = 1; }},
        {"!0E05017F" "1000" "11\r", [](TVoskModule& m) {
             // The pair 7F is kept as the code 127; it is not looked up as an index into a filter
             // table.
             m.Address = 14; m.ModuleType = 5; m.Range = 1; m.Filter = 127; m.InputMode = 1; m.OverflowMode = 1;
             m.RemoteMode = 1; }},
        {"!0F000504" "1\r", [](TVoskModule& m) {
             m.Address = 15; m.ModuleType = 0; m.Range = 5; m.Filter = 4; m.RemoteMode = 1; }},
        // Position 10 is the carriage return: RemoteMode reads 0.
        {"!01020300\r", [](TVoskModule& m) { m.Address = 1; m.ModuleType = 2; m.Range = 3; }},
        // Without the filter pair: range 3, filter stays 0.
        {"!010203\r", [](TVoskModule& m) { m.Address = 1; m.ModuleType = 2; m.Range = 3; }},
        // Excitation digit 0: BridgeMode 255 from the code, position 13 unread.
        {"!09180000" "0119111\r", [](TVoskModule& m) {
             // The 9 at position 13 would appear as BridgeMode 9 if it were read in spite of the
             // excitation digit 0.
             m.Address = 9; m.ModuleType = 24; m.ExcVoltage = 1.0f; m.BridgeMode = 255; m.ShortOn = 1;
             m.ShuntOn = 1; m.FilterType = 1; m.RemoteMode = 1; m.SensorMemory = 1; }},
        // Type 31 with excitation 0; filter digit 5 stores FilterType 0.
        {"!051F0000" "0000050\r", [](TVoskModule& m) {
             m.Address = 5; m.ModuleType = 31; m.ExcVoltage = 1.0f; m.BridgeMode = 255; }},
        // Hex digits in lower case count as well; the custom range passes.
        {"!0a18cc00" "c0000\r", [](TVoskModule& m) {
             // The pair cc is 204, the custom range, and the excitation digit c stands for a
             // custom voltage, stored as -1.
             m.Address = 10; m.ModuleType = 24; m.Range = 204; m.ExcVoltage = -1.0f; m.BridgeMode = 0; }},
    };
    for (const StatusCase& c : cases)
        ExpectDecoded(c.reply, c.expect);
}

TEST(ModuleStatus, RefusedRepliesChangeNothing)
{
    const char* refused[] = {
        "", "!0102", "!NOACK\r", "!ACK\r",
        "!01100000\r", "!01110000\r", "!01240000\r", "!01FF0000\r",   // types 16, 17, 36, 255
    };
    for (const char* r : refused) {
        TVoskModule m;
        // With scrambled content even a reset to create values would count as a change, so a
        // refused reply must be recognised before the record is cleared.
        Scramble(m);
        const TVoskModule before = m;
        m.DecodeStatus(r);
        // The replies cover empty and short text, the two acknowledgements and unknown types. The
        // type pairs are hexadecimal, so 10, 11, 24 and FF are 16, 17, 36 and 255.
        EXPECT_EQ(Differences(m, before), std::vector<std::string>{}) << r;
    }
    // Type 5 takes any filter code and type 22 ignores the filter.
    EXPECT_EQ(Decoded("!010500FF\r").Filter, 255);
    // A filter pair of FF does not make the reply invalid for this type.
    EXPECT_EQ(Decoded("!011600FF\r").ModuleType, 22);
}

// A module of a known type that reports an index the type table lacks is
// taken over with that index (it is sent back as reported) and shows it as
// unknown; it does not vanish from the rack.
TEST(ModuleStatus, IndexesTheTableLacksAreTakenOverAndShownAsUnknown)
{
    struct Case {
        const char* reply;
        int type, range, filter, inputMode;
        // The two answers are independent: type 0 with range 6 still has a known filter, and with
        // filter 5 a known range. A filter the type does not use counts as known.
        bool rangeKnown, filterKnown;
    } cases[] = {
        {"!01000600\r", 0, 6, 0, 0, false, true},            // type 0 has ranges 0..5
        {"!01000005\r", 0, 0, 5, 0, true, false},            // and filters 0..4
        {"!0102CC00\r", 2, 204, 0, 0, false, true},          // no custom range for type 2
        {"!011E0709\r", 30, 7, 9, 0, false, false},          // type 30: range 7, filter 9
        {"!01010100\r", 1, 1, 0, 0, false, true},            // type 1 has one range
        {"!010A0100\r", 10, 1, 0, 0, false, true},           // type 10 has no ranges
        {"!01160200\r", 22, 2, 0, 0, false, true},           // type 22 reporting range 2
        {"!01170000" "0002\r", 23, 0, 0, 2, false, true},    // type 23 input mode 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        TVoskModule m = Decoded(c.reply);
        EXPECT_EQ(m.ModuleType, c.type);
        EXPECT_EQ(m.Address, 1);
        EXPECT_EQ(m.Range, c.range);
        EXPECT_EQ(m.Filter, c.filter);
        EXPECT_EQ(m.InputMode, c.inputMode);
        // The raw index stays in the record; whether the table knows it is asked separately. Code
        // that looks up a name or scale must not take a stored index as a valid one.
        EXPECT_EQ(m.RangeKnown(), c.rangeKnown);
        EXPECT_EQ(m.FilterKnown(), c.filterKnown);
        const std::string shortText = m.ShortCopyToString();
        if (!c.rangeKnown) {
            // The short text starts with the range, so for range 6 it begins with Unknown (6).
            // Searching back from position 0 tests the beginning alone.
            EXPECT_EQ(shortText.rfind("Unknown (" + std::to_string(c.range) + ")", 0), 0u) << shortText;
        }
        if (!c.filterKnown) {
            // The filter follows the range after two dots, so an unknown filter cannot be mistaken
            // for an unknown range with the same number.
            EXPECT_NE(shortText.find(".. Unknown (" + std::to_string(c.filter) + ")"), std::string::npos) << shortText;
        }
        const std::string line = m.CopyToString();   // type 1 is not programmable: no range part
        if (!c.rangeKnown && c.type != 1) {
            EXPECT_NE(line.find("Range: Unknown (" + std::to_string(c.range) + ")"), std::string::npos) << line;
        }
        // The table's readers stay in bounds: scaling is finite.
        EXPECT_TRUE(std::isfinite(m.ModuleAmpl()));
        EXPECT_TRUE(std::isfinite(m.ModuleOffset()));
    }
}

TEST(ModuleStatus, ShortReplyKeepsTheOldRangeWithinTheNewType)
{
    TVoskModule m;
    m.Range = 3;
    // The reply ends before its range pair is complete, so the range already in the record is
    // kept. Type 2 has a range 3, and it stays 3.
    m.DecodeStatus("!05020\r");   // 7 characters: no range field
    EXPECT_EQ(m.ModuleType, 2);
    EXPECT_EQ(m.Range, 3);
    m.ModuleType = 31;
    // Range 9 suits type 31 but not type 3, whose last range is 2. An old value carried over to a
    // new type is brought down to that last one, whereas a range the module itself reports is kept
    // even if unknown.
    m.Range = 9;
    m.DecodeStatus("!0503\r");    // type 3 has three ranges
    EXPECT_EQ(m.ModuleType, 3);
    EXPECT_EQ(m.Range, 2);
}

TEST(ModuleRecord, UnitText)
{
    struct Case {
        int type;
        // Changes a new record before the text is made; an empty function shows the unit the type
        // has with its create values.
        void (*set)(TVoskModule&);
        // InputMode chooses between pC and mV, with opposite meaning for types 5 and 23.
        // Integration adds *s or *s2. CurrentShunt 1 gives mA and 2 gives A. For bridges,
        // StrainMode gives um/m and BridgeMode 255 plain mV; a StoredBridgeFactor of 1.01 adds a
        // star, while the create value 0 does not.
        const char* unit;
    } cases[] = {
        {-14, [](TVoskModule&) {}, "mV"},
        {5, [](TVoskModule& m) { m.InputMode = 1; }, "pC"},
        {23, [](TVoskModule& m) { m.InputMode = 1; }, "mV"},
        {23, [](TVoskModule& m) { m.Integration = 1; }, "pC*s"},
        {23, [](TVoskModule& m) { m.InputMode = 1; m.Integration = 2; }, "mV*s2"},
        {0, [](TVoskModule& m) { m.CurrentShunt = 1; }, "mA"},
        {35, [](TVoskModule& m) { m.CurrentShunt = 2; }, "A"},
        {-2, [](TVoskModule&) {}, "V"},
        {24, [](TVoskModule& m) { m.BridgeMode = 255; m.StoredBridgeFactor = 2; }, "mV"},
        {24, [](TVoskModule&) {}, "mV/V"},
        {31, [](TVoskModule& m) { m.StrainMode = 1; }, "um/m"},
        {31, [](TVoskModule& m) { m.StoredBridgeFactor = 1.01f; }, "mV/V*"},
        {27, [](TVoskModule&) {}, "mV"},
        {30, [](TVoskModule&) {}, "pC"},
        {10, [](TVoskModule&) {}, "-"},
        {-24, [](TVoskModule&) {}, "°C"},
    };
    for (const Case& c : cases) {
        // A new record per case, so a shunt or input mode set by one case cannot change the unit
        // of the next.
        TVoskModule m;
        m.ModuleType = static_cast<int16_t>(c.type);
        c.set(m);
        EXPECT_EQ(m.CopyUnitTOString(), c.unit) << c.type;
    }
}
