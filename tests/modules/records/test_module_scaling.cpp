// Range scaling, stored bridge values, excitation codes, fine gain and the
// half-range factor.
#include <gtest/gtest.h>

#include "modules/records/DaqModules.h"
#include "modules/records/ModuleTestUtil.h"

using namespace kv;
using namespace kvtest;

namespace {

// Sets only type and range and leaves the other fields at the record's defaults, which the tables
// below count on: excitation 5 V, gauge factor 2, bridge factor and bridge scale 1. The casts
// narrow to the field widths, so a range has to fit 0..255.
TVoskModule Module(int type, int range)
{
    TVoskModule m;
    m.ModuleType = static_cast<int16_t>(type);
    m.Range = static_cast<uint8_t>(range);
    return m;
}

} // namespace

TEST(ModuleScaling, AmplAndOffsetByType)
{
    // Type 2 at range 0 is 5 mV/V for 5 V excitation, a gain of 5 / 5 = 1, and 10 V excitation
    // halves it to 0.5. In "31 strain scaled" gauge factor 4 times bridge scale 0.5 is 2, the same
    // product as the defaults, so the gain stays 2000. The custom row with a 10 % output offset
    // has full scale 2 * 5 = 10, and 10 % of that is the offset 1.
    struct Case {
        const char* what;
        int type, range;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*set)(TVoskModule&);
        // Both refer to an output of -5..+5 V, with input = volts * ampl - offset. A user range of
        // -20..80 has gain 100 / 10 = 10 and offset -30, since 5 * 10 + 30 = 80. Unipolar type 35
        // reads 0..50 through gain 5 and offset -25.
        float ampl, offset;
    } cases[] = {
        {"-2 no range", -2, 0, [](TVoskModule&) {}, 1.0f, 0.0f},
        {"-2 50 V", -2, 1, [](TVoskModule&) {}, 10.0f, 0.0f},
        {"-23 1-based offset", -23, 1, [](TVoskModule&) {}, 65.0f, -275.0f},
        {"0 1 V shunt 1", 0, 3, [](TVoskModule& m) { m.CurrentShunt = 1; }, 4.0f, 0.0f},
        {"0 1 V shunt 1 unipolar", 0, 3, [](TVoskModule& m) { m.CurrentShunt = 1; m.Unipolar = 1; }, 2.0f, 0.0f},
        {"35 unipolar", 35, 0, [](TVoskModule& m) { m.Unipolar = 1; }, 5.0f, -25.0f},
        {"34 unipolar shunt 2 range 11", 34, 11, [](TVoskModule& m) { m.Unipolar = 1; m.CurrentShunt = 2; },
         0.02f, -0.1f},
        {"3 range clamped", 3, 7, [](TVoskModule&) {}, 65.0f, -275.0f},
        {"8 offset", 8, 3, [](TVoskModule&) {}, 0.5f, -2.5f},
        {"23 ICP shift", 23, 3, [](TVoskModule& m) { m.InputMode = 1; }, 1.0f, 0.0f},
        {"23 ICP last range", 23, 4, [](TVoskModule& m) { m.InputMode = 1; }, 1.0f, 0.0f},
        {"23 charge single int", 23, 1, [](TVoskModule& m) { m.Integration = 1; m.ChargeGain = 2.0f; }, 5.0f, 0.0f},
        {"23 double int", 23, 0, [](TVoskModule& m) { m.Integration = 2; }, 1.0f, 0.0f},
        {"5 x1000", 5, 2, [](TVoskModule&) {}, 10.0f, 0.0f},
        {"-14 x1000", -14, 1, [](TVoskModule&) {}, 1000.0f, 0.0f},
        {"2 excitation", 2, 0, [](TVoskModule& m) { m.ExcVoltage = 10.0f; }, 0.5f, 0.0f},
        {"-12 excitation", -12, 3, [](TVoskModule& m) { m.ExcVoltage = 2.5f; }, 0.4f, 0.0f},
        {"-24 user range", -24, 1, [](TVoskModule& m) { m.SpecLow = -20; m.SpecHigh = 80; }, 10.0f, -30.0f},
        {"-5 user range", -5, 0, [](TVoskModule& m) { m.SpecLow = 0; m.SpecHigh = 1000; }, 100.0f, -500.0f},
        {"30 custom floor", 30, 204, [](TVoskModule& m) { m.ChargeRange = 0.5f; }, 0.2f, 0.0f},
        {"30 custom offset", 30, 204, [](TVoskModule& m) { m.ChargeRange = 1000; m.ChargeOffset = 10; },
         200.0f, 100.0f},
        {"30 fixed", 30, 6, [](TVoskModule&) {}, 20.0f, 0.0f},
        {"24 custom 0", 24, 204, [](TVoskModule&) {}, 0.001f, 0.0f},
        {"31 custom 0 voltage", 31, 204, [](TVoskModule& m) { m.BridgeMode = 255; }, 0.005f, 0.0f},
        {"24 mV/V", 24, 2, [](TVoskModule& m) { m.ExcVoltage = 2.5f; }, 4.0f, 0.0f},
        {"24 factor and custom excitation", 24, 3,
         [](TVoskModule& m) { m.StoredBridgeFactor = 2.0f; m.CustomExcitation = 4.0f; }, 2.5f, 0.0f},
        {"31 strain", 31, 4, [](TVoskModule& m) { m.StrainMode = 1; m.ExcVoltage = 5.0f; }, 2000.0f, 0.0f},
        {"31 strain scaled", 31, 4,
         [](TVoskModule& m) { m.StrainMode = 1; m.StoredGaugeFactor = 4; m.StoredBridgeScale = 0.5f; }, 2000.0f, 0.0f},
        {"24 custom with output offset", 24, 204,
         [](TVoskModule& m) { m.CustomRange = 2.0f; m.OutputOffset = 10.0f; }, 2.0f, 1.0f},
        // Types without ranges read as the neutral column.
        {"10 no ranges", 10, 0, [](TVoskModule&) {}, 1.0f, 0.0f},
        {"22 no ranges", 22, 3, [](TVoskModule&) {}, 1.0f, 0.0f},
        {"29 no ranges", 29, 0, [](TVoskModule&) {}, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVoskModule m = Module(c.type, c.range);
        c.set(m);
        EXPECT_FLOAT_EQ(m.ModuleAmpl(), c.ampl);
        EXPECT_FLOAT_EQ(m.ModuleOffset(), c.offset);
    }
}

