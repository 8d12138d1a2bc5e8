// TVoskModule: the DAC values sent with the custom range (Range 204) of the
// bridge modules (types 24, 31) and the charge module (type 30), and the
// values in force computed back from them.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "modules/records/DaqModules.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

using ext = long double;

constexpr ext kSmall = 0.00001L;
constexpr int kSupportPoints = 7;
constexpr ext kSupportVolts[kSupportPoints] = {0.0L, 0.25L, 0.5L, 1.0L, 2.5L, 5.0L, 10.0L};

ext Div(ext a, ext b)
{
    if (b == 0.0L)
        throw EZeroDivide("Floating point division by zero");
    return a / b;
}

// DAC values of the excitation support points, from 0 V upwards.
struct TSupport {
    float Dac[kSupportPoints];
};

TSupport Support24(const float (&cal)[7])
{
    return {{cal[0], cal[5], cal[6], cal[1], cal[2], cal[3], cal[4]}};
}

TSupport Support31(const float (&cal)[7])
{
    return {{cal[0], cal[1], cal[2], cal[3], cal[4], cal[5], cal[6]}};
}

// The line through support points k and k + 1; slope and intercept are
// held as singles.
struct TLine {
    float Slope;
    float Intercept;
};

TLine Segment(const TSupport& s, int k)
{
    const ext d1 = s.Dac[k], d2 = s.Dac[k + 1];
    const ext u1 = kSupportVolts[k], u2 = kSupportVolts[k + 1];
    TLine l;
    l.Slope = static_cast<float>(Div(u2 - u1, d2 - d1));
    l.Intercept = static_cast<float>(u2 - static_cast<ext>(l.Slope) * d2);
    return l;
}

// DAC value -> volts. A value below the 0 V point, or at or above the 10 V
// point of a table whose top segment does not rise, is clamped to the end of
// the table instead of being passed through as volts.
float DacToVolts(const TSupport& s, float dac)
{
    const ext x = dac;
    const int last = kSupportPoints - 1;
    if (x >= s.Dac[last]) {
        if (s.Dac[last] <= s.Dac[last - 1])
            return static_cast<float>(kSupportVolts[last]);
        TLine l = Segment(s, last - 1);
        return static_cast<float>(static_cast<ext>(l.Slope) * x + l.Intercept);
    }
    for (int k = 0; k < last; ++k) {
        if (x >= s.Dac[k] && x < s.Dac[k + 1]) {
            TLine l = Segment(s, k);
            return static_cast<float>(static_cast<ext>(l.Slope) * x + l.Intercept);
        }
    }
    // Below the 0 V point: every value from there up to the 10 V point lies
    // in some segment, however the table runs.
    return static_cast<float>(kSupportVolts[0]);
}

// Volts -> DAC value; e is above kSmall.
float VoltsToDac(const TSupport& s, float e)
{
    const ext u = e;
    if (u >= 10.0L)
        return s.Dac[kSupportPoints - 1];
    int k = 0;
    while (k < kSupportPoints - 2 && u >= kSupportVolts[k + 1])
        ++k;
    TLine l = Segment(s, k);
    return static_cast<float>(Div(u - l.Intercept, l.Slope));
}

// A custom range value rounded to three digits after its leading digit in
// steps of 2: below 10 to 0.002, from 10 to 0.02, and so on.
ext RoundRange(ext x)
{
    const int64_t e = std::max<int64_t>(Trunc(std::log10(x)), 0);
    const ext step = 2.0L * std::pow(10.0L, static_cast<ext>(e - 3));
    return static_cast<ext>(Round(x / step)) * step;
}

float ZeroSmall(float v) { return std::fabs(static_cast<ext>(v)) <= 0.01L ? 0.0f : v; }

// The fields a computation writes, put back unless it ran to its end, so a
// failure never leaves a record half-updated.
template <class... T>
class TKeep {
public:
    explicit TKeep(T&... fields) : fields_(fields...), saved_(fields...) {}
    ~TKeep()
    {
        if (!done_)
            fields_ = saved_;
    }
    void Commit() { done_ = true; }

private:
    std::tuple<T&...> fields_;
    std::tuple<T...> saved_;
    bool done_ = false;
};

} // namespace

