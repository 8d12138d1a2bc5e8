// TVoskModule: descriptions of a module and the range and filter lists.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "modules/records/DaqModules.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

using ext = long double;

std::string M(const char* key) { return MsgStrings().GetMsg(key); }

// General number format: at most p significant digits, exponent with at
// least d digits, the locale's decimal separator.
std::string Gen(ext x, int p, int d) { return FloatToStrF(x, TFloatFormat::ffGeneral, p, d); }

// One digit more than the integer digits of x, at most cap.
int Prec(ext x, int cap)
{
    // Raising the magnitude to at least 1 keeps the logarithm defined for zero and negative
    // values. For 250 the result is 2 + 2 = 4 digits; for 12345 it would be 6, so a cap of 5
    // applies.
    ext m = std::max<ext>(std::fabs(x), 1.0L);
    return std::min(static_cast<int>(Trunc(std::log10(m))) + 2, cap);
}

ext Div(ext a, ext b)
{
    // Raising here ends the description at this point; the Guarded callers below decide what is
    // kept, so no infinity is ever formatted as a range.
    if (b == 0.0L)
        throw EZeroDivide("Floating point division by zero");
    return a / b;
}

std::string Dec(int a) { return std::to_string(a); }

// A range or filter the type table does not have, with the module's index.
std::string UnknownIndex(int index) { return M("Unknown") + " (" + Dec(index) + ")"; }

std::string Hex(int a)
{
    static const char* digits = "0123456789abcdef";
    // Zero needs its own answer because the loop below would return an empty text for it.
    if (a <= 0)
        return "0";
    std::string s;
    // Digits come out lowest first and are inserted at the front: 31 yields f, then 1, giving 1f.
    for (unsigned v = static_cast<unsigned>(a); v; v >>= 4)
        s.insert(s.begin(), digits[v & 15]);
    return s;
}

// A piece of a description: a one-line description puts "; " before it, a
// memo starts a line with it; a joined piece continues the previous one.
struct TPiece {
    std::string Text;
    // A joined piece must bring its own leading space, as the resistance in BridgePieces31 does,
    // because nothing is put between it and the text before it.
    bool Join = false;
};
using TPieces = std::vector<TPiece>;

// The types whose range list is recomputed from the shunt divider in SetRangeCombo.
bool IsShuntRangeType(int t) { return t == mtVyrpV || t == mtVyrnV || t == mtVyrpVA || t == mtVyrpVB; }

} // namespace

// ---- helpers shared by the descriptions ----------------------------------------

