// TVoskModule: range scaling, stored bridge values, excitation codes, fine
// gain of the charge module and the half-range factor. Intermediate values
// are kept in extended precision and stored as singles where a field or a
// result is single.
#include <algorithm>

#include "modules/records/DaqModules.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

using ext = long double;

// The threshold of a stored user value, compared in extended precision.
constexpr ext kStoredMin = 0.00001L;

// A division that raises, as the FPU traps a division by zero.
ext Div(ext a, ext b)
{
    // Only an exact zero raises. Without this test the floating-point division would quietly give
    // an infinity or NaN that ends up in a result.
    if (b == 0.0L)
        throw EZeroDivide("Floating point division by zero");
    return a / b;
}

// Anything below 0.00001 counts as not entered, so zero, negative values and NaN all yield the
// fallback.
ext Stored(float value, ext fallback)
{
    return static_cast<ext>(value) >= kStoredMin ? static_cast<ext>(value) : fallback;
}

bool IsBridgeType(int t) { return t == mtVyrpBridgeA || t == mtVyrpBridgeB; }

} // namespace

// ---- range scaling -----------------------------------------------------------

// Column of the current range for types 0..35: clamped to RangeCount - 1,
// which is -1 (the neutral placeholder) for a type without ranges.
static int ClampedColumn(int type, int range)
{
    // With six ranges, Range 204 gives column 5. The callers then overwrite what that column
    // supplied when a custom range is in force.
    return std::min(range, ModuleRangeCount(type) - 1);
}

float TVoskModule::ModuleAmpl() const
{
    float a = 1.0f;
    Guarded("VoskModule.ModuleAmpl", [&] {
        const int t = ModuleType;
        // base value from the range table
        if (t < 0) {
            // Types below zero count their ranges from 1: Range 3 reads column 2, and Range 0
            // means no scaling.
            a = Range == 0 ? 1.0f : ModuleRangeGain(t, Range - 1);
        } else if (t == mtVyrpChargeA) {
            // InputMode shifts the column, so InputMode 1 with Range 0 reads column 1.
            // ChargeRangeIndex subtracts the same shift, and the two must stay in step.
            ext x = Div(ModuleRangeGain(t, Range + InputMode), ChargeGain);
            if (Integration == 2)
                x /= 10000.0L;
            else if (Integration == 1)
                x /= 100.0L;
            a = static_cast<float>(x);
        } else {
            a = ModuleRangeGain(t, ClampedColumn(t, Range));
        }
        // custom charge range
        if (t == mtVyrpChargeB && Range == kCustomRange)
            a = static_cast<float>(std::max<ext>(ChargeRange, 1.0L) / 5.0L);
        // then the type's own correction
        switch (t) {
        case mtVyrnRtdSpec:
        case mtVyrnThermSpec:
            // Half the user's span over 5: limits of -50 and 150 give 200 / 2 / 5 = 20.
            a = static_cast<float>((static_cast<ext>(SpecHigh) - SpecLow) / 2.0L / 5.0L);
            break;
        case mtVyrnCharge:
        case mtVyrpCharge:
        case mtVyrpChargeA:
            a = static_cast<float>(static_cast<ext>(a) * 1000.0L);
            break;
        case mtVyrnBridgeM:
        case mtVyrnBridge:
        case mtVyrpBridge:
            // This uses ExcVoltage itself, not EffectiveExcitation, and an ExcVoltage of zero
            // raises in Div.
            a = static_cast<float>(Div(a, ExcVoltage) * 5.0L);
            break;
        case mtVyrnV:
        case mtVyrpV:
        case mtVyrpVA:
        case mtVyrpVB: {
            ext x = Div(a, ShuntDividerOf(CurrentShunt));
            if (Unipolar != 0)
                x /= 2.0L;
            a = static_cast<float>(x);
            break;
        }
        case mtVyrpBridgeA:
        case mtVyrpBridgeB: {
            ext x = a;
            // The floor of 0.001 keeps an empty custom range from producing a factor of zero.
            if (Range == kCustomRange)
                x = std::max<ext>(CustomRange, 0.001L);
            // Take x = 2, bridge factor 1 and excitation 5. StrainMode 0 gives 2 / 5 * 5 = 2. With
            // scale 1 and gauge factor 2, strain gives 2 * 5 * 4000 / 5 / 1 / 2 = 4000.
            if (BridgeMode == kBridgeVoltage)
                x = x * 5.0L;
            else if (StrainMode == 0)
                x = Div(BridgeFactor() * x, EffectiveExcitation()) * 5.0L;
            else
                x = Div(Div(Div(BridgeFactor() * x * 5.0L * 4000.0L, EffectiveExcitation()),
                            BridgeScale()), GaugeFactor());
            a = static_cast<float>(x);
            break;
        }
        default:
            break;
        }
    });
    return a;
}