// ---- type 24 -------------------------------------------------------------------

void TVoskModule::PrepareBridgeCustomRange()
{
    TKeep keep(ExcDac, GainDac, OffsetDac);
    try {
        const TSupport s = Support24(ExcCal);
        if (!(static_cast<ext>(CustomExcitation) > kSmall)) {
            const uint8_t code = ExcitationCode();
            if (code < 7)
                ExcDac = ExcCal[code];
        } else {
            ExcDac = VoltsToDac(s, CustomExcitation);
        }
        if (static_cast<ext>(CustomRange) > kSmall)
            GainDac = static_cast<float>(65536.0L - (65536.0L - GainCal[2]) * static_cast<ext>(CustomRange) / 2.0L);
        else if (Range < 6)
            GainDac = GainCal[Range];
        // Range 204 without a custom value: the module keeps the gain it has.
        if (std::fabs(static_cast<ext>(ZeroOffset)) > kSmall || std::fabs(static_cast<ext>(OutputOffset)) > kSmall)
            OffsetDac = static_cast<float>(0.0L - (static_cast<ext>(ZeroOffset) + OutputOffset) * ZeroCal[6] / 200.0L);
        else
            OffsetDac = 0.0f;
        keep.Commit();
    } catch (...) {
        // Silent: a calibration entry or DAC value of 0 leaves no custom range to
        // compute; the record keeps its previous values and the caller the
        // module's reply.
    }
}

void TVoskModule::CalcBridgeCalibration()
{
    TKeep keep(CustomExcitation, CustomRange, ZeroOffset, OutputOffset);
    try {
        if (ExcVoltage < -0.99f)
            CustomExcitation = DacToVolts(Support24(ExcCal), ExcDac);
        else
            CustomExcitation = 0.0f;
        if (Range == kCustomRange) {
            CustomRange = static_cast<float>(
                RoundRange(Div(2.0L, Div(65536.0L - GainCal[2], 65536.0L - GainDac))));
            ZeroOffset = static_cast<float>(
                0.0L - static_cast<ext>(Round(Div(static_cast<ext>(OffsetDac) * 200.0L, ZeroCal[6]) * 10.0L)) / 10.0L -
                OutputOffset);
        } else {
            CustomRange = 0.0f;
            ZeroOffset = 0.0f;
            OutputOffset = 0.0f;
        }
        ZeroOffset = ZeroSmall(ZeroOffset);
        OutputOffset = ZeroSmall(OutputOffset);
        keep.Commit();
    } catch (...) {
        // Silent: a calibration entry or DAC value of 0 leaves no custom range to
        // compute; the record keeps its previous values and the caller the
        // module's reply.
    }
}

// ---- type 31 -------------------------------------------------------------------

namespace {

ext SubRangeRef(const float (&gainCalB)[10], int subRange)
{
    switch (subRange) {
    case 0: return Div(1000.0L, Div(65536.0L, gainCalB[6]));
    case 1: return Div(100.0L, Div(65536.0L, gainCalB[3]));
    case 2: return Div(10.0L, Div(65536.0L, gainCalB[0]));
    default: return 0.0L;
    }
}

} // namespace