namespace {

// The fine-gain full scale of the charge module (type 23).
ext ChargeFullScale(const TVoskModule& m)
{
    // Full scale is the table gain times 5000, and integration and fine gain reduce it. A gain of
    // 1 gives 5000, and a fine gain of 2.5 brings that to 2000, the reverse of ChargeRangeIndex.
    ext x = static_cast<ext>(ModuleRangeGain(23, m.Range + m.InputMode)) * 5000.0L;
    if (m.Integration == 2)
        x /= 10000.0L;
    else if (m.Integration == 1)
        x /= 100.0L;
    return Div(x, m.ChargeGain);
}

std::string ChargeUnit(const TVoskModule& m)
{
    // The suffix must follow the same Integration values as the divisors in ChargeFullScale, or
    // number and unit would disagree.
    std::string u = m.InputMode == 1 ? "mV" : "pC";
    if (m.Integration == 2)
        u += "*s2";
    else if (m.Integration == 1)
        u += "*s";
    return u;
}

int Column(const TVoskModule& m)
{
    // Types below zero count ranges from 1, so Range 0 gives column -1. For the others an
    // excessive range, such as a custom one, falls on the last column.
    if (m.ModuleType < 0)
        return m.Range - 1;
    return std::min<int>(m.Range, ModuleRangeCount(m.ModuleType) - 1);
}

ext BridgeValue(const TVoskModule& m)
{
    // The custom value is used as stored, without the floor of 0.001 that ModuleAmpl applies.
    return m.Range == kCustomRange ? static_cast<ext>(m.CustomRange)
                                   : static_cast<ext>(ModuleRangeGain(m.ModuleType, Column(m)));
}

// The range value of the descriptions; memo: the memo's form.
std::string RangeValue(const TVoskModule& m, bool memo)
{
    const int t = m.ModuleType;
    // This test has to come first: Column would otherwise clamp an unknown range and show the text
    // of the last one as if it were set.
    if (!m.RangeKnown())
        return UnknownIndex(m.Range);
    if (t == mtVyrpChargeA) {
        ext x = ChargeFullScale(m);
        // Five significant digits without integration, four with it.
        std::string v = Gen(x, m.Integration == 0 ? 5 : 4, 1);
        return v + " " + ChargeUnit(m);
    }
    if (t == mtVyrpBridgeA || t == mtVyrpBridgeB) {
        ext v = BridgeValue(m);
        // The factor 25 turns a range value into millivolts: 2 gives 50 mV. Divided by an
        // excitation of 5 V with bridge factor 1, the same range reads 10 mV/V.
        if (m.BridgeMode == kBridgeVoltage)
            return Gen(v * 25.0L, 3, 1) + " mV";
        return Gen(Div(m.BridgeFactor() * v, m.EffectiveExcitation()) * 25.0L, 6, 1) + " mV/V";
    }
    if (t == mtVyrpChargeB) {
        // A custom range has no table text, so the number is formatted from ChargeRange: 1500 gets
        // five digits.
        if (m.Range == kCustomRange)
            return Gen(m.ChargeRange, Prec(m.ChargeRange, 7), 1) + " pC";
        std::string s = ModuleRangeText(t, Column(m));
        // The memo shows the bare table text, while the one-line form adds the unit.
        return memo ? s : s + " pC";
    }
    std::string s = ModuleRangeText(t, Column(m));
    if (t == mtVyrpCharge)
        s += m.InputMode == 0 ? " mV" : " pC";
    return s;
}

void OnOff(TPieces& p, const char* key, bool on)
{
    p.push_back({M(key) + ": " + (on ? M("strOn") : M("strOff"))});
}

void FilterTypePiece(TPieces& p, uint8_t filterType)
{
    // Other values add no piece, so the filter type is simply absent from the description.
    if (filterType == 0)
        p.push_back({M("Filter") + ": Bessel"});
    else if (filterType == 1)
        p.push_back({M("Filter") + ": Butterworth"});
}

void BridgePieces24(const TVoskModule& m, TPieces& p)
{
    // In voltage mode there is no excitation to report.
    if (m.BridgeMode != kBridgeVoltage)
        p.push_back({M("strDaqExcVoltage") + ": " + Gen(m.EffectiveExcitation(), 3, 1) + " V"});
    std::string config;
    bool hasConfig = true;
    if (m.IsNotRev100()) {
        // Both offsets need a numeric revision above 201, or mtVyrpBridgeB, as IsNewFirmware
        // decides.
        if (m.IsNewFirmware() && m.BridgeMode != kBridgeVoltage) {
            p.push_back({M("strDaqOutputOffset") + ": " + Gen(m.OutputOffset, 3, 1) + " %"});
            p.push_back({M("strDaqZeroOffset") + ": " + Gen(m.ZeroOffset, 3, 1) + " %"});
        }
        // Modules not of revision 100 name the shunt and know modes 4 and 5. In the branch for
        // revision 100 those two modes have no text.
        switch (m.BridgeMode) {
        case 0: config = M("strFullBridge") + " Shunt1"; break;
        case 5: config = M("strHalfBridge") + " Shunt2"; break;
        case 1: config = M("strHalfBridge") + " Shunt1"; break;
        case 4: config = M("strQuarterBridge") + " Shunt2"; break;
        case 2: config = M("strQuarterBridge") + " 120 ohm"; break;
        case 3: config = M("strQuarterBridge") + " 350 ohm"; break;
        case kBridgeVoltage: config = M("strBridgeVoltage"); break;
        default: hasConfig = false; break;
        }
    } else {
        switch (m.BridgeMode) {
        case 0: config = M("strFullBridge"); break;
        case 1: config = M("strHalfBridge"); break;
        case 2: config = M("strQuarterBridge") + " 120 ohm"; break;
        case 3: config = M("strQuarterBridge") + " 350 ohm"; break;
        case kBridgeVoltage: config = M("strBridgeVoltage"); break;
        default: hasConfig = false; break;
        }
    }
    // An unknown mode drops the whole piece, so no label appears without a value.
    if (hasConfig)
        p.push_back({M("strBrConfig") + ": " + config});
    FilterTypePiece(p, m.FilterType);
    OnOff(p, "strShort", m.ShortOn == 1);
    OnOff(p, "strShunt", m.ShuntOn == 1);
}

void BridgePieces31(const TVoskModule& m, TPieces& p, bool memo)
{
    if (m.BridgeMode != kBridgeVoltage) {
        p.push_back({M("strDaqExcVoltage") + ": " + Gen(m.EffectiveExcitation(), 3, 1) + " V"});
        p.push_back({M("strDaqOutputOffset") + ": " + Gen(m.OutputOffset, 3, 1) + " %"});
        p.push_back({M("strDaqZeroOffset") + ": " + Gen(m.ZeroOffset, 3, 1) + " %"});
        switch (m.BridgeMode) {
        case 0: p.push_back({M("strBrConfig") + ": " + M("strFullBridge")}); break;
        case 1: p.push_back({M("strBrConfig") + ": " + M("strHalfBridge")}); break;
        case 2:
        case 3: p.push_back({M("strBrConfig") + ": " + M("strQuarterBridge3w")}); break;
        case 4:
        case 5: p.push_back({M("strBrConfig") + ": " + M("strQuarterBridge4w")}); break;
        default: break;
        }
        // The shunt type picks which of the three bridge resistances is shown: type 1 the first,
        // type 2 the second, and types 0, 3 and 4 the third. An unknown type leaves -1 and shows
        // none.
        int resIndex = -1;
        switch (m.ShuntType) {
        case 0: resIndex = 2; break;
        case 1: resIndex = 0; break;
        case 2: resIndex = 1; break;
        case 3:
        case 4: resIndex = 2; break;
        default: break;
        }
        // Joined to the piece before it, so the configuration and its resistance read as one item,
        // with 120 shown as 120 ohm after the bridge name.
        if (resIndex >= 0)
            p.push_back({" " + Gen(m.BridgeResistance(static_cast<uint8_t>(resIndex)), 6, 6) + " ohm", true});
        // ShuntResistance already returns thousands of ohms, so the value needs no further
        // scaling.
        auto kohm = [&](int i) { return Gen(m.ShuntResistance(static_cast<uint8_t>(i)), 6, 6) + " kohm"; };
        // Only the memo labels the shunt type; in the one-line form the lead is empty and the text
        // stands alone.
        const std::string lead = memo ? M("strShuntType") + ": " : std::string();
        switch (m.ShuntType) {
        case 0: p.push_back({lead + M("strShuntOff")}); break;
        case 1: p.push_back({(memo ? lead + M("strShunt1") + " " : std::string("Shunt1 ")) + kohm(0)}); break;
        case 2: p.push_back({(memo ? lead + M("strShunt2") + " " : std::string("Shunt2 ")) + kohm(1)}); break;
        case 3: p.push_back({lead + M("strShuntExt") + " " + kohm(2)}); break;
        case 4: p.push_back({lead + M("strShunt9V") + " " + kohm(2)}); break;
        default: break;
        }
    } else {
        // Voltage mode reports just the configuration; offsets, resistances and shunt type are
        // left out.
        p.push_back({M("strBrConfig") + ": " + M("strBridgeVoltage")});
    }
    FilterTypePiece(p, m.FilterType);
    OnOff(p, "strShort", m.ShortOn == 1);
    OnOff(p, "strShunt", m.ShuntOn == 1);
}

// What follows the range and filter in a description: the type's own
// pieces, serial number, revision and mode. Pieces are added as they are
// built, so an exception leaves the ones before it.
void TypePieces(const TVoskModule& m, TPieces& p, bool memo)
{
    // Pieces added this way are never joined, so each becomes its own item or memo line.
    auto add = [&](std::string s) { p.push_back({std::move(s)}); };
    switch (m.ModuleType) {
    case mtVyrpCharge:
        // For this type InputMode 0 is the ICP input and 1 the charge input. mtVyrpChargeA below
        // has them the other way round, so the two cases cannot share code.
        if (m.InputMode == 0) add(M("DaqICPInput"));
        else if (m.InputMode == 1) add(M("DaqChargeInput"));
        if (m.OverflowMode == 0) add(M("DaqNoOverflow"));
        else if (m.OverflowMode == 1) add(M("DaqInputOverflow"));
        break;
    case mtVyrpFreq:
        if (m.FreqInputRange == 0) add("3 V " + LowerCase(M("strRange")));
        else if (m.FreqInputRange == 1) add("300 V " + LowerCase(M("strRange")));
        break;
    case mtVyrpAcc:
        if (m.CurrentSource == 1) add("8mA " + M("DaqCurrentSource"));
        else if (m.CurrentSource == 0) add("4mA " + M("DaqCurrentSource"));
        // The high-pass codes are specific to the type: 0 means 0.2 Hz here but 5.0 Hz for
        // mtVyrpAccA.
        if (m.Highpass == 0) add(M("DaqHighpassCutoff") + ": 0.2 Hz");
        else if (m.Highpass == 1) add(M("DaqHighpassCutoff") + ": 0.04 Hz");
        break;
    case mtVyrpChargeA: {
        static const char* hp[] = {"0,1 Hz", "1 Hz", "10 Hz"};
        // The test keeps the index within the three texts; a higher value adds no piece.
        if (m.Highpass <= 2)
            add(memo ? M("DaqHighpassCutoff") + ": " + hp[m.Highpass] : std::string(hp[m.Highpass]) + " HP");
        if (m.InputMode == 1) add(M("DaqICPInput"));
        else if (m.InputMode == 0) add(M("DaqChargeInput"));
        if (m.Integration == 0) add(M("strDirectInt"));
        else if (m.Integration == 1) add(M("strSingleInt"));
        else if (m.Integration == 2) add(M("strDoubleInt"));
        break;
    }
    case mtVyrpBridgeA:
        BridgePieces24(m, p);
        break;
    case mtVyrpFreqA:
        // Coupling 0 is AC here, whereas CouplingAC 0 in the voltage types below is DC.
        if (m.Coupling == 0) add(M("strACCoupling"));
        else if (m.Coupling == 1) add(M("strDCCoupling"));
        if (m.OutputFilter == 0) add(M("strSlowFilter"));
        else if (m.OutputFilter == 1) add(M("strFastFilter"));
        add(M("Trigger") + (memo ? ": " : ":") + Gen(m.TriggerLevel, 3, 1) + " V");
        break;
    case mtVyrpAccA:
        if (m.CurrentSource == 1) add("8mA " + M("DaqCurrentSource"));
        else if (m.CurrentSource == 0) add("4mA " + M("DaqCurrentSource"));
        if (m.Highpass == 1) add(M("DaqHighpassCutoff") + ": 0.5 Hz");
        else if (m.Highpass == 0) add(M("DaqHighpassCutoff") + ": 5.0 Hz");
        break;
    case mtVyrpChargeB:
        FilterTypePiece(p, m.ChargeFilterType);
        if (m.HighpassOn == 0) add(M("DaqHighpassCutoff") + M("strOff"));
        else if (m.HighpassOn == 1) add(M("DaqHighpassCutoff") + M("strOn"));
        // At most three digits: an offset of 12.5 gets exactly three, and the cap holds an offset
        // of 100 to three as well.
        add(M("strDaqOutputOffset") + ": " + Gen(m.ChargeOffset, Prec(m.ChargeOffset, 3), 1) + " %");
        OnOff(p, "strShort", m.ChargeShort == 1);
        // The value is inverted compared with the on/off fields: 0 reads as on.
        if (m.Isolation == 0) add("isolation: " + M("strOn"));
        else if (m.Isolation == 1) add("isolation: " + M("strOff"));
        break;
    case mtVyrpBridgeB:
        BridgePieces31(m, p, memo);
        break;
    case mtVyrpVA:
    case mtVyrpVB:
        if (m.CouplingAC == 0) add(M("strDCCoupling"));
        else if (m.CouplingAC == 1) add(M("strACCoupling"));
        if (m.Unipolar == 0) add("Bipolar");
        else if (m.Unipolar == 1) add("Uniploar");
        break;
    default:
        break;
    }
    // These trailing pieces apply to all types, including those without a case above. Empty texts
    // are skipped.
    if (!m.SerialNumber.empty())
        add("SNr: " + m.SerialNumber);
    if (!m.Revision.empty())
        add("Rev: " + m.Revision);
    if (m.RemoteMode == 0)
        add(M("DaqLocalMode"));
    else if (m.RemoteMode == 1)
        add(M("DaqRemoteMode"));
}

void AppendPieces(std::string& s, const TPieces& p)
{
    // The first piece gets a separator too, so s must already hold text when this is called, as it
    // does after the range and filter.
    for (const TPiece& piece : p)
        s += (piece.Join ? "" : "; ") + piece.Text;
}

} // namespace