TEST(ModuleScaling, UserRangeMapsTheOutputSpan)
{
    TVoskModule m = Module(-5, 1);
    m.SpecLow = -37.5f;
    m.SpecHigh = 212.25f;
    // The gain is 249.75 / 10 = 24.975 and the offset -87.375, so -5 V gives -124.875 + 87.375 =
    // -37.5. The limits are not symmetric, so a wrong sign in the offset cannot cancel out.
    EXPECT_FLOAT_EQ(-5.0f * m.ModuleAmpl() - m.ModuleOffset(), -37.5f);
    EXPECT_FLOAT_EQ(5.0f * m.ModuleAmpl() - m.ModuleOffset(), 212.25f);
}

// A getter that meets a zero divisor reports it and still returns a number, so a caller cannot
// tell from the result alone that the scaling is incomplete.
TEST(ModuleScaling, ZeroDivisorIsReportedAndTheLastStepReturned)
{
    // Has to exist before the first failing call, or that report would not be collected and the
    // indexes below would shift.
    ReportCollector reports;
    TVoskModule a = Module(2, 1);
    a.ExcVoltage = 0.0f;
    EXPECT_FLOAT_EQ(a.ModuleAmpl(), 0.4f);   // the gain before the excitation step
    TVoskModule b = Module(23, 0);
    b.ChargeGain = 0.0f;
    EXPECT_FLOAT_EQ(b.ModuleAmpl(), 1.0f);
    TVoskModule c = Module(24, 204);
    c.CustomRange = 2.0f;
    c.OutputOffset = 5.0f;
    c.ExcVoltage = 0.0f;
    EXPECT_FLOAT_EQ(c.ModuleOffset(), 0.0f);
    // One report per failing call, in the order a, b, c. ASSERT ends the test here on a different
    // count, because the next lines index entries 0 and 2.
    ASSERT_EQ(reports.Messages().size(), 3u);
    EXPECT_NE(reports.Messages()[0].find("in module \"VoskModule.ModuleAmpl\""), std::string::npos);
    EXPECT_NE(reports.Messages()[2].find("in module \"VoskModule.ModuleOffset\""), std::string::npos);
}