float TVoskModule::ModuleOffset() const
{
    float b = 0.0f;
    Guarded("VoskModule.ModuleOffset", [&] {
        const int t = ModuleType;
        // base value from the range table
        if (t < 0)
            b = Range == 0 ? 0.0f : ModuleRangeOffset(t, Range - 1);
        else
            b = ModuleRangeOffset(t, ClampedColumn(t, Range));
        // user-defined and custom charge ranges
        if (t == mtVyrnRtdSpec || t == mtVyrnThermSpec)
            b = static_cast<float>(-(static_cast<ext>(SpecHigh) + SpecLow) / 2.0L);
        else if (t == mtVyrpChargeB && Range == kCustomRange)
            b = static_cast<float>(static_cast<ext>(ChargeRange) * ChargeOffset / 100.0L);
        // custom bridge range
        if (IsBridgeType(t) && Range == kCustomRange) {
            // The same conversion as in ModuleAmpl, floor included, so that the offset comes out
            // in the unit of the factor. A change to one must be made to the other.
            ext a = std::max<ext>(CustomRange, 0.001L);
            if (BridgeMode == kBridgeVoltage)
                a = a * 5.0L;
            else if (StrainMode == 0)
                a = Div(BridgeFactor() * a, EffectiveExcitation()) * 5.0L;
            else
                a = Div(Div(Div(BridgeFactor() * a * 5.0L * 4000.0L, EffectiveExcitation()),
                            BridgeScale()), GaugeFactor());
            // OutputOffset is a percentage of five times the factor: a factor of 2 and an offset
            // of 10 % give 2 * 5 * 10 / 100 = 1.
            b = static_cast<float>(a * 5.0L * OutputOffset / 100.0L);
        }
        // unipolar output (the range is not clamped here)
        if ((t == mtVyrpVA || t == mtVyrpVB) && Unipolar != 0)
            b = static_cast<float>(0.0L - Div(ModuleRangeGain(t, Range), ShuntDividerOf(CurrentShunt)) * 2.5L);
    });
    return b;
}

// ---- stored values -------------------------------------------------------

float TVoskModule::BridgeFactor() const
{
    // In voltage mode a stored factor is ignored, not erased; it applies again once the mode
    // changes.
    if (BridgeMode == kBridgeVoltage)
        return 1.0f;
    return static_cast<float>(Stored(StoredBridgeFactor, 1.0L));
}

float TVoskModule::GaugeFactor() const
{
    return static_cast<float>(Stored(StoredGaugeFactor, 2.0L));
}

float TVoskModule::BridgeScale() const
{
    return static_cast<float>(Stored(StoredBridgeScale, 1.0L));
}

float TVoskModule::BridgeResistance(uint8_t index) const
{
    // Any index other than 1 or 2 selects the first resistance.
    float stored = index == 1 ? BridgeRes2 : index == 2 ? BridgeRes3 : BridgeRes1;
    if (static_cast<ext>(stored) >= kStoredMin)
        return stored;
    if (IsNotRev100() || ModuleType == mtVyrpBridgeB)
        return index == 1 ? 350.0f : 120.0f;
    // For revision 100 the default follows the bridge mode and the index plays no part.
    return (BridgeMode == 3 || BridgeMode == 4 || BridgeMode == 5) ? 350.0f : 120.0f;
}