// ---- descriptions ----------------------------------------------------------------

std::string TVoskModule::GetFilterString(bool alternative) const
{
    // An unknown filter is reported by its index before any table lookup is made.
    if (!FilterKnown())
        return UnknownIndex(Filter);
    // This type stores filter codes, not table columns, so its texts come from the codes.
    // SetDefaultFilter maps the same four codes to list positions.
    if (ModuleType == mtVyrpCharge) {
        switch (Filter) {
        case fcCharge20kHz: return "20 kHz";
        case fcCharge10kHz: return "10 kHz";
        case fcCharge5kHz: return "5 kHz";
        case fcCharge1kHz: return "1 kHz";
        default: return std::string();
        }
    }
    return ModuleFilterText(ModuleType, Filter, alternative);
}

std::string TVoskModule::CopyToString() const
{
    std::string s;
    // Declared outside the lambda so that the failure callback can still append what TypePieces
    // had added.
    TPieces pieces;
    // A failure keeps the pieces gathered before it.
    Guarded("VoskModule.CopyToString", [&] {
        // A negative address means there is no module to describe, and the result stays empty.
        if (Address <= -1)
            return;
        s = M("Address") + " " + Dec(Address) + " (" + Hex(Address) + " hex) ";
        s += "; " + ModuleTypeName(ModuleType);
        // A module that cannot be programmed has no settings to report, so the text ends after its
        // type.
        if (!IsProgrammable(*this)) {
            s += " " + M("DaqNonProgrammable");
            return;
        }
        // RangeValue may raise, for instance on zero excitation. The text then ends with the
        // filter and type pieces missing, because pieces is still empty.
        s += "; " + M("Range") + ": " + RangeValue(*this, false);
        s += "; " + M("Filter") + ": " + GetFilterString();
        TypePieces(*this, pieces, false);
        AppendPieces(s, pieces);
    }, [&] { AppendPieces(s, pieces); });
    return s;
}