TEST(ModuleScaling, StoredValuesAndDefaults)
{
    TVoskModule m = Module(24, 0);
    EXPECT_EQ(m.BridgeFactor(), 1.0f);
    EXPECT_EQ(m.GaugeFactor(), 2.0f);
    EXPECT_EQ(m.BridgeScale(), 1.0f);
    // Stored values near zero count as not set and give way to the default.
    m.StoredBridgeFactor = 0.000005f;   // below the threshold: default
    m.StoredGaugeFactor = 2.15f;
    m.StoredBridgeScale = 0.00001f;     // a single just above 0.00001 in extended precision
    EXPECT_EQ(m.BridgeFactor(), 1.0f);
    EXPECT_EQ(m.GaugeFactor(), 2.15f);
    // 0.00001 has no exact float, so the expected value comes from the same comparison in long
    // double: the stored value if it reaches the threshold, otherwise 1.
    EXPECT_EQ(m.BridgeScale(), (long double)0.00001f >= 0.00001L ? 0.00001f : 1.0f);
    m.StoredBridgeFactor = 1.5f;
    EXPECT_EQ(m.BridgeFactor(), 1.5f);
    // Mode 255 is the voltage mode, where the bridge factor has no meaning: the getter answers 1
    // although the field still holds 1.5.
    m.BridgeMode = 255;
    EXPECT_EQ(m.BridgeFactor(), 1.0f);

    EXPECT_EQ(m.EffectiveExcitation(), 5.0f);
    // A custom excitation takes the place of the 5 V from the normal setting.
    m.CustomExcitation = 3.0f;
    EXPECT_EQ(m.EffectiveExcitation(), 3.0f);

    // The index picks a resistor entry, and 7 falls back to the first. Type 24 of revision 100
    // departs from this: its shunt is 175 even for index 0, and mode 5 gives a 350 ohm bridge
    // although index 0 would mean 120. Type 31 with the same revision follows the index.
    struct Res {
        const char* revision;
        int type, bridgeMode, index;
        float bridge, shunt;
    } res[] = {
        {"202", 24, 0, 0, 120.0f, 59.88f}, {"202", 24, 0, 1, 350.0f, 175.0f}, {"202", 24, 0, 2, 120.0f, 59.88f},
        {"202", 24, 0, 7, 120.0f, 59.88f}, {"100", 24, 0, 0, 120.0f, 175.0f}, {"100", 24, 3, 1, 350.0f, 175.0f},
        {"100", 24, 5, 0, 350.0f, 175.0f}, {"100", 31, 3, 0, 120.0f, 59.88f}, {"", 24, 4, 1, 350.0f, 175.0f},
    };
    for (const Res& r : res) {
        TVoskModule b = Module(r.type, 0);
        b.Revision = r.revision;
        b.BridgeMode = static_cast<uint8_t>(r.bridgeMode);
        EXPECT_EQ(b.BridgeResistance(static_cast<uint8_t>(r.index)), r.bridge) << r.revision << r.index;
        EXPECT_EQ(b.ShuntResistance(static_cast<uint8_t>(r.index)), r.shunt) << r.revision << r.index;
    }
    TVoskModule s = Module(24, 0);
    // Fields are numbered from 1 and indexes from 0, so BridgeRes2 answers to index 1. Bridge
    // values are returned in ohms as stored, shunt values are divided by 1000 to kohm: 59880
    // becomes 59.88.
    s.BridgeRes2 = 1000.0f;
    s.ShuntRes1 = 59880.0f;
    s.ShuntRes3 = 100000.0f;
    EXPECT_EQ(s.BridgeResistance(1), 1000.0f);
    EXPECT_FLOAT_EQ(s.ShuntResistance(0), 59.88f);
    EXPECT_FLOAT_EQ(s.ShuntResistance(9), 59.88f);   // other indexes read entry 1
    EXPECT_FLOAT_EQ(s.ShuntResistance(2), 100.0f);
}