void TVoskModule::PrepareBridgeCustomRangeB()
{
    TKeep keep(ExcDacB, SubRangeB, GainDacB, ZeroOffsetDacB, OutputOffsetDacB);
    try {
        const TSupport s = Support31(ExcCalB);
        if (!(static_cast<ext>(CustomExcitation) > kSmall)) {
            const uint8_t code = ExcitationCodeB();
            if (code < 7)
                ExcDacB = ExcCalB[code];
        } else {
            ExcDacB = VoltsToDac(s, CustomExcitation);
        }
        if (static_cast<ext>(CustomRange) > kSmall) {
            const ext t = 200.0L / static_cast<ext>(CustomRange);
            SubRangeB = t < 100.0L ? 2 : t < 1000.0L ? 1 : 0;
            GainDacB = static_cast<float>(65536.0L * SubRangeRef(GainCalB, SubRangeB) / t);
        } else if (Range < 10) {
            GainDacB = GainCalB[Range];
            SubRangeB = Range < 3 ? 2 : Range < 6 ? 1 : 0;
        }
        // Range 204 without a custom value: gain and sub-range stay as sent.
        ZeroOffsetDacB = std::fabs(static_cast<ext>(ZeroOffset)) > kSmall
                             ? static_cast<float>(static_cast<ext>(ZeroOffset) * ZeroCalB[10] / 200.0L)
                             : 0.0f;
        OutputOffsetDacB = std::fabs(static_cast<ext>(OutputOffset)) > kSmall
                               ? static_cast<float>(static_cast<ext>(OutputOffset) * ZeroCalB[10] / 200.0L)
                               : 0.0f;
        keep.Commit();
    } catch (...) {
        // Silent: a calibration entry or DAC value of 0 leaves no custom range to
        // compute; the record keeps its previous values and the caller the
        // module's reply.
    }
}

void TVoskModule::CalcBridgeCalibrationB()
{
    TKeep keep(CustomExcitation, CustomRange, OutputOffset, ZeroOffset);
    try {
        if (ExcVoltage < -0.99f)
            CustomExcitation = DacToVolts(Support31(ExcCalB), ExcDacB);
        else
            CustomExcitation = 0.0f;
        if (Range == kCustomRange) {
            const ext t = Div(65536.0L * SubRangeRef(GainCalB, SubRangeB), GainDacB);
            CustomRange = static_cast<float>(RoundRange(Div(200.0L, t)));
            OutputOffset = static_cast<float>(
                static_cast<ext>(Round(Div(static_cast<ext>(OutputOffsetDacB) * 200.0L, ZeroCalB[10]) * 10.0L)) / 10.0L);
            ZeroOffset = static_cast<float>(
                static_cast<ext>(Round(Div(static_cast<ext>(ZeroOffsetDacB) * 200.0L, ZeroCalB[10]) * 10.0L)) / 10.0L);
        } else {
            CustomRange = 0.0f;
            OutputOffset = 0.0f;
            ZeroOffset = 0.0f;
        }
        ZeroOffset = ZeroSmall(ZeroOffset);
        OutputOffset = ZeroSmall(OutputOffset);
        keep.Commit();
    } catch (...) {
        // Silent: a calibration entry or DAC value of 0 leaves no custom range to
        // compute; the record keeps its previous values and the caller the
        // module's reply.
    }
}

// ---- type 30 -------------------------------------------------------------------

namespace {

// The offset DAC line of a charge sub-range as a + b x span (span in pC).
struct TOffsetLine {
    ext A;
    ext B;
    ext At(ext span) const { return A + B * span; }
};

TOffsetLine ChargeLine(const float (&zc)[8], int subRange, ext span)
{
    auto through = [](ext z1, ext z2, ext width, ext x1) {
        // (z2 - z1) / width x (span - x1) + z1
        const ext b = (z2 - z1) / width;
        return TOffsetLine{z1 - b * x1, b};
    };
    switch (subRange) {
    case 0:
        if (span < 500.0L)
            return through(zc[6], zc[5], 400.0L, 100.0L);
        return through(zc[5], zc[4], 1500.0L, 500.0L);
    case 1:
        return through(zc[3], zc[2], 30000.0L, 10000.0L);
    default:
        return through(zc[1], zc[0], 800000.0L, 200000.0L);
    }
}

ext ChargeGainRef(const float (&gc)[7], int subRange)
{
    switch (subRange) {
    case 0: return 500.0L * gc[5];
    case 1: return 10000.0L * gc[3];
    default: return 200000.0L * gc[1];
    }
}

ext TotalSpan(ext offsetPercent, ext range)
{
    return (std::fabs(offsetPercent) / 100.0L + 1.0L) * range;
}

} // namespace