void TVoskModule::CopyToMemo(TStringsTarget& memo) const
{
    // Pieces and lines both outlive the lambda, since emit also serves as the failure callback.
    TPieces pieces;
    std::vector<std::string> lines;
    // Turns the pieces into lines and then refills the memo. It appends to lines, so it is meant
    // to run once per call: at the early exit, at the normal end or after a failure.
    auto emit = [&] {
        for (const TPiece& piece : pieces) {
            // A joined piece extends the last line; without any line to extend it starts one of
            // its own.
            if (piece.Join && !lines.empty())
                lines.back() += piece.Text;
            else
                lines.push_back(piece.Text);
        }
        memo.Clear();
        for (const std::string& l : lines)
            memo.Add(l);
    };
    // A failure shows the lines gathered before it.
    Guarded("VoskModule.CopyToMemo", [&] {
        // Clearing before the address test makes the early return leave an empty memo and not the
        // text of a previous module.
        memo.Clear();
        if (Address <= -1)
            return;
        lines.push_back(M("Address") + " " + Dec(Address) + " (" + Hex(Address) + " hex); ");
        lines.push_back(ModuleTypeName(ModuleType));
        if (!IsProgrammable(*this)) {
            lines.push_back(M("DaqNonProgrammable"));
            // This exit has to emit by itself, because the lines are only collected up to here.
            emit();
            return;
        }
        lines.push_back(M("Range") + ": " + RangeValue(*this, true));
        lines.push_back(M("Filter") + ": " + GetFilterString());
        TypePieces(*this, pieces, true);
        emit();
    }, emit);
}