TEST(ModuleScaling, ExcitationCodes)
{
    struct Case {
        float volts;
        // Two numberings of the same six voltages. The first counts 1, 2.5, 5 and 10 V as 1..4 and
        // puts 0.25 and 0.5 V at 5 and 6, the second simply rises from 0.25 V. Values in between
        // are not plainly rounded down: 9.99 gets the code of 5 V, but 0.49 gets that of 0.5 V.
        int code, codeB;
    } cases[] = {{0.25f, 5, 1}, {0.5f, 6, 2}, {1.0f, 1, 3}, {2.5f, 2, 4}, {5.0f, 3, 5}, {10.0f, 4, 6},
                 {9.99f, 3, 5}, {0.49f, 6, 2}, {-1.0f, 5, 1}};
    for (const Case& c : cases) {
        TVoskModule m;
        m.ExcVoltage = c.volts;
        EXPECT_EQ(m.ExcitationCode(), c.code) << c.volts;
        EXPECT_EQ(m.ExcitationCodeB(), c.codeB) << c.volts;
    }
    TVoskModule m;
    m.CustomExcitation = 3.0f;
    EXPECT_EQ(m.ExcitationCode(), 12);
    EXPECT_EQ(m.ExcitationCodeB(), 12);
    // Voltage mode is tested ahead of the custom excitation, which is still 3 here, so the code
    // changes from 12 to 0.
    m.BridgeMode = 255;
    EXPECT_EQ(m.ExcitationCode(), 0);
    EXPECT_EQ(m.ExcitationCodeB(), 0);

    const float volts[] = {1.0f, 1.0f, 2.5f, 5.0f, 10.0f, 0.25f, 0.5f};
    const float voltsB[] = {1.0f, 0.25f, 0.5f, 1.0f, 2.5f, 5.0f, 10.0f};
    // Runs past the last known code to pin the fallback: 7..11 and 13 set 1 V, while 12 sets -1 in
    // place of a real voltage. Code 0 also switches to bridge mode 255. Fresh records in each pass
    // keep that mode from leaking into the next code.
    for (int code = 0; code <= 13; ++code) {
        TVoskModule a, b;
        a.SetExcitationCode(code);
        b.SetExcitationCodeB(code);
        float want = code <= 6 ? volts[code] : code == 12 ? -1.0f : 1.0f;
        float wantB = code <= 6 ? voltsB[code] : code == 12 ? -1.0f : 1.0f;
        EXPECT_EQ(a.ExcVoltage, want) << code;
        EXPECT_EQ(b.ExcVoltage, wantB) << code;
        EXPECT_EQ(a.BridgeMode, code == 0 ? 255 : 0) << code;
        EXPECT_EQ(b.BridgeMode, code == 0 ? 255 : 0) << code;
        // A code read back gives the same voltage (codes 1..6).
        if (code >= 1 && code <= 6) {
            EXPECT_EQ(a.ExcitationCode(), code);
            EXPECT_EQ(b.ExcitationCodeB(), code);
        }
    }
}

TEST(ModuleScaling, RevisionTests)
{
    // The two tests read the text differently. "1005" counts as revision 100 by its first three
    // characters, yet as new firmware by its number. Type 24 turns new between 201 and 202, type
    // 31 is already new at 150, and text that is no number counts as old.
    struct Case {
        const char* revision;
        int type;
        bool notRev100, newFirmware;
    } cases[] = {{"100", 24, false, false}, {"1005", 24, false, true}, {"10", 24, true, false},
                 {"", 24, true, false},     {"201", 24, true, false},  {"202", 24, true, true},
                 {"150", 31, true, true},   {"x1", 31, true, false},   {"", 31, true, false}};
    for (const Case& c : cases) {
        TVoskModule m = Module(c.type, 0);
        m.Revision = c.revision;
        EXPECT_EQ(m.IsNotRev100(), c.notRev100) << c.revision;
        EXPECT_EQ(m.IsNewFirmware(), c.newFirmware) << c.revision;
    }
}

// Gain and DAC value are tied by gain = 4095 / dac, held to 1..10. DAC 409 would give 10.012 and
// is cut to 10, and 0 gives 10 without a division. Backwards, gain 10 means 409.5 and becomes 409,
// and gain 0 lands on 4095.
TEST(ModuleScaling, FineGainOfTheChargeModule)
{
    struct Dac {
        int dac;
        float gain;
    } dacs[] = {{0, 10.0f}, {409, 10.0f}, {410, 4095.0f / 410}, {1638, 2.5f}, {4095, 1.0f}, {9000, 1.0f}};
    for (const Dac& d : dacs) {
        TVoskModule m;
        m.ChargeDac = d.dac;
        m.GainFromDac();
        EXPECT_FLOAT_EQ(m.ChargeGain, d.gain) << d.dac;
    }
    struct Gain {
        float gain;
        int dac;
    } gains[] = {{10.0f, 409}, {20.0f, 409}, {1.0f, 4095}, {0.5f, 4095}, {0.0f, 4095}, {2.5f, 1638}};
    for (const Gain& g : gains) {
        TVoskModule m;
        m.ChargeGain = g.gain;
        m.DacFromGain();
        EXPECT_EQ(m.ChargeDac, g.dac) << g.gain;
    }
}