void TVoskModule::PrepareChargeCustomRange()
{
    TKeep keep(ChargeSubRange, ChargeGainDac, ChargeOffsetDac);
    try {
        ChargeSubRange = 0;
        ChargeGainDac = 0.0f;
        ChargeOffsetDac = 0.0f;
        // The sub-range follows the whole pC span; the offset line is taken at
        // the span itself, not at the span rounded to whole pC, so that Calc
        // can find the offset again.
        const ext span = TotalSpan(ChargeOffset, ChargeRange);
        const ext wholeSpan = static_cast<ext>(Round(span));
        int sub;
        if (wholeSpan <= 2000.0L)
            sub = 0;
        else if (wholeSpan <= 40000.0L)
            sub = 1;
        else if (wholeSpan <= 2000000.0L)
            sub = 2;
        else {
            keep.Commit();   // too wide a span: no custom range
            return;
        }
        ChargeGainDac = static_cast<float>(Round(Div(ChargeGainRef(ChargeGainCal, sub), ChargeRange)));
        const ext line = ChargeLine(ChargeZeroCal, sub, span).At(span);
        ChargeOffsetDac = static_cast<float>(
            Round(line + static_cast<ext>(ChargeOffset) * ChargeZeroCal[7] / 200.0L));
        ChargeSubRange = static_cast<uint8_t>(sub);
        keep.Commit();
    } catch (...) {
        // Silent: a calibration entry or DAC value of 0 leaves no custom range to
        // compute; the record keeps its previous values and the caller the
        // module's reply.
    }
}

// The offset DAC value that Prepare sent is line(span) + offset x steps / 200,
// where the span is the range grown by |offset|. The offset is solved for on
// each piece of that relation (sign of the offset, segment of the line), so
// that Prepare -> Calc gives back the entered offset rather than one read
// off the line at the bare range.
void TVoskModule::CalcChargeCustomRange()
{
    try {
        const int sub = ChargeSubRange;
        if (sub <= 2) {
            const ext range = static_cast<ext>(Round(Div(ChargeGainRef(ChargeGainCal, sub), ChargeGainDac)));
            const ext dac = ChargeOffsetDac;
            const ext c = static_cast<ext>(ChargeZeroCal[7]) / 200.0L;
            // Fallback, used when no piece holds a solution: the line at the
            // span without offset.
            ext offset = Div(dac - ChargeLine(ChargeZeroCal, sub, range).At(range), c);
            ext best = -1.0L;
            for (int sign : {1, -1}) {
                for (ext probe : {100.0L, 1000.0L}) {   // the two segments of sub-range 0
                    if (sub != 0 && probe != 100.0L)
                        continue;
                    const TOffsetLine l = ChargeLine(ChargeZeroCal, sub, probe);
                    // dac = A + B x range x (1 + sign x o / 100) + c x o
                    const ext k = l.B * range * sign / 100.0L + c;
                    if (k == 0.0L)
                        continue;
                    const ext o = (dac - l.A - l.B * range) / k;
                    if (sign * o < 0.0L)
                        continue;
                    const ext span = range * (1.0L + std::fabs(o) / 100.0L);
                    if (sub == 0 && ((probe < 500.0L) != (span < 500.0L)))
                        continue;
                    if (best < 0.0L || std::fabs(o) < best) {
                        best = std::fabs(o);
                        offset = o;
                    }
                }
            }
            ChargeOffset = static_cast<float>(offset);
            ChargeRange = static_cast<float>(range);
        }
        if (Round(ChargeRange) >= 1000)
            ChargeRange = static_cast<float>(RoundRange(ChargeRange));
        ChargeOffset = ZeroSmall(ChargeOffset);
    } catch (...) {
        // Silent: no charge range can be computed back: none is in force.
        ChargeOffset = 0.0f;
        ChargeRange = 0.0f;
    }
}

} // namespace kv