std::string TVoskModule::ShortCopyToString() const
{
    std::string s;
    Guarded("VoskModule.ShortCopyToString", [&] {
        const int t = ModuleType;
        // There are three outcomes: types from 0 up need a valid address, types below zero need a
        // range above 0, and everything else shows a dash.
        if (Address > -1 && t >= 0 && t <= kMaxModuleType) {
            const int r = Column(*this);
            // The table text is only the starting point; the type-specific steps below extend or
            // replace it, so their order matters.
            s = ModuleRangeText(t, r);
            if (t == mtVyrpCharge)
                s += InputMode == 0 ? " mV" : " pC";
            if (t == mtVyrpChargeA) {
                ext x = ChargeFullScale(*this);
                // This replaces the table text, since fine gain and integration change the full
                // scale. Up to five digits are shown.
                s = Gen(x, Prec(x, 5), 4) + " " + ChargeUnit(*this);
            }
            if (t == mtVyrpBridge)
                s = Gen(Div(ModuleRangeGain(t, Range), ExcVoltage) * 25.0L, 3, 1) + " mV/V";
            if (t == mtVyrpBridgeA || t == mtVyrpBridgeB) {
                const ext v = BridgeValue(*this);
                const ext bf = BridgeFactor();
                if (BridgeMode == kBridgeVoltage) {
                    s = Gen(v * 25.0L, 4, 4) + " mV";
                } else {
                    if (StrainMode == 0)
                        s = Gen(Div(bf * v, EffectiveExcitation()) * 25.0L, 4, 4) + " mV/V";
                    else
                        s = Gen(Div(Div(Div(bf * v, EffectiveExcitation()), BridgeScale()), GaugeFactor()) *
                                    25.0L * 4000.0L, 6, 6) + " um/m";
                    // The asterisk marks a value that includes a bridge factor other than 1.
                    // Voltage mode never gets it.
                    if (BridgeFactor() != 1.0f)
                        s += "*";
                }
            }
            if (t == mtVyrpChargeB) {
                if (Range == kCustomRange)
                    s = Gen(ChargeRange, Prec(ChargeRange, 7), 1) + " pC";
                else
                    s += " pC";
            }
            // Checked after the type-specific texts so that it overrides them all: Column may have
            // clamped the range to one that is not set.
            if (!RangeKnown())
                s = UnknownIndex(Range);
            // The filter is added after the unknown-range text, so it stays visible in that case.
            // The three types named here show no filter.
            if (t != mtVyrnPot && t != mtVyrnRtd && t != mtVyrnOhm)
                s += " .. " + GetFilterString();
            // With a shunt selected the whole text is replaced, the filter already appended
            // included, which is why the filter is added again.
            if (t == mtVyrpV || t == mtVyrpVA || t == mtVyrpVB) {
                if (CurrentShunt == 1)
                    s = "SHUNT 1 .. " + GetFilterString();
                else if (CurrentShunt == 2)
                    s = "SHUNT 2 .. " + GetFilterString();
            }
        } else if (t < 0 && Range > 0) {
            // Range counts from 1 for these types, and the condition above has excluded 0.
            s = ModuleRangeText(t, Range - 1);
            if (t == mtVyrnCharge)
                s += InputMode == 0 ? " mV" : " pC";
            // The limits are rounded because the format takes whole numbers: 99.6 is shown as 100.
            if (t == mtVyrnThermSpec)
                s = Format("TC %s: %d..%d °C", {TcTypeTextOf(TcType), Round(SpecLow), Round(SpecHigh)});
            if (t == mtVyrnRtdSpec)
                s = Format("%d..%d °C", {Round(SpecLow), Round(SpecHigh)});
            if (t == mtVyrnBridge)
                s = Gen(Div(ModuleRangeGain(t, Range - 1), ExcVoltage) * 25.0L, 3, 1) + " mV/V";
            if (t == mtVyrnV) {
                if (CurrentShunt == 1)
                    s = "SHUNT 1";
                else if (CurrentShunt == 2)
                    s = "SHUNT 2";
            }
            // Comes last for the same reason as above: it must replace whatever the type-specific
            // steps produced. No filter is shown for these types.
            if (!RangeKnown())
                s = UnknownIndex(Range);
        } else {
            s = "-";
        }
    });
    return s;
}

