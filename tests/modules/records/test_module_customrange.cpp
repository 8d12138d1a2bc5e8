// Custom-range DAC values of the bridge and charge modules and the values
// computed back from them.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/records/DaqModules.h"

using namespace kv;

namespace {

// Type 24 excitation calibration by code: 0 V, 1, 2.5, 5, 10, 0.25, 0.5 V.
void Calibrate24(TVoskModule& m)
{
    // The array index is the excitation code, not the voltage order: 0.25 and 0.5 V sit at the
    // end. A search by voltage has to visit the entries as 0, 5, 6, 1, 2, 3, 4 to see rising DAC
    // values.
    const float exc[7] = {100, 4000, 10000, 20000, 40000, 1000, 2000};
    // GainCal[2] = 30000 is the reference for custom ranges. It stands for range 2, and the
    // distance 65536 - 30000 = 35536 scales with the range.
    const float gain[6] = {5000, 15000, 30000, 45000, 55000, 60000};
    std::copy(exc, exc + 7, m.ExcCal);
    std::copy(gain, gain + 6, m.GainCal);
    // The offset scale: 16000 DAC steps per 200 units, so 80 steps for one unit of offset.
    m.ZeroCal[6] = 16000;
}

// Type 31 calibration in volt order 0, 0.25, 0.5, 1, 2.5, 5, 10 V.
void Calibrate31(TVoskModule& m)
{
    // Here the index already follows the voltage, so 5 V is entry 5 with 20500, where type 24 has
    // it in entry 3.
    const float exc[7] = {50, 1100, 2150, 4200, 10300, 20500, 41000};
    std::copy(exc, exc + 7, m.ExcCalB);
    // An even ramp of 2500 gives each entry its own value, so the expected DAC value shows which
    // one was used: entry 3 is 27500, entry 6 is 35000.
    for (int i = 0; i < 10; ++i)
        m.GainCalB[i] = 20000.0f + 2500.0f * i;
    m.ZeroCalB[10] = 16000;
}

void Calibrate30(TVoskModule& m)
{
    // The three used entries belong to the sub-ranges: index 5 to sub-range 0, 3 to 1 and 1 to 2.
    // The zeros between them would give a useless DAC value if a wrong index were taken.
    const float gain[7] = {0, 41000, 0, 39000, 0, 40000, 0};
    // The first seven entries are the zero points at falling spans of 1000000, 200000, 40000,
    // 10000, 2000, 500 and 100 pC. The last one scales the offset: 20000 steps per 200 %, or 100
    // steps for one percent.
    const float zero[8] = {30000, 31000, 32000, 33500, 34000, 35000, 36500, 20000};
    std::copy(gain, gain + 7, m.ChargeGainCal);
    std::copy(zero, zero + 8, m.ChargeZeroCal);
}

// A record of the given type with an address; what is not set here keeps its create value, such as
// 5 V excitation. Calibration is left at zero and must be filled in by the caller.
TVoskModule Module(int type)
{
    TVoskModule m;
    m.ModuleType = static_cast<int16_t>(type);
    m.Address = 1;
    return m;
}

// What the command set does after the module accepted the values.
void Accept(TVoskModule& m)
{
    // The Calc methods take values back from the DAC fields in this state: the custom range index,
    // and for bridges an excitation of -1, which marks a custom voltage. The charge module has no
    // excitation to mark.
    m.Range = kCustomRange;
    if (m.ModuleType != 30)
        m.ExcVoltage = -1.0f;
}

} // namespace