// Picks the smallest range that holds the value and returns the fine gain that stretches it to
// full scale, to three decimals: 700 needs the 5000 range, and 5000 / 700 = 7.143. On the smallest
// range the gain stays 1, as for 3. With input mode 1 the list starts at 5000, so 2000 has index 0
// instead of 1.
TEST(ModuleScaling, ChargeRangeIndex)
{
    struct Case {
        float value;
        int inputMode, integration;
        int index;
        float result;
    } cases[] = {
        {2000, 0, 0, 1, 2.5f},   {5000, 0, 0, 1, 1.0f},  {50000, 0, 0, 0, 1.0f}, {3, 0, 0, 4, 1.0f},
        {5, 0, 0, 4, 1.0f},      {700, 0, 0, 1, 7.143f}, {499.6f, 0, 0, 2, 1.0f}, // rounds to 500
        {2000, 1, 0, 0, 2.5f},   {5000, 1, 0, 0, 1.0f},  {3, 1, 0, 3, 1.0f},
        {20, 0, 1, 1, 2.5f},     {0.2f, 0, 2, 1, 2.5f},
        // Above the largest full scale: the largest range, not the smallest.
        {60000, 0, 0, 0, 1.0f},  {6000, 1, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        TVoskModule m = Module(23, 0);
        m.InputMode = static_cast<uint8_t>(c.inputMode);
        m.Integration = static_cast<uint8_t>(c.integration);
        // No row expects 99, so an index that was never written fails the check.
        uint8_t index = 99;
        float r = m.ChargeRangeIndex(c.value, index);
        EXPECT_EQ(index, c.index) << c.value << " mode " << c.inputMode;
        EXPECT_FLOAT_EQ(r, c.result) << c.value << " mode " << c.inputMode;
    }
}

TEST(ModuleScaling, BridgeSensitivityInvertsTheCustomRangeScale)
{
    struct Case {
        int strain;
        float full;
    } cases[] = {{0, 0.5f}, {0, 3.0f}, {0, 12.5f}, {1, 500.0f}, {1, 1500.0f}, {1, 20000.0f}};
    for (const Case& c : cases) {
        TVoskModule m = Module(31, 204);
        m.StrainMode = static_cast<uint8_t>(c.strain);
        m.ExcVoltage = 2.5f;
        m.StoredBridgeFactor = 1.25f;
        m.StoredGaugeFactor = 2.1f;
        m.StoredBridgeScale = 0.8f;
        // Strain mode, excitation and the stored factors have to be set before this call, because
        // the result undoes their effect on the gain. For a full scale of 12.5 the gain must come
        // out as 2.5.
        m.CustomRange = m.BridgeSensitivity(c.full);
        // The tolerance is relative, since full scales run from 0.5 to 20000 and the round trip
        // collects float rounding.
        EXPECT_NEAR(m.ModuleAmpl() * 5.0f, c.full, c.full * 1e-6f) << c.strain << " " << c.full;
    }
}

// The two switches do not multiply: type -5 with both on gives 0.5, not 0.25. The enable argument
// matters for the first switch alone, as the second halves even without it. Type -1 and the
// no-half-range mark keep the factor at 1.
TEST(ModuleScaling, HalfRangeFactor)
{
    struct Case {
        bool ad10, out10, noHalf;
        int type;
        bool enable;
        double factor;
    } cases[] = {
        {false, false, false, 0, true, 1.0}, {true, false, false, 0, true, 0.5},  {true, false, false, 0, false, 1.0},
        {false, true, false, 0, true, 0.5},  {false, true, false, 0, false, 0.5}, {true, true, false, -1, true, 1.0},
        {true, true, true, 0, true, 1.0},    {true, true, false, -5, true, 0.5},
    };
    for (const Case& c : cases) {
        UseAD10VforVYRP = c.ad10;
        UseVYRP10VOut = c.out10;
        TVoskModule m = Module(c.type, 0);
        m.SetNoHalfRange(c.noHalf);
        EXPECT_EQ(m.HalfRangeFactor(c.enable), c.factor);
    }
    // The switches are globals, so they are put back for later tests. The loop uses EXPECT, which
    // goes on after a failure, so this point is still reached.
    UseAD10VforVYRP = false;
    UseVYRP10VOut = false;
}