// ---- list fillers ----------------------------------------------------------------

void TVoskModule::SelectRangeItem(TStringsTarget& combo) const
{
    // No item stands for a range the table does not have.
    combo.SetItemIndex(!RangeKnown() ? -1 : combo.Count() >= Range + 1 ? Range : 0);
}

void TVoskModule::SetDefaultFilter(TStringsTarget& combo) const
{
    if (ModuleType == mtVyrpCharge) {
        // The positions must match the order in which SetFilterCombo adds the texts. A code
        // outside the four leaves the current selection untouched.
        switch (Filter) {
        case fcCharge20kHz: combo.SetItemIndex(0); break;
        case fcCharge10kHz: combo.SetItemIndex(1); break;
        case fcCharge5kHz: combo.SetItemIndex(2); break;
        case fcCharge1kHz: combo.SetItemIndex(3); break;
        default: break;
        }
    } else {
        // For the other types Filter is itself the list position; -1 selects nothing.
        combo.SetItemIndex(FilterKnown() ? Filter : -1);
    }
}

void TVoskModule::SetFilterCombo(TStringsTarget& combo, bool alternative) const
{
    Guarded("VoskModule.SetFilterCombo", [&] {
        // The count is capped at kFilterColumns so that the loop does not run beyond the table's
        // columns.
        const int n = std::min(ModuleFilterCount(ModuleType), kFilterColumns);
        // Items are added without clearing the list first, unlike in SetRangeCombo. The selection
        // counts from the first item, so the list should be empty on entry.
        for (int i = 0; i < n; ++i)
            combo.Add(ModuleFilterText(ModuleType, i, alternative));
        SetDefaultFilter(combo);
    });
}