float TVoskModule::ShuntResistance(uint8_t index) const
{
    float stored = index == 1 ? ShuntRes2 : index == 2 ? ShuntRes3 : ShuntRes1;
    // Stored values are a thousand times the returned ones, while the defaults below are already
    // in the returned unit: a stored 59880 becomes 59.88.
    if (static_cast<ext>(stored) >= kStoredMin)
        return static_cast<float>(static_cast<ext>(stored) / 1000.0L);
    if (IsNotRev100() || ModuleType == mtVyrpBridgeB)
        return index == 1 ? 175.0f : 59.88f;
    return 175.0f;
}

float TVoskModule::EffectiveExcitation() const
{
    // A custom excitation takes precedence, which matters because SetExcitationCode stores -1 in
    // ExcVoltage for code 12.
    return static_cast<ext>(CustomExcitation) > kStoredMin ? CustomExcitation : ExcVoltage;
}

// ---- excitation codes ------------------------------------------------------

uint8_t TVoskModule::ExcitationCode() const
{
    // Voltage mode is tested first, so it reports 0 even when a custom excitation is set.
    // PrepareBridgeCustomRange uses codes below 7 directly as an index into ExcCal.
    if (BridgeMode == kBridgeVoltage)
        return 0;
    if (static_cast<ext>(CustomExcitation) > kStoredMin)
        return 12;
    // The limits sit just under the nominal voltages, so 2.5 passes the 2.49 test and gives code
    // 2. Codes 5 and 6 are the two lowest voltages; the numbering does not follow the voltage.
    const ext u = ExcVoltage;
    if (u < 0.49L) return 5;
    if (u < 0.99L) return 6;
    if (u < 2.49L) return 1;
    if (u < 4.99L) return 2;
    if (u < 9.99L) return 3;
    return 4;
}

void TVoskModule::SetExcitationCode(int32_t code)
{
    // Code 0 switches to voltage mode, but a nonzero code does not switch back; BridgeMode then
    // stays as it was.
    if (code == 0)
        BridgeMode = kBridgeVoltage;
    switch (code) {
    case 0:
    case 1: ExcVoltage = 1.0f; break;
    case 2: ExcVoltage = 2.5f; break;
    case 3: ExcVoltage = 5.0f; break;
    case 4: ExcVoltage = 10.0f; break;
    case 5: ExcVoltage = 0.25f; break;
    case 6: ExcVoltage = 0.5f; break;
    // The -1 is a marker, not a voltage: CalcBridgeCalibration looks for a value below -0.99
    // before it computes CustomExcitation from the DAC value.
    case 12: ExcVoltage = -1.0f; break;
    default: ExcVoltage = 1.0f; break;
    }
}

uint8_t TVoskModule::ExcitationCodeB() const
{
    if (BridgeMode == kBridgeVoltage)
        return 0;
    if (static_cast<ext>(CustomExcitation) > kStoredMin)
        return 12;
    // Here the codes rise with the voltage, in the order of ExcCalB, so they must not be mixed
    // with those of ExcitationCode: 10 V is 6 here and 4 there.
    const ext u = ExcVoltage;
    if (u < 0.49L) return 1;
    if (u < 0.99L) return 2;
    if (u < 2.49L) return 3;
    if (u < 4.99L) return 4;
    if (u < 9.99L) return 5;
    return 6;
}

void TVoskModule::SetExcitationCodeB(int32_t code)
{
    if (code == 0)
        BridgeMode = kBridgeVoltage;
    switch (code) {
    case 0: ExcVoltage = 1.0f; break;
    case 1: ExcVoltage = 0.25f; break;
    case 2: ExcVoltage = 0.5f; break;
    case 3: ExcVoltage = 1.0f; break;
    case 4: ExcVoltage = 2.5f; break;
    case 5: ExcVoltage = 5.0f; break;
    case 6: ExcVoltage = 10.0f; break;
    case 12: ExcVoltage = -1.0f; break;
    default: ExcVoltage = 1.0f; break;
    }
}

// ---- revision tests ----------------------------------------------------------

bool TVoskModule::IsNotRev100() const
{
    // Only the first three characters count, so a longer text starting with 100 still matches. An
    // empty revision counts as not 100.
    return Revision.compare(0, 3, "100") != 0;
}