TEST(CustomRange, BridgePrepare24)
{
    struct Case {
        const char* what;
        // A value of 0 in customExcitation or customRange means not set; the standard voltage or
        // the range index then decides. A value other than 0 wins over them, as in the second
        // case, where range index 0 is ignored.
        float excVoltage, customExcitation, customRange, zeroOffset, outputOffset;
        int range;
        // The custom gain is 65536 - 35536 * range / 2, so range 4 gives -5536: the result is not
        // limited at 0. Excitation is interpolated between neighbouring points, 7 V as 20000 +
        // 20000 * 2 / 5 = 28000, and 12 V stays at the 10 V point. Both offsets share one DAC with
        // reversed sign: -(1.5 + 2.5) * 80 = -320.
        float excDac, gainDac, offsetDac;
    } cases[] = {
        {"standard excitation and range", 2.5f, 0, 0, 0, 0, 3, 10000, 45000, 0},
        {"range 2 as custom value", 5.0f, 0, 2.0f, 0, 0, 0, 20000, 30000, 0},
        {"custom range 4", 5.0f, 0, 4.0f, 0, 0, 0, 20000, 65536 - 35536 * 2, 0},
        {"custom excitation 0.25", 5.0f, 0.25f, 1.0f, 0, 0, 0, 1000, 65536 - 35536 * 0.5f, 0},
        {"custom excitation 0.1", 5.0f, 0.1f, 1.0f, 0, 0, 0, 100 + 900 * 0.4f, 65536 - 35536 * 0.5f, 0},
        {"custom excitation 7", 5.0f, 7.0f, 1.0f, 0, 0, 0, 28000, 65536 - 35536 * 0.5f, 0},
        {"custom excitation 10", 5.0f, 10.0f, 1.0f, 0, 0, 0, 40000, 65536 - 35536 * 0.5f, 0},
        {"custom excitation 12", 5.0f, 12.0f, 1.0f, 0, 0, 0, 40000, 65536 - 35536 * 0.5f, 0},
        {"offsets", 1.0f, 0, 1.0f, 1.5f, 2.5f, 0, 4000, 65536 - 35536 * 0.5f, -320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVoskModule m = Module(24);
        Calibrate24(m);
        m.ExcVoltage = c.excVoltage;
        m.CustomExcitation = c.customExcitation;
        m.CustomRange = c.customRange;
        m.ZeroOffset = c.zeroOffset;
        m.OutputOffset = c.outputOffset;
        m.Range = static_cast<uint8_t>(c.range);
        m.PrepareBridgeCustomRange();
        // Interpolated values such as 100 + 900 * 0.4 = 460 carry float rounding, hence a
        // tolerance here and not for the other two.
        EXPECT_NEAR(m.ExcDac, c.excDac, 0.02f);
        EXPECT_FLOAT_EQ(m.GainDac, c.gainDac);
        EXPECT_FLOAT_EQ(m.OffsetDac, c.offsetDac);
    }
    // Range 204 without a custom value keeps the gain already sent.
    TVoskModule k = Module(24);
    Calibrate24(k);
    k.Range = kCustomRange;
    k.GainDac = 12345;
    k.PrepareBridgeCustomRange();
    EXPECT_EQ(k.GainDac, 12345);
}

TEST(CustomRange, BridgeCalc24)
{
    TVoskModule m = Module(24);
    Calibrate24(m);
    m.Range = kCustomRange;
    m.ExcVoltage = -1.0f;
    m.GainDac = 30000;   // GainCal[2]: custom range 2
    // Between the 0 V point (100) and the 0.25 V point (1000), 400 of 900 steps up: about 0.111 V.
    m.ExcDac = 500;
    m.OffsetDac = 0;
    // Type 24 has one offset DAC for both offsets, so Calc finds the zero offset by subtracting
    // the output offset already in the record: 0 - 0.005 = -0.005. Values this small are then set
    // to 0 in both fields.
    m.OutputOffset = 0.005f;
    m.CalcBridgeCalibration();
    EXPECT_FLOAT_EQ(m.CustomRange, 2.0f);
    EXPECT_NEAR(m.CustomExcitation, 0.25f * 400 / 900, 1e-6f);
    EXPECT_EQ(m.ZeroOffset, 0.0f);    // -0.005 and 0.005 become 0
    EXPECT_EQ(m.OutputOffset, 0.0f);

    // Rounding: 12.345 -> 12.34, 0.0051 -> 0.006.
    m.GainCal[2] = 65536 - 2000;
    // With a reference distance of 2000 for range 2, a distance of 12345 means 12.345. The results
    // fit a step of 0.02 at this size and 0.002 near zero: 12.345 is closer to 12.34 than to
    // 12.36, and 0.0051 closer to 0.006 than to 0.004.
    m.GainDac = 65536 - 12345;
    m.CalcBridgeCalibration();
    EXPECT_FLOAT_EQ(m.CustomRange, 12.34f);
    m.GainDac = 65536 - 5.1f;
    m.CalcBridgeCalibration();
    EXPECT_FLOAT_EQ(m.CustomRange, 0.006f);

    // Outside the custom range everything is cleared.
    m.Range = 2;
    m.ExcVoltage = 5.0f;
    m.OutputOffset = 3;
    m.CalcBridgeCalibration();
    EXPECT_EQ(m.CustomRange, 0.0f);
    EXPECT_EQ(m.OutputOffset, 0.0f);
    EXPECT_EQ(m.CustomExcitation, 0.0f);
}

TEST(CustomRange, DacToVoltsNeverPassesTheDacValueThrough)
{
    struct Case {
        const char* what;
        // The other points stay as calibrated, with 5 V at 20000. With 15000 for 10 V the table
        // bends back, and a plain search for the enclosing segment becomes ambiguous.
        float exc4;   // the 10 V point
        float dac;
        // The bent cases show the order of the checks. 17000 lies between the 2.5 and 5 V points,
        // yet gives 10 V because it has reached the 10 V point. 12000 has not, so it is
        // interpolated: 2.5 + 2.5 * 2000 / 10000 = 3.
        float volts;
    } cases[] = {
        {"first segment", 40000, 550, 0.125f},
        {"on a support point", 40000, 10000, 2.5f},
        {"above the 10 V point: the 5..10 V line", 40000, 44000, 11.0f},
        {"below the 0 V point", 40000, 50, 0.0f},
        {"zero DAC", 40000, 0, 0.0f},
        {"top segment falling", 15000, 30000, 10.0f},
        {"at or above the bent 10 V point", 15000, 17000, 10.0f},
        {"inside a rising segment of a bent table", 15000, 12000, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVoskModule m = Module(24);
        Calibrate24(m);
        // Has to follow Calibrate24, which fills this entry with 40000.
        m.ExcCal[4] = c.exc4;
        m.Range = kCustomRange;
        m.ExcVoltage = -1.0f;
        m.GainDac = 30000;
        m.ExcDac = c.dac;
        m.CalcBridgeCalibration();
        EXPECT_NEAR(m.CustomExcitation, c.volts, 1e-5f);
    }
}

TEST(CustomRange, BridgePrepare31SubRanges)
{
    struct Case {
        float customRange;
        int range;
        // A custom range of 0.1 belongs to sub-range 0, 1 to sub-range 1 and 5 to sub-range 2;
        // without one, the range index decides, as in the last three cases.
        int subRange;
        // The custom expressions reduce to reference * factor: 27500 * 100 / 200 = 13750, 35000 *
        // 1000 / 2000 = 17500 and 20000 * 10 / 40 = 5000. A standard range takes its table entry
        // unchanged, so index 4 gives 30000.
        float gainDac;
    } cases[] = {
        {1.0f, 0, 1, 65536.0f * (100.0f / (65536.0f / 27500.0f)) / 200.0f},
        {0.1f, 0, 0, 65536.0f * (1000.0f / (65536.0f / 35000.0f)) / 2000.0f},
        {5.0f, 0, 2, 65536.0f * (10.0f / (65536.0f / 20000.0f)) / 40.0f},
        {0, 1, 2, 22500.0f},
        {0, 4, 1, 30000.0f},
        {0, 7, 0, 37500.0f},
    };
    for (const Case& c : cases) {
        TVoskModule m = Module(31);
        Calibrate31(m);
        m.CustomRange = c.customRange;
        m.Range = static_cast<uint8_t>(c.range);
        m.ZeroOffset = 0.5f;
        m.OutputOffset = -1.0f;
        m.PrepareBridgeCustomRangeB();
        EXPECT_EQ(m.SubRangeB, c.subRange) << c.customRange << " " << c.range;
        EXPECT_FLOAT_EQ(m.GainDacB, c.gainDac) << c.customRange << " " << c.range;
        // Unlike type 24, this type has a DAC for each offset and no reversed sign: 0.5 * 80 = 40
        // and -1 * 80 = -80.
        EXPECT_FLOAT_EQ(m.ZeroOffsetDacB, 40.0f);
        EXPECT_FLOAT_EQ(m.OutputOffsetDacB, -80.0f);
        EXPECT_FLOAT_EQ(m.ExcDacB, 20500.0f);   // 5 V, code 5
    }
}

TEST(CustomRange, BridgeRoundTripOverAGrid)
{
    // The ranges are multiples of the rounding step at their size, such as 3.142 and 12.34, so
    // Calc can return them unchanged. A value like 12.345 would be rounded and fail.
    const float ranges[] = {0.002f, 0.05f, 0.5f, 1.0f, 2.0f, 3.142f, 7.5f, 12.34f, 19.98f};
    const float zeros[] = {0.0f, 1.2f, -3.5f};
    const float outputs[] = {0.0f, 2.5f, -0.7f};
    const float excitations[] = {0.0f, 0.3f, 3.3f, 7.0f};
    for (int type : {24, 31}) {
        for (float r : ranges) {
            for (float z : zeros) {
                for (float o : outputs) {
                    for (float e : excitations) {
                        SCOPED_TRACE(::testing::Message() << "type " << type << " range " << r << " zero " << z
                                                          << " output " << o << " excitation " << e);
                        TVoskModule m = Module(type);
                        Calibrate24(m);
                        Calibrate31(m);
                        m.Range = 3;
                        m.ExcVoltage = 5.0f;
                        m.CustomRange = r;
                        m.ZeroOffset = z;
                        m.OutputOffset = o;
                        m.CustomExcitation = e;
                        // Taken before Accept, which replaces the standard voltage by -1 and would
                        // leave nothing to compare with.
                        const float excitation = m.EffectiveExcitation();
                        if (type == 24)
                            m.PrepareBridgeCustomRange();
                        else
                            m.PrepareBridgeCustomRangeB();
                        Accept(m);
                        // The inputs are overwritten so that a match afterwards can come only from
                        // the DAC values.
                        m.CustomRange = m.ZeroOffset = m.CustomExcitation = -99.0f;
                        // For type 24 the output offset is kept, because the shared DAC holds just
                        // the sum and Calc needs one part to find the other.
                        if (type == 31)
                            m.OutputOffset = -99.0f;
                        if (type == 24)
                            m.CalcBridgeCalibration();
                        else
                            m.CalcBridgeCalibrationB();
                        EXPECT_FLOAT_EQ(m.CustomRange, r);
                        EXPECT_NEAR(m.ZeroOffset, z, 1e-5f);
                        EXPECT_NEAR(m.OutputOffset, o, 1e-5f);
                        // Compares the voltage in effect, not CustomExcitation. With e at 0 the
                        // standard 5 V was prepared, and after Accept that voltage can no longer
                        // come from ExcVoltage.
                        EXPECT_NEAR(m.EffectiveExcitation(), excitation, 1e-4f);
                    }
                }
            }
        }
    }
}

TEST(CustomRange, ChargePrepare)
{
    struct Case {
        // The offset is a percentage of the range. Both together form the span (|offset| / 100 +
        // 1) * range, so 1000 with 50 has a span of 1500.
        float range, offset;
        int subRange;
        // The gain depends on the range alone: 40000 * 500 / range in sub-range 0, so 1000 gives
        // 20000 although the span is 1500. Sub-range 1 uses 39000 * 10000 and sub-range 2 uses
        // 41000 * 200000. The offset DAC is the zero line at the span plus 100 steps per percent.
        float gainDac, offsetDac;
    } cases[] = {
        // Span 1500: sub-range 0, the line between the 500 and 2000 pC points.
        {1000, 50, 0, 20000, std::nearbyint((34000.0f - 35000.0f) / 1500 * 1000 + 35000 + 50 * 20000 / 200.0f)},
        // Span 300: the line between the 100 and 500 pC points.
        {300, 0, 0, std::nearbyint(2e7f / 300), std::nearbyint((35000.0f - 36500.0f) / 400 * 200 + 36500)},
        {2000, 0, 0, 10000, 34000},
        // The line is taken at the span 100.5 itself, not at 100.
        {100, 0.5f, 0, 200000, std::nearbyint(36500 - 1500.0f / 400 * 0.5f + 50)},
        {2001, 0, 1, std::nearbyint(3.9e8f / 2001), std::nearbyint((32000.0f - 33500.0f) / 30000 * (2001 - 10000) + 33500)},
        {30000, 20, 1, 13000, std::nearbyint((32000.0f - 33500.0f) / 30000 * 26000 + 33500 + 20 * 100.0f)},
        {100000, -12, 2, 82000, 31110 - 1200},
        {2000000, 0, 2, 4100, 29000 - 1000 * 0.25f},
        {2000000, 1, 0, 0, 0},   // span above 2000000: nothing to send
    };
    for (const Case& c : cases) {
        TVoskModule m = Module(30);
        Calibrate30(m);
        m.ChargeRange = c.range;
        m.ChargeOffset = c.offset;
        // A sub-range that none of the cases expects, so a value left unset shows. It also proves
        // that a span above the limit writes 0.
        m.ChargeSubRange = 9;
        m.PrepareChargeCustomRange();
        EXPECT_EQ(m.ChargeSubRange, c.subRange) << c.range << " " << c.offset;
        EXPECT_FLOAT_EQ(m.ChargeGainDac, c.gainDac) << c.range << " " << c.offset;
        EXPECT_FLOAT_EQ(m.ChargeOffsetDac, c.offsetDac) << c.range << " " << c.offset;
    }
}

TEST(CustomRange, ChargeCalcRounding)
{
    struct Case {
        int subRange;
        float gainCal, gainDac;
        float range;
    } cases[] = {{2, 12345, 200000, 12340}, {0, 999, 500, 999}, {1, 1000, 10000, 1000}, {1, 12351, 10000, 12360}};
    for (const Case& c : cases) {
        TVoskModule m = Module(30);
        Calibrate30(m);
        // The gain entry that belongs to the sub-range, the same pairing Prepare uses.
        const int index = c.subRange == 0 ? 5 : c.subRange == 1 ? 3 : 1;
        m.ChargeGainCal[index] = c.gainCal;
        m.ChargeSubRange = static_cast<uint8_t>(c.subRange);
        m.ChargeGainDac = c.gainDac;
        m.ChargeOffsetDac = 0;
        m.CalcChargeCustomRange();
        // Sub-range 2 computes 12345 * 200000 / 200000 = 12345, rounded to 12340, and 12351 goes
        // up to 12360; both fit a step of 20. The smaller 999 needs a finer step and stays as it
        // is.
        EXPECT_EQ(m.ChargeRange, c.range) << c.gainCal;
    }
    // A division by zero clears both values; an unknown sub-range changes none.
    TVoskModule z = Module(30);
    z.ChargeRange = 500;
    z.ChargeOffset = 3;
    // The gain DAC is the divisor when the range is computed back, so 0 leaves no usable result.
    z.ChargeGainDac = 0;
    z.CalcChargeCustomRange();
    EXPECT_EQ(z.ChargeRange, 0.0f);
    EXPECT_EQ(z.ChargeOffset, 0.0f);
    TVoskModule u = Module(30);
    Calibrate30(u);
    u.ChargeSubRange = 3;
    u.ChargeRange = 700;
    u.ChargeOffset = 4;
    u.CalcChargeCustomRange();
    EXPECT_EQ(u.ChargeRange, 700.0f);
    EXPECT_EQ(u.ChargeOffset, 4.0f);
}

// Prepare takes the offset line at the total span (range plus offset), so
// Calc must solve for the offset at that span too.
TEST(CustomRange, ChargeRoundTripWithOffsets)
{
    // The values reach into the three sub-ranges, and some pairs cross a limit through the offset:
    // 1500 with 50 has a span of 2250 and moves from sub-range 0 to 1.
    const float ranges[] = {100, 137, 480, 500, 1000, 1500, 5000, 12340, 39000, 100000, 1000000};
    const float offsets[] = {0, 0.5f, 5, -5, 12.5f, -20, 50, -80, 100};
    for (float r : ranges) {
        for (float o : offsets) {
            SCOPED_TRACE(::testing::Message() << "range " << r << " offset " << o);
            TVoskModule m = Module(30);
            Calibrate30(m);
            m.ChargeRange = r;
            m.ChargeOffset = o;
            m.PrepareChargeCustomRange();
            // Prepare sends nothing for a span above 2000000, so there would be nothing to compute
            // back. The largest pair, 1000000 with offset 100, reaches exactly 2000000 and is
            // still tested.
            if (std::nearbyint((std::fabs(o) / 100 + 1) * r) > 2000000)
                continue;
            Accept(m);
            // Both inputs are replaced by a value that is in neither list, so the results must
            // come from the DAC fields and the sub-range.
            m.ChargeRange = m.ChargeOffset = -1;
            m.CalcChargeCustomRange();
            EXPECT_EQ(m.ChargeRange, r);
            // The offset DAC is a whole number: 0.5 step of 20000 per 200 %.
            EXPECT_NEAR(m.ChargeOffset, o, 0.006f);
        }
    }
}

// Both directions must finish their computation before they store a result. Otherwise a record
// could end up with a new excitation beside an old range.
TEST(CustomRange, AFailedComputationChangesNothing)
{
    // Type 24 in the custom range with a custom excitation, but no zero
    // reference: the excitation and range would be computed before the zero
    // offset fails.
    TVoskModule m;
    m.ModuleType = 24;
    Calibrate24(m);
    // This entry is the divisor for the zero offset, so the failure comes after the other values
    // were found.
    m.ZeroCal[6] = 0.0f;
    m.Range = kCustomRange;
    m.ExcVoltage = -1.0f;
    m.ExcDac = 9000.0f;
    m.GainDac = 30000.0f;
    m.OffsetDac = 100.0f;
    // These differ from what the DAC values would give: 9000 means 2.25 V and a gain of 30000
    // means range 2. An early store would therefore be visible.
    m.CustomExcitation = 1.5f;
    m.CustomRange = 3.0f;
    m.ZeroOffset = 0.7f;
    m.OutputOffset = 0.4f;
    m.CalcBridgeCalibration();
    EXPECT_EQ(m.CustomExcitation, 1.5f);
    EXPECT_EQ(m.CustomRange, 3.0f);
    EXPECT_EQ(m.ZeroOffset, 0.7f);
    EXPECT_EQ(m.OutputOffset, 0.4f);

    // Type 31 whose gain table lacks the sub-range's reference: the
    // excitation DAC and sub-range would be set before the gain fails.
    TVoskModule b;
    b.ModuleType = 31;
    Calibrate31(b);
    b.GainCalB[6] = 0.0f;
    b.CustomExcitation = 2.0f;
    b.CustomRange = 0.1f;   // sub-range 0, referenced to GainCalB[6]
    // Recognisable old values. The 2 V excitation alone could be computed, to about 8267, so the 1
    // still being there proves that it was not stored.
    b.ExcDacB = 1.0f;
    b.SubRangeB = 2;
    b.GainDacB = 3.0f;
    b.PrepareBridgeCustomRangeB();
    EXPECT_EQ(b.ExcDacB, 1.0f);
    EXPECT_EQ(b.SubRangeB, 2);
    EXPECT_EQ(b.GainDacB, 3.0f);
}