void TVoskModule::SetRangeCombo(TStringsTarget& combo, std::string& unitText) const
{
    Guarded("VoskModule.SetRangeCombo", [&] {
        combo.Clear();
        // The unit is returned separately and stays empty for types whose items carry their own
        // unit.
        unitText.clear();
        const int t = ModuleType;
        const int n = std::min(ModuleRangeCount(t), kRangeColumns);
        // With InputMode 1 the first column is left out, so list position 0 stands for column 1.
        // That matches the Range + InputMode lookup in ModuleAmpl and keeps Range usable as the
        // position.
        const int s = (t == mtVyrpChargeA && InputMode == 1) ? 1 : 0;
        for (int i = s; i < n; ++i) {
            const ext g = ModuleRangeGain(t, i);
            std::string item = ModuleRangeText(t, i);
            if (IsShuntRangeType(t) && CurrentShunt > 0) {
                // Ranges not offered with a shunt stay in the list as N/A. Removing them would
                // shift the positions, which have to equal Range.
                if (i < 3 || ((t == mtVyrpVA || t == mtVyrpVB) && i < 5))
                    item = "N/A";
                else
                    item = Gen(Div(5.0L * g, ShuntDividerOf(CurrentShunt)), 4, 4) + " " + ShuntUnitTextOf(CurrentShunt);
            }
            // The millivolt text of the table is kept in brackets behind the value computed for
            // the present excitation.
            if (t == mtVyrnBridgeM || t == mtVyrnBridge || t == mtVyrpBridge)
                item = Gen(Div(g, ExcVoltage) * 25.0L, 3, 1) + " mV/V (" + item + ")";
            if (t == mtVyrpCharge || t == mtVyrnCharge)
                item += InputMode == 0 ? " mV" : " pC";
            // The items show the ranges without fine gain; the stretched full scale is set as the
            // text after the loop. Without integration the table text is used as it is.
            if (t == mtVyrpChargeA) {
                if (Integration == 2)
                    item = Gen(g * 5000.0L / 100.0L / 100.0L, 4, 1) + " ";
                else if (Integration == 1)
                    item = Gen(g * 5000.0L / 100.0L, 4, 1) + " ";
                unitText = ChargeUnit(*this);
            }
            // Range value 2 with bridge factor 1 and excitation 5 gives 50 mV in voltage mode or
            // 10 mV/V otherwise. The list therefore depends on mode, excitation and factors, and
            // has to be refilled when one of them changes.
            if (t == mtVyrpBridgeA || t == mtVyrpBridgeB) {
                const ext bf = BridgeFactor();
                if (BridgeMode == kBridgeVoltage) {
                    item = Gen(g * 25.0L, 4, 4);
                    unitText = " mV";
                } else {
                    if (StrainMode == 0) {
                        item = Gen(Div(bf * g, EffectiveExcitation()) * 25.0L, 4, 4);
                        unitText = " mV/V";
                    } else {
                        ext x = Div(Div(Div(bf * g * 25.0L * 4000.0L, EffectiveExcitation()), BridgeScale()),
                                    GaugeFactor());
                        // Strain values are rounded to whole um/m before formatting.
                        item = Gen(static_cast<ext>(Round(x)), 6, 6);
                        unitText = " um/m";
                    }
                    if (BridgeFactor() != 1.0f)
                        unitText += "*";
                }
                // On older firmware each item carries its unit; otherwise the item ends in a space
                // and the unit is left to unitText.
                if (t == mtVyrpBridgeA)
                    item += IsNewFirmware() ? std::string(" ") : unitText;
                else
                    item += " ";
            }
            if (t == mtVyrpChargeB)
                item += " ";
            combo.Add(item);
        }
        // Runs after the loop because SelectRangeItem checks Range against the number of items and
        // falls back to the first one when the list is too short.
        SelectRangeItem(combo);

        // A fine gain above 1 stretches the range, so the text shows the real full scale: a 5000
        // range with a gain of 2.5 reads 2000.
        if (t == mtVyrpChargeA && ChargeGain > 1.0f) {
            ext x = ChargeFullScale(*this);
            combo.SetText(Gen(x, Prec(x, 5), 4) + " ");
        }
        // A custom range has no item of its own, so its value is computed as in the loop, from
        // CustomRange, and set as text after the selection.
        if ((t == mtVyrpBridgeA || t == mtVyrpBridgeB) && Range == kCustomRange) {
            const ext bf = BridgeFactor();
            ext c;
            if (BridgeMode == kBridgeVoltage)
                c = static_cast<ext>(CustomRange) * 25.0L;
            else if (StrainMode == 0)
                c = Div(bf * CustomRange, EffectiveExcitation()) * 25.0L;
            else
                c = Div(Div(Div(bf * CustomRange * 25.0L * 4000.0L, EffectiveExcitation()), BridgeScale()),
                        GaugeFactor());
            // Strain gets six digits, the other forms four; the unit is the one unitText received
            // in the loop.
            combo.SetText(Gen(c, StrainMode == 0 ? 4 : 6, StrainMode == 0 ? 4 : 6) + " ");
        }
        // The items end in a space and the unit goes to unitText, for table ranges and the custom
        // range alike.
        if (t == mtVyrpChargeB) {
            unitText = "pC";
            if (Range == kCustomRange)
                combo.SetText(Gen(ChargeRange, Prec(ChargeRange, 7), 1) + " ");
        }
    });
}

} // namespace kv