bool TVoskModule::IsNewFirmware() const
{
    int32_t rev = 0;
    // This test precedes the type test, so a revision that is not a number gives false even for
    // mtVyrpBridgeB.
    if (!TryStrToInt(Revision, rev))
        return false;
    return rev > 201 || ModuleType == mtVyrpBridgeB;
}

// ---- fine gain of the charge module ------------------------------------------

void TVoskModule::GainFromDac()
{
    // The lower limit of 1 prevents a division by zero. A DAC value of 1000 gives 4.095, and 409
    // gives 10.01, which is cut to 10.
    const ext g = 4095.0L / std::max<int32_t>(ChargeDac, 1);
    ChargeGain = static_cast<float>(std::max<ext>(std::min<ext>(g, 10.0L), 1.0L));
}

void TVoskModule::DacFromGain()
{
    // The reverse of GainFromDac, truncated to a whole step: gain 2 gives 2047, and gain 10 gives
    // 409, the lower limit.
    const ext d = 4095.0L / std::max<ext>(ChargeGain, 1.0L);
    ChargeDac = Trunc32(std::min<ext>(std::max<ext>(d, 409.0L), 4095.0L));
}

float TVoskModule::ChargeRangeIndex(float value, uint8_t& index) const
{
    constexpr int kType = 23;
    const int n = ModuleRangeCount(kType);
    ext v = value;
    if (Integration == 1)
        v *= 100.0L;
    else if (Integration == 2)
        v *= 10000.0L;
    // Rounding to whole units lets the value be compared for equality with the full-scale values
    // below.
    v = static_cast<ext>(Round(v));
    const int s = InputMode == 1 ? 1 : 0;
    // Full-scale values held as singles: 50000, 5000, 500, 50, 5.
    auto F = [&](int i) { return static_cast<ext>(static_cast<float>(static_cast<ext>(ModuleRangeGain(kType, i)) * 5.0L * 1000.0L)); };
    // Above the largest range: the largest range without stretch, not the
    // smallest range the plain search would end on.
    if (v > F(s)) {
        index = 0;
        return 1.0f;
    }
    for (int i = s; i <= n - 2; ++i) {
        if (v == F(i)) {
            index = static_cast<uint8_t>(i - s);
            return 1.0f;
        }
        // Between two ranges the larger one is stretched: 2000 lies between 5000 and 500, so the
        // gain is 5000 / 2000 = 2.5, rounded to three decimals.
        if (F(i + 1) < v && v < F(i)) {
            index = static_cast<uint8_t>(i - s);
            return static_cast<float>(static_cast<ext>(Round(F(i) / v * 1000.0L)) / 1000.0L);
        }
        // The loop stops at n - 2, so this test is what finds an exact match with the last range.
        if (v == F(i + 1)) {
            index = static_cast<uint8_t>(i + 1 - s);
            return 1.0f;
        }
    }
    // Below the smallest range there is nothing to stretch to, so the smallest is used with gain
    // 1.
    index = static_cast<uint8_t>(n - 1 - s);
    return 1.0f;
}

float TVoskModule::BridgeSensitivity(float value) const
{
    // Solves the displayed mV/V value for the range value: 10 mV/V at 5 V with factor 1 gives 5 *
    // 10 / 25 = 2. BridgeFactor cannot return zero, so the plain division holds.
    ext s = static_cast<ext>(EffectiveExcitation()) * value / 25.0L / BridgeFactor();
    if (StrainMode != 0)
        s = static_cast<ext>(BridgeScale()) * s * GaugeFactor() / 4000.0L;
    return static_cast<float>(s);
}

double TVoskModule::HalfRangeFactor(bool enable) const
{
    // The order decides: NoHalfRange overrides both settings, and with UseAD10VforVYRP on, enable
    // alone picks the factor and UseVYRP10VOut is not consulted.
    if (NoHalfRange != 0)
        return 1.0;
    if (UseAD10VforVYRP && ModuleType != mtDirect)
        return enable ? 0.5 : 1.0;
    if (UseVYRP10VOut && ModuleType != mtDirect)
        return 0.5;
    return 1.0;
}

void TVoskModule::SetNoHalfRange(bool value)
{
    NoHalfRange = value ? 1 : 0;
}

} // namespace kv
