// The channel setup form: range and filter changes (with the typed custom
// ranges, offsets and excitations), the card ranges of channels without a
// programmable module, the type of a non-programmable module, and the
// option controls of every module page.
#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupLogic.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// List index of the type-24 excitation box -> excitation code.
constexpr int kExcCode24[6] = {4, 3, 2, 1, 6, 5};

// Text that does not parse raises EConvertError, so the range handler leaves before the assignment
// that needed the number and nothing is sent to the module.
float NumberOf(const std::string& text)
{
    long double v = 0;
    if (!ReadNumber(text, v))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    return static_cast<float>(v);
}

// Unreadable or empty text does not count as zero, so a box holding it keeps the range handler out
// of its standard branch.
bool IsZero(const std::string& text)
{
    long double v = 0;
    return ReadNumber(text, v) && v == 0.0L;
}

} // namespace

// The box order is not the code order, hence the table: index 0 gives code 4, index 3 gives 1 and
// index 4 gives 6. An index outside 0 to 5, such as -1 for no selection, keeps the present
// excitation.
void TChannelSetupLogic::ExcitationFromIndex24(int index)
{
    if (index >= 0 && index < 6)
        Module()->SetExcitationCode(kExcCode24[index]);
}

// This box runs straight down: index 0 gives code 6 and index 5 gives code 1. Other indexes leave
// the module as it was.
void TChannelSetupLogic::ExcitationFromIndex31(int index)
{
    if (index >= 0 && index < 6)
        Module()->SetExcitationCodeB(6 - index);
}

// The argument is the amplification read before the module fields changed, so callers must take
// A() first and call this after the change. With an offset of 2 and A going from 1 to 0.5, the new
// offset is 4, and offset times A stays 2.
void TChannelSetupLogic::CompensateOffset(float a0)
{
    // The offset is held in card volts: it keeps its value in input units.
    const float a1 = A();
    // A zero amplification cannot be divided by, so the stored offset stays as it is.
    if (a1 == 0.0f)
        return;
    // The result goes through a local so that an infinite or NaN quotient never reaches the
    // channel.
    const float offset = Channel->Offset * a0 / a1;
    if (std::isfinite(offset))
        Channel->Offset = offset;
}

// ---- the range handler -----------------------------------------------------------------

void TChannelSetupLogic::ApplyRangeChange(TSetupCtl* sender, int& mode)
{
    // The sender picks the branch. On the pages with typed values, a range that matches a list
    // entry, together with a zero offset and, for bridges, a listed excitation, becomes a standard
    // range and mode stays 0. Other input is stored in the custom fields, in most cases with a
    // nonzero mode for SendToModule.
    TVoskModule& m = *Module();
    const int type = m.ModuleType;
    const float a0 = A();
    if (sender == &RangeComboBox) {
        // A negative result means that the typed text matches no list entry; the tests on r and e
        // below rest on this.
        const int r = ComboIndexOfValue(RangeComboBox);
        if (type == mtVyrpChargeA) {
            if (r >= 0) {
                m.Range = static_cast<uint8_t>(r);
                m.ChargeGain = 1.0f;
            } else {
                // A typed range is split into a list range and a gain. ChargeRangeIndex starts
                // from the present range, returns the gain and changes the local index, which is
                // then stored. Mode stays 0, so this still goes out as an ordinary set.
                uint8_t index = m.Range;
                m.ChargeGain = m.ChargeRangeIndex(NumberOf(RangeComboBox.EditText), index);
                m.Range = index;
            }
        } else if ((type == mtVyrpBridgeA && m.IsNewFirmware()) || type == mtVyrpBridgeB) {
            // Types A and B share the logic and differ only in their boxes and excitation codes.
            // Type A with older firmware fails the condition above and ends in the plain index
            // branch.
            TSetupCombo& offsetBox = type == mtVyrpBridgeA ? BrAOffsetComboBox : BrBOffsetComboBox;
            TSetupCombo& excBox = type == mtVyrpBridgeA ? BraAExcRev2ComboBox : BrBExcVoltageComboBox;
            const int e = ComboIndexOfValue(excBox);
            // All three values must be standard at once: one typed offset or excitation is enough
            // to make a listed range custom.
            if (r >= 0 && IsZero(offsetBox.EditText) && e >= 0) {
                m.Range = static_cast<uint8_t>(r);
                if (type == mtVyrpBridgeA)
                    ExcitationFromIndex24(e);
                else
                    ExcitationFromIndex31(e);
                // The custom values are cleared so that a later change does not scale from
                // leftovers.
                m.CustomRange = 0.0f;
                m.CustomExcitation = 0.0f;
                m.OutputOffset = 0.0f;
            } else {
                // The typed range is turned into a sensitivity, the form in which CustomRange is
                // kept.
                const float s = m.BridgeSensitivity(NumberOf(RangeComboBox.EditText));
                // The previous sensitivity must be found before CustomRange is overwritten. It is
                // CustomRange itself if the custom range was active, otherwise it is worked out
                // from the list text of the old range.
                float sOld = m.CustomRange;
                if (m.Range != kCustomRange && m.Range < RangeComboBox.Count())
                    sOld = m.BridgeSensitivity(NumberOf(RangeComboBox.Items[m.Range]));
                // The zero offset scales inversely with the sensitivity: 3 % at an old value of 2
                // becomes 1.5 % at a new value of 4. A zero sensitivity leaves it alone, as it
                // would divide by zero.
                if (s != 0.0f)
                    m.ZeroOffset = m.ZeroOffset * sOld / s;
                m.CustomRange = s;
                mode = 1;
            }
        } else if (type == mtVyrpChargeB) {
            // The listed range is used only with a zero input offset; a nonzero offset needs the
            // extended values even when the range itself is in the list.
            if (r >= 0 && IsZero(ChBInputOffsetComboBox.EditText)) {
                m.Range = static_cast<uint8_t>(r);
                m.ChargeOffset = 0.0f;
                m.ChargeShort = 2;
            } else {
                m.ChargeRange = NumberOf(RangeComboBox.EditText);
                m.ChargeOffset = NumberOf(ChBInputOffsetComboBox.EditText);
                mode = 2;
            }
        } else if (RangeComboBox.Index >= 0) {
            // The remaining types have fixed lists, so the selected index is the range. With
            // nothing selected the old range stays.
            m.Range = static_cast<uint8_t>(RangeComboBox.Index);
        }
        // This has to come after the range fields are set, because A() is read again inside to get
        // the new amplification.
        CompensateOffset(a0);
    } else if (sender == &ChBInputOffsetComboBox) {
        // Changing the offset judges the range again too, so setting the offset back to zero
        // returns the channel to a listed range.
        const int r = ComboIndexOfValue(RangeComboBox);
        if (r >= 0 && IsZero(ChBInputOffsetComboBox.EditText)) {
            m.Range = static_cast<uint8_t>(r);
            m.ChargeOffset = 0.0f;
        } else {
            m.ChargeRange = NumberOf(RangeComboBox.EditText);
            m.ChargeOffset = NumberOf(ChBInputOffsetComboBox.EditText);
            mode = 1;
        }
        CompensateOffset(a0);
    } else if (sender == &BrAOffsetComboBox || sender == &BrBOffsetComboBox) {
        // One branch serves both bridge pages; the flag picks the boxes and, further down, the
        // excitation code table.
        const bool b = sender == &BrBOffsetComboBox;
        TSetupCombo& offsetBox = b ? BrBOffsetComboBox : BrAOffsetComboBox;
        TSetupCombo& excBox = b ? BrBExcVoltageComboBox : BraAExcRev2ComboBox;
        const int r = ComboIndexOfValue(RangeComboBox);
        const int e = ComboIndexOfValue(excBox);
        if (r >= 0 && e >= 0 && IsZero(offsetBox.EditText)) {
            m.Range = static_cast<uint8_t>(r);
            m.CustomRange = 0.0f;
            if (b)
                ExcitationFromIndex31(e);
            else
                ExcitationFromIndex24(e);
            m.CustomExcitation = 0.0f;
            m.OutputOffset = 0.0f;
        } else {
            // A custom offset takes range, excitation and offset from the boxes together, because
            // the module leaves its standard range as a whole.
            m.CustomRange = m.BridgeSensitivity(NumberOf(RangeComboBox.EditText));
            m.ExcVoltage = -1.0f;
            m.CustomExcitation = NumberOf(excBox.EditText);
            m.OutputOffset = NumberOf(offsetBox.EditText);
            mode = 1;
        }
        CompensateOffset(a0);
    } else if (sender == &BraAExcRev2ComboBox || sender == &BrBExcVoltageComboBox) {
        const bool b = sender == &BrBExcVoltageComboBox;
        TSetupCombo& excBox = b ? BrBExcVoltageComboBox : BraAExcRev2ComboBox;
        TSetupCombo& offsetBox = b ? BrBOffsetComboBox : BrAOffsetComboBox;
        // Older type A firmware takes only the listed excitations, so it skips the custom handling
        // and uses the box index directly.
        if (b || m.IsNewFirmware()) {
            const int e = ComboIndexOfValue(excBox);
            const int r = ComboIndexOfValue(RangeComboBox);
            if (e >= 0 && r >= 0 && IsZero(offsetBox.EditText)) {
                m.Range = static_cast<uint8_t>(r);
                if (b)
                    ExcitationFromIndex31(e);
                else
                    ExcitationFromIndex24(e);
                m.CustomExcitation = 0.0f;
                m.CustomRange = 0.0f;
                m.OutputOffset = 0.0f;
            } else {
                const float e1 = NumberOf(excBox.EditText);
                // The excitation in force is CustomExcitation in the custom range and ExcVoltage
                // otherwise. It must be read here, before both fields are overwritten below.
                const float e0 = m.Range == kCustomRange ? m.CustomExcitation : m.ExcVoltage;
                // The zero offset scales with the excitation: 2 % at 5 V becomes 4 % at 10 V, the
                // opposite direction to the sensitivity case. A zero old excitation skips the step
                // to avoid the division.
                if (e0 != 0.0f)
                    m.ZeroOffset = m.ZeroOffset * e1 / e0;
                m.ExcVoltage = -1.0f;
                m.CustomExcitation = e1;
                mode = 1;
            }
        } else {
            // The index may be -1 here; ExcitationFromIndex24 ignores it.
            ExcitationFromIndex24(excBox.Index);
        }
        CompensateOffset(a0);
    }
}

void TChannelSetupLogic::TransmitAndRefresh(int mode)
{
    // The module is sent its settings first and the controls are filled afterwards, since several
    // of them show values read back from the module object. Moving the refresh ahead of the send
    // would show the values from before it.
    TVoskModule& m = *Module();
    // The form stays disabled under the busy cursor while the module takes
    // its settings; the caller enables it again.
    SetCursor(1);
    FormEnabled = false;
    // The disabled state is painted now, because the send that follows keeps the form busy.
    Refresh();
    // The mode chosen by the range and option steps decides how the settings are sent; 0 is the
    // ordinary set.
    SendToModule(mode);
    // The unit labels follow; the texts stay the channel's defaults.
    UnitEditChange();
    // A second scaling point not yet set follows the new range's full scale;
    // the scaling edits follow the new amplification.
    Updating = true;
    // 9999 marks a second point that was never set, so a point entered by the user is not
    // overwritten. The default is the input value at 5 card volts less MO(): with A() at 2 and
    // MO() at 1 the text shows 9.
    if (Channel->SecondPointX == 9999.0f)
        SPXEdit.Text = GenFmt(static_cast<long double>(A()) * 5.0L - MO(), 4, 2);
    // Updating is still true from here to the end, so edits made by code do not re-enter the range
    // handler. The caller clears it in its second callback.
    SetupScaling(2);
    RefillRangeCombo();
    BrBZeroOffsetValueLabel.Caption = GenFmt(m.ZeroOffset, 3, 1) + " %";
    BridgeZeroOffsetValueLabel.Caption = BrBZeroOffsetValueLabel.Caption;
    ShowZeroOffsetColour();
    // The editable boxes show the values the module took.
    ChBInputOffsetComboBox.EditText = OffsetText(m.ChargeOffset) + " ";
    // Both bridge pages get the same text, so whichever page is showing is current without asking
    // for the module type.
    BraAExcRev2ComboBox.EditText = GenFmt(m.EffectiveExcitation(), 4, 4) + " ";
    BrBExcVoltageComboBox.EditText = BraAExcRev2ComboBox.EditText;
    BrAOffsetComboBox.EditText = OffsetText(m.OutputOffset) + " ";
    BrBOffsetComboBox.EditText = BrAOffsetComboBox.EditText;
}

// Many controls of the module pages share this handler. It runs in a fixed order: remember the
// amplification, settle the typed text, apply the range, then the filter, then the option, and
// finally send once with the resulting mode.
void TChannelSetupLogic::RangeComboBoxChange(TSetupCtl* sender)
{
    // Writing to the controls from code raises change events too; they must not be taken for user
    // input.
    if (Updating)
        return;
    // Both variables live outside the guarded block because the code after it still needs them.
    int mode = 0;
    bool started = false;
    // A return before the start also skips the re-enabling at the end.
    Guarded("ChannelSetupForm.RangeComboBoxChange", [&] {
        TVoskModule* m = Module();
        if (!m)
            return;
        // Taken before any module field changes, as CompensateOffset needs the old amplification.
        const float a0 = A();
        // A typed value applies only once it is settled.
        if (IsEditableCombo(sender)) {
            auto* box = static_cast<TSetupCombo*>(sender);
            // Text still being typed returns here with started false, so nothing is sent and the
            // form is never disabled.
            if (!ComboValueAccepted(*box))
                return;
            // Text that equals a list entry is turned into a real selection, so the steps below
            // that read Index agree with the text.
            const int i = ComboIndexOfValue(*box);
            if (i >= 0)
                box->SetItemIndex(i);
        }
        // Set before the first field changes, because ApplyRangeChange can throw on unreadable
        // text and the closing steps should still run.
        started = true;
        ApplyRangeChange(sender, mode);
        // The charge module takes a filter code per list entry, the others
        // the entry's index.
        if (m->ModuleType == mtVyrpCharge) {
            // The filter box is read for every sender, not only for itself, so the module's filter
            // always follows what the box shows. Without a valid selection the old filter stays.
            static const uint8_t codes[4] = {fcCharge20kHz, fcCharge10kHz, fcCharge5kHz, fcCharge1kHz};
            if (FilterComboBox.Index >= 0 && FilterComboBox.Index < 4)
                m->Filter = codes[FilterComboBox.Index];
        } else if (FilterComboBox.Index >= 0) {
            m->Filter = static_cast<uint8_t>(FilterComboBox.Index);
        }
        // The option the sender stands for; a switch of the charge input
        // keeps the offset in input units.
        ApplyOption(sender, mode);
        // These two buttons match no branch of ApplyRangeChange, and ApplyOption has just moved
        // the range for them. The offset is therefore compensated here, exactly once.
        if (sender == &ChAChargeRadioButton || sender == &ChAICPRadioButton)
            CompensateOffset(a0);
        // Type 34's common-mode limit depends on the range.
        if (m->ModuleType == mtVyrpVA)
            VYRP_InfoLabel.Caption = m->Range > 5 ? "max common mode = 5 V" : "max common mode = 200 V";
        // This waits until the option is applied, because leaving a custom bridge range there also
        // changes the mode.
        TransmitAndRefresh(mode);
    }, [&] { Updating = false; });
    // Whatever happened above, a started change enables the form again; after
    // an extended set the next tick refills the boxes from the module.
    if (started) {
        // Queued messages are handled while FormEnabled is still false; in the opposite order,
        // input queued during the send would meet an enabled form.
        ProcessMessages();
        FormEnabled = true;
        SetCursor(0);
        if (mode == 1 || mode == 2)
            RefreshCombos = true;
    }
}

// ---- options served by the range handler ---------------------------------------------------

void TChannelSetupLogic::ApplyOption(TSetupCtl* sender, int& mode)
{
    // The sender is matched by identity against each option control. Controls without an entry,
    // such as the range and filter boxes, pass through unchanged. Mode is touched only when a
    // bridge leaves its custom range for voltage input.
    TVoskModule& m = *Module();
    auto is = [&](const TSetupCtl& c) { return sender == &c; };
    if (is(ICPRadioButton)) m.InputMode = 0;
    else if (is(ChargeRadioButton)) m.InputMode = 1;
    else if (is(V3Button)) m.FreqInputRange = 0;
    else if (is(V300Button)) m.FreqInputRange = 1;
    else if (is(Acc4mAButton)) m.CurrentSource = 0;
    else if (is(Acc8mAButton)) m.CurrentSource = 1;
    else if (is(Acc02HzButton)) m.Highpass = 0;
    else if (is(Acc004HzButton)) m.Highpass = 1;
    else if (is(ChAHighpassComboBox)) {
        if (ChAHighpassComboBox.Index >= 0)
            m.Highpass = static_cast<uint8_t>(ChAHighpassComboBox.Index);
    } else if (is(ChAInt0RadioButton)) m.Integration = 0;
    else if (is(ChAInt1RadioButton)) m.Integration = 1;
    else if (is(ChAInt2RadioButton)) m.Integration = 2;
    else if (is(ChAChargeRadioButton)) {
        // The gain row is indexed by Range + InputMode: the range moves the
        // other way so that the amplification stays.
        m.InputMode = 0;
        // Going from InputMode 1 to 0 takes one off the sum, so the range goes up by one: list
        // index 2 becomes range 3, and 2 + 1 equals 3 + 0. If the text is not in the list, the
        // module's own range is the starting point.
        const int j = ComboIndexOfValue(RangeComboBox);
        m.Range = static_cast<uint8_t>(j >= 0 ? j + 1 : m.Range + 1);
    } else if (is(ChAICPRadioButton)) {
        // The reverse step lowers the range by one and caps it at 3, the highest range used in
        // this mode: index 2 becomes 1, index 5 becomes 3.
        m.InputMode = 1;
        const int j = ComboIndexOfValue(RangeComboBox);
        // Records whether there was room to step down; from range 0 there is none.
        bool lowered;
        if (j >= 0) {
            lowered = j > 0;
            m.Range = static_cast<uint8_t>(j > 0 ? std::min(j - 1, 3) : 0);
        } else {
            lowered = m.Range > 0;
            m.Range = static_cast<uint8_t>(std::max(std::min(m.Range - 1, 3), 0));
        }
        // At range 0 the amplification cannot be kept by moving the range, so an extra gain above
        // 1 is dropped instead.
        if (!lowered && m.ChargeGain > 1.0f)
            m.ChargeGain = 1.0f;
    } else if (is(BraAConfigComboBox)) {
        // The box's fifth entry does not follow the index, it stores 255. No selection keeps the
        // present mode.
        static const uint8_t modes[5] = {0, 1, 2, 3, 255};
        const int i = BraAConfigComboBox.Index;
        if (i >= 0 && i < 5)
            m.BridgeMode = modes[i];
        // From here on the visible controls follow the new mode, so this must come after
        // BridgeMode is set.
        BraABridgeOptPanel.Visible = m.BridgeMode != kBridgeVoltage;
        ShuntCalSpeedButton.Visible = m.BridgeMode == 2 || m.BridgeMode == 3;
        ShuntCalButton.Visible = ShuntCalSpeedButton.Visible;
        // The excitation is taken from its box again with every mode change. The list runs
        // downwards: index 0 gives code 4, index 1 gives code 3.
        if (BraAExcComboBox.Index >= 0)
            m.SetExcitationCode(4 - BraAExcComboBox.Index);
        ShowResistances(1);
        BridgeCalTabSheet.Visible = m.BridgeMode != kBridgeVoltage;
        BridgeResistorsChanged();
    } else if (is(BraAExcComboBox)) {
        if (BraAExcComboBox.Index >= 0)
            m.SetExcitationCode(4 - BraAExcComboBox.Index);
    } else if (is(BraAConfigRev2ComboBox) || is(BraShuntComboBox)) {
        // The configuration and shunt boxes share a branch because BridgeMode encodes both
        // choices.
        const int i = BraAConfigRev2ComboBox.Index;
        // Coming back from voltage input, the excitation box is put on entry 1, which gives code 3
        // below. The test needs the old BridgeMode, so it has to stand before the switch.
        if (i >= 0 && i <= 3 && m.BridgeMode == kBridgeVoltage)
            BraAExcRev2ComboBox.SetItemIndex(1);
        // Configurations 2 and 3 each dictate their shunt. The box is set before it is read below,
        // so that the display and the mode agree.
        if (i == 2)
            BraShuntComboBox.SetItemIndex(0);
        if (i == 3)
            BraShuntComboBox.SetItemIndex(1);
        // The shunt changes the mode only for the first two configurations: 0 becomes 5 and 1
        // becomes 4.
        const bool shunt2 = BraShuntComboBox.Index == 1;
        switch (i) {
        case 0: m.BridgeMode = shunt2 ? 5 : 0; break;
        case 1: m.BridgeMode = shunt2 ? 4 : 1; break;
        case 2: m.BridgeMode = 2; break;
        case 3: m.BridgeMode = 3; break;
        case 4:
            m.BridgeMode = kBridgeVoltage;
            // A custom range belongs to bridge operation. Voltage input falls back to range 0 with
            // the custom values cleared, and mode 2 makes the caller refill the boxes on the next
            // tick.
            if (m.Range == kCustomRange) {
                m.OutputOffset = m.ZeroOffset = m.CustomExcitation = m.CustomRange = 0.0f;
                m.Range = 0;
                mode = 2;
            }
            break;
        // With nothing selected the bridge mode stays, while the controls below are still brought
        // in line with it.
        default: break;
        }
        BraShuntComboBox.Visible = m.BridgeMode != kBridgeVoltage;
        // The shunt box is locked where the configuration has already decided the shunt.
        BraShuntComboBox.Enabled = m.BridgeMode != 2 && m.BridgeMode != 3;
        BraABridgeOptRev2Panel.Visible = m.BridgeMode != kBridgeVoltage;
        // In the custom range the typed excitation must survive, so the box index is applied only
        // to standard ranges.
        if (m.Range != kCustomRange)
            ExcitationFromIndex24(BraAExcRev2ComboBox.Index);
        ShowResistances(2);
        const bool quarter = m.BridgeMode == 2 || m.BridgeMode == 3;
        ShuntCalButton.Visible = quarter;
        // A simulated card shows the adjust button in every bridge mode, though new firmware is
        // still required.
        BrAdjustExcVoltageButton.Visible = (SimulatedCard() || !quarter) && m.IsNewFirmware();
        BridgeCalTabSheet.Visible = m.BridgeMode != kBridgeVoltage;
        BridgeResistorsChanged();
    } else if (is(BrBShuntComboBox)) {
        if (BrBShuntComboBox.Index >= 0)
            m.ShuntType = static_cast<uint8_t>(BrBShuntComboBox.Index);
        // Calibration here needs modes 2 or 3 and also a shunt type above 0, unlike on the type A
        // page.
        ShuntCalButton.Visible = (m.BridgeMode == 2 || m.BridgeMode == 3) && m.ShuntType > 0;
        BrBShuntCalSpeedButton.Enabled = m.ShuntType > 0;
        ShowResistances(3);
        BridgeResistorsChanged();
    } else if (is(BrBConfigComboBox)) {
        const int i = BrBConfigComboBox.Index;
        // Entries 0 to 5 are the mode numbers themselves and entry 6 is voltage input; -1 changes
        // nothing.
        if (i >= 0 && i <= 5) {
            m.BridgeMode = static_cast<uint8_t>(i);
        } else if (i == 6) {
            m.BridgeMode = kBridgeVoltage;
            if (m.Range == kCustomRange) {
                m.OutputOffset = m.ZeroOffset = m.CustomExcitation = m.CustomRange = 0.0f;
                m.Range = 0;
                mode = 2;
            }
        }
        BrBShuntComboBox.Visible = m.BridgeMode != kBridgeVoltage;
        BrBBridgeOptPanel.Visible = m.BridgeMode != kBridgeVoltage;
        // As on the type A page, a typed excitation is not overwritten while the custom range is
        // active.
        if (m.Range != kCustomRange)
            ExcitationFromIndex31(BrBExcVoltageComboBox.Index);
        ShowResistances(3);
        const bool quarter = m.BridgeMode == 2 || m.BridgeMode == 3;
        ShuntCalButton.Visible = quarter && m.ShuntType > 0;
        BrAdjustExcVoltageButton.Visible = SimulatedCard() || !quarter;
        BridgeCalTabSheet.Visible = m.BridgeMode != kBridgeVoltage;
        BridgeResistorsChanged();
    } else if (is(FilterTypeComboBox)) {
        // One box serves several module types that keep their filter type in different fields, so
        // all three are written together.
        if (FilterTypeComboBox.Index >= 0) {
            const auto v = static_cast<uint8_t>(FilterTypeComboBox.Index);
            m.FilterType = v;
            m.ChargeFilterType = v;
            m.VFilterType = v;
        }
    } else if (is(FreqAInputCouplingAC)) m.Coupling = 0;
    else if (is(FreqAInputCouplingDC)) m.Coupling = 1;
    else if (is(FreqAOutputFilterSlow)) m.OutputFilter = 0;
    else if (is(FreqAOutputFilterFast)) m.OutputFilter = 1;
    else if (is(FreqATriggerLevelComboBox)) ApplyTriggerLevel();
    else if (is(AccAHPRange1Button)) m.Highpass = 0;
    else if (is(AccAHPRange2Button)) m.Highpass = 1;
    else if (is(AccACurrent4mAButton)) m.CurrentSource = 0;
    else if (is(AccACurrent8mAButton)) m.CurrentSource = 1;
    else if (is(ChBDCRadioButton)) m.HighpassOn = 0;
    else if (is(ChBACRadioButton)) m.HighpassOn = 1;
    else if (is(VA_Coupling_DC_RadioButton)) m.CouplingAC = 0;
    else if (is(VA_Coupling_AC_RadioButton)) m.CouplingAC = 1;
    else if (is(VA_Mode_Bipolar_RadioButton)) m.Unipolar = 0;
    else if (is(VA_Mode_Unipolar_RadioButton)) m.Unipolar = 1;
}

// ---- card ranges of channels without a programmable module -----------------------------------

void TChannelSetupLogic::GainsComboBoxChange(TSetupCtl*)
{
    // The list has two meanings. Without card ranges it picks the module's range; otherwise it
    // picks the card gain, which is checked against the input's protection limits before the card
    // restarts.
    Guarded("ChannelSetupForm.GanisComboBOxChange", [&] {
        TVoskModule& m = *Module();
        if (!UsesCardRanges()) {
            // Module ranges count from 1 here, so list index 0 is range 1. No acquisition restart
            // follows.
            if (GainsComboBox.Index >= 0)
                m.Range = static_cast<uint8_t>(GainsComboBox.Index + 1);
            return;
        }
        if (!Driver() || GainsComboBox.Index < 0)
            return;
        TChannelData& ch = *Channel;
        auto gain = [&](int i) {
            // The index is clamped to the table, and an entry of -1 stands for a gain of 0.5.
            // Without that translation, the comparisons and divisions by gain would go wrong.
            const double g = Driver()->Gains[static_cast<size_t>(std::clamp(i, 0, TCommonDaq::MaxGains - 1))];
            return g == -1.0 ? 0.5 : g;
        };
        // The newest block: overloaded at the card, and its extremes at the input.
        const double co = ch.CardOffset, cg = ch.CardGain;
        const double blockMax = ch.GetInfoMaxVolts(), blockMin = ch.GetInfoMinVolts();
        // The limits lie just inside 5 V and move with the card offset: at an offset of 0.1 they
        // are 3.997 and -5.997. An overloaded block only shows that the true input is at least
        // this large.
        const bool overloaded = blockMax >= 4.997 - 10.0 * co || blockMin <= -4.997 - 10.0 * co;
        // Dividing by the gain refers the card volts to the input: 4 V at a gain of 2 is 2 V
        // there.
        const double measuredMax = blockMax / cg, measuredMin = blockMin / cg;
        // The ends of the present range in input volts.
        const double upper = ch.ValueToRaw(ch.GetRangeLimit(0)) / cg;
        const double lower = ch.ValueToRaw(ch.GetRangeLimit(1)) / cg;
        // The input's protection limits in the present range.
        const int input = ch.ID.Count > 0 ? ch.ID.V[std::min<int>(ch.ID.Count, 5) - 1] : ch.Index;
        float oldMax = 0, oldMin = 0;
        std::string text;
        // The limits are asked for while the old gain is still set, and again after CardGain
        // changes, so that both pairs can be compared.
        Driver()->GetInputProtection(oldMax, oldMin, input, text);
        // The present gain's place in the list.
        int j = 0;
        // The last gain not above the present one wins, which assumes a rising list: for 0.5, 1,
        // 2, 5 and a present gain of 2, j becomes 2. It is needed only to tell whether the widest
        // range was already active.
        for (int i = 0; i < std::min(Driver()->GainCount, TCommonDaq::MaxGains); ++i)
            if (cg >= gain(i))
                j = i;
        // The wanted gain and its protection limits; only a direct input
        // shows them.
        ch.CardGain = gain(GainsComboBox.Index);
        float newMax = 0, newMin = 0;
        text.clear();
        Driver()->GetInputProtection(newMax, newMin, input, text);
        // For other module types the caption is empty, which also takes the early restart below
        // without any question.
        DAQCardOvervoltageLimitLabel.Caption = m.ModuleType == mtDirect ? text : std::string();
        DAQCardOvervoltageLimitLabel.Visible = !DAQCardOvervoltageLimitLabel.Caption.empty();
        // Without a limit to guard, the card simply takes the new gain.
        if (DAQCardOvervoltageLimitLabel.Caption.empty()) {
            RestartAcquisition();
            return;
        }
        // Into a smaller range while in overload, the input may get more than
        // the new limit: ask first.
        bool asked = false, no = false;
        // In overload the measured extremes are clipped, so the ends of the present range are
        // compared instead. With an upper end of 10 V and a new limit dropping from 40 V to 10 V,
        // the question is asked.
        if (overloaded && (newMax < oldMax || newMin > oldMin) && (newMax >= upper || newMin <= lower)) {
            asked = true;
            const std::string q = "Measured input voltage is in overload and might be higher than " +
                                  DAQCardOvervoltageLimitLabel.Caption + " for wanted range!\r\r" +
                                  "Do you still want to switch to this smaller range?\r\r" +
                                  "Note: range will reset to highest possible voltage range.";
            // Closing the dialog any other way than with Yes counts as a No.
            no = Ask(TChannelSetupDialogs::mbWarningYesNo, q) != TChannelSetupDialogs::mrYes;
        }
        // A measured value beyond the new limits, or a No, puts the widest range
        // back; no restart when that was the range already.
        if (measuredMax > newMax || measuredMin < newMin || no) {
            ch.CardGain = gain(0);
            GainsComboBox.SetItemIndex(0);
            // The user who has already answered the question knows about the reset and gets no
            // second message.
            if (!asked)
                Ask(TChannelSetupDialogs::mbWarningOk, "Measured input voltage is higher than " +
                                                           DAQCardOvervoltageLimitLabel.Caption +
                                                           " for wanted range!\r\r" +
                                                           "Note: range will reset to highest possible voltage range.");
            text.clear();
            // The label must show the limit of the range now in force, so it is read again after
            // the gain was put back.
            Driver()->GetInputProtection(newMax, newMin, input, text);
            DAQCardOvervoltageLimitLabel.Caption = text;
            DAQCardOvervoltageLimitLabel.Visible = !text.empty();
            // The card is still running with the widest range, so a restart would only interrupt
            // the acquisition.
            if (j == 0)
                return;
        }
        // The card takes the new gain only on a restart.
        RestartAcquisition();
    });
}

// ---- type of a non-programmable module ----------------------------------------------------------

void TChannelSetupLogic::NModulesComboBoxChange(TSetupCtl*)
{
    // The order matters: type and range are stored first, since the gain factor, texts and lists
    // that follow are derived from them.
    Guarded("ChannelSetupForm.NmodulesComboBoxChange", [&] {
        TVoskModule& m = *Module();
        const int i = NModulesComboBox.Index;
        // No selection, or an index past the table, leaves the module untouched.
        if (i < 0 || i >= int(std::size(kNonProgrammableTypes)))
            return;
        // The type starts in its first range.
        GainsComboBox.Visible = true;
        MeasureRangeLabel.Visible = true;
        m.ModuleType = static_cast<int16_t>(kNonProgrammableTypes[i]);
        m.Range = 1;
        // Held while the texts are written, so their change events are not treated as edits by the
        // user.
        Updating = true;
        // A module (not a direct input) sets the card gain from its output
        // range; the card restarts only when the gain changes.
        const double factor = m.HalfRangeFactor(true);
        // Direct inputs keep the gain chosen in the card range list.
        if (factor != Channel->CardGain && m.ModuleType < mtDirect) {
            Channel->CardGain = factor;
            RestartAcquisition();
        }
        // Default texts follow the type.
        if (!TextsEdited)
            SetTexts(ModuleQuantityText(m.ModuleType), ModuleChannelUnitText(m.ModuleType));
        UnitEditChange();
        // The gain list and the scaling follow the type.
        Updating = false;
        // Updating is released first so these steps run as for a normal change. The second
        // callback clears it again in case an earlier step left it set.
        SetVyrnGains();
        NEdit1Change(&NEdit);
        UpdateDegFButton();
    }, [&] { Updating = false; });
}

// ---- option handlers of their own ------------------------------------------------------------------

void TChannelSetupLogic::SetComboFontColor(TSetupCombo& combo, TColor color)
{
    // Only the colour changes; the text (and so the caret) stays.
    combo.FontColor = color;
}

// Returns true only when the value was stored; callers rebuild their range list on that. Exactly
// 0.25 is refused, and refused text stays red while the module keeps its former value.
bool TChannelSetupLogic::TakeExcitation(TSetupCombo& box)
{
    // Red until the text is an excitation above 0.25 V; nothing is sent: the
    // module is set by hand, the value only enters the scaling.
    SetComboFontColor(box, clSetupRed);
    long double v = 0;
    if (!ReadNumber(box.EditText, v) || v <= 0.25L)
        return false;
    SetComboFontColor(box, clSetupEditFont);
    Module()->ExcVoltage = static_cast<float>(v);
    return true;
}

void TChannelSetupLogic::VyrpBridgeExcComboBoxChange(TSetupCtl*)
{
    // The Loading test comes first, so filling the form neither recolours the box nor stores a
    // value. The ranges depend on the excitation, hence the refill.
    if (!Loading && TakeExcitation(VyrpBridgeExcComboBox))
        RefillRangeCombo();
}

// Callers clamp the tag to 0 to 2 before passing it on. SetTexts comes before the flag, so the
// shunt's texts are in place when they are marked as the channel's own.
void TChannelSetupLogic::TakeShunt(int tag)
{
    Module()->CurrentShunt = static_cast<uint8_t>(tag);
    SetTexts(ShuntQuantityTextOf(tag), ShuntUnitTextOf(tag));
    // Shunt texts are not the type's defaults: they stay the channel's own.
    TextsEdited = true;
}

void TChannelSetupLogic::VShunt2RadioButtonClick(TSetupCtl* sender)
{
    if (Loading)
        return;
    TVoskModule& m = *Module();
    TakeShunt(std::clamp(sender->Tag, 0, 2));
    // Current measurement over a shunt uses one fixed range per module type: 5 for VA and VB, 3
    // for the others.
    const uint8_t forced = (m.ModuleType == mtVyrpVA || m.ModuleType == mtVyrpVB) ? 5 : 3;
    // The module is sent its settings only if the range really moves; the shunt itself then
    // affects just the texts, the list and the scaling.
    if (m.Range != forced) {
        m.Range = forced;
        SendToModule(0);
    }
    UnitEditChange();
    std::string unit;
    RangeComboBox.Clear();
    // The list is rebuilt after CurrentShunt is stored, so its entries can follow the new shunt.
    m.SetRangeCombo(RangeComboBox, unit);
    Updating = true;
    SetupScaling(2);
    Updating = false;
}

// Short and shunt exclude each other: switching one on clears the other, while switching one off
// leaves the other alone. The references let both buttons share this code, and the sender must be
// a TSetupCheck.
void TChannelSetupLogic::ShortOrShunt(TSetupCtl* sender, bool shortButton)
{
    TVoskModule& m = *Module();
    uint8_t& on = shortButton ? m.ShortOn : m.ShuntOn;
    uint8_t& other = shortButton ? m.ShuntOn : m.ShortOn;
    if (static_cast<TSetupCheck*>(sender)->Checked) {
        on = 1;
        other = 0;
    } else {
        on = 0;
    }
    SendToModule(0);
}

void TChannelSetupLogic::ShortCircuitButtonClick(TSetupCtl* sender) { ShortOrShunt(sender, true); }

void TChannelSetupLogic::ShuntCalSpeedButtonClick(TSetupCtl* sender) { ShortOrShunt(sender, false); }

// Only the panels are locked, not the whole form. Each call with true needs a matching call with
// false, or the panels stay disabled.
void TChannelSetupLogic::ZeroButtonsBusy(bool busy)
{
    ModuleParPanel.Enabled = !busy;
    ScalingGroupBox.Enabled = !busy;
    ButtonsPanel.Enabled = !busy;
    SetCursor(busy ? 2 : 0);
    Refresh();
}

// Both zero functions share this frame: lock the panels, send one command and wait, show the
// resulting offset, unlock. ZeroChanged is set up front, whatever the outcome.
void TChannelSetupLogic::RunZero(bool amplifier, TSetupCtl& label, const char* logName)
{
    TVoskModule& m = *Module();
    ZeroChanged = true;
    ZeroButtonsBusy(true);
    Guarded(logName, [&] {
        if (Modules) {
            // The wait functions take no module argument, so CurrentModule must be set before
            // either is called.
            Modules->CurrentModule = &m;
            if (amplifier) {
                Modules->SendR8AndWait();
            } else {
                Modules->SendR7AndWait();
                // The type-24 bridge zero takes the output offset into the
                // zero offset and sends the custom range again.
                if (m.ModuleType == mtVyrpBridgeA && std::fabs(m.OutputOffset) > 0.00001f) {
                    // A zero offset of 1 and an output offset of 2 give 3. Output offsets up to
                    // 0.00001 count as none and cause no second send.
                    m.ZeroOffset = m.ZeroOffset + m.OutputOffset;
                    Modules->SendSetX();
                }
            }
        }
        // The label is written even without a module list, and then shows the stored offset.
        label.Caption = GenFmt(m.ZeroOffset, 3, 1) + " %";
        ShowZeroOffsetColour();
    });
    // Placed after the guarded block so that the panels are released after a failed command too.
    ZeroButtonsBusy(false);
}

void TChannelSetupLogic::BraSetZeroButtonClick(TSetupCtl*)
{
    RunZero(false, BridgeZeroOffsetValueLabel, "ChannelSetupForm.BraSetZeroButtonClick");
}

void TChannelSetupLogic::BrAResetZeroButtonClick(TSetupCtl*)
{
    RunZero(true, BridgeZeroOffsetValueLabel, "ChannelSetupForm.BrAResetZeroButtonClick");
}

void TChannelSetupLogic::FreqAFindTriggerButtonClick(TSetupCtl*)
{
    TVoskModule& m = *Module();
    ZeroButtonsBusy(true);
    Guarded("ChannelSetupForm.FreqAFindTriggerButtonClick", [&] {
        if (Modules) {
            Modules->CurrentModule = &m;
            // Only a successful search marks the zero as changed and refreshes the page; otherwise
            // the old trigger level stays on display.
            if (Modules->SendTAndWait()) {
                ZeroChanged = true;
                ChangemoduleSettings();
            }
        }
    });
    ZeroButtonsBusy(false);
}

void TChannelSetupLogic::ApplyTriggerLevel()
{
    TVoskModule& m = *Module();
    long double v = 0;
    if (ReadNumber(FreqATriggerLevelComboBox.EditText, v)) {
        // Out-of-range levels are pulled to the nearest limit: 500 becomes 120 and 0 becomes
        // 0.005.
        m.TriggerLevel = static_cast<float>(std::clamp(v, 0.005L, 120.0L));
        SendToModule(0);
        ZeroChanged = true;
    }
    // Runs for unreadable text as well, where nothing was stored or sent.
    ChangemoduleSettings();
}

// ---- pages of the non-programmable modules --------------------------------------------------------

void TChannelSetupLogic::VyrnBridgeExcComboBoxChange(TSetupCtl*)
{
    if (Loading || !TakeExcitation(VyrnBridgeExcComboBox))
        return;
    TVoskModule& m = *Module();
    std::string unit;
    GainsComboBox.Clear();
    m.SetRangeCombo(GainsComboBox, unit);
    // Rebuilding the list loses the selection. Ranges count from 1 on these pages, so range 1
    // selects entry 0.
    GainsComboBox.SetItemIndex(m.Range - 1);
}

void TChannelSetupLogic::VYRNChargeICPRadioClick(TSetupCtl* sender)
{
    if (Loading)
        return;
    // The coding is the reverse of the ChA buttons in ApplyOption, where charge is 0 and ICP is 1.
    Module()->InputMode = sender == &VYRNChargeICPRadio ? 0 : 1;
    UnitEditChange();
    SetVyrnGains();
}

namespace {
// Both tables are indexed by TcType and must stay the same length and order; entry 0 spans -200 to
// 1370, entry 2 spans -270 to 400.
constexpr float kTcLow[4] = {-200.0f, -200.0f, -270.0f, -270.0f};
constexpr float kTcHigh[4] = {1370.0f, 1000.0f, 400.0f, 1000.0f};
} // namespace

void TChannelSetupLogic::SpecTCTypeComboBoxChange(TSetupCtl*)
{
    if (Loading)
        return;
    TVoskModule& m = *Module();
    const int i = SpecTCTypeComboBox.Index;
    if (i < 0 || i > 3)
        return;
    m.TcType = static_cast<uint8_t>(i);
    // The limits are only narrowed, never widened: an upper limit of 1370 becomes 400 on a change
    // to entry 2 and stays 400 on the way back. The gain list is rebuilt only when a limit moved.
    if (m.SpecLow < kTcLow[i]) {
        m.SpecLow = kTcLow[i];
        SetVyrnGains();
    }
    if (m.SpecHigh > kTcHigh[i]) {
        m.SpecHigh = kTcHigh[i];
        SetVyrnGains();
    }
}

void TChannelSetupLogic::SpecTMinEditChange(TSetupCtl*)
{
    if (Loading)
        return;
    TVoskModule& m = *Module();
    // Both fields turn red first and lose the colour only when the pair is valid, since an error
    // in one makes the other unusable too.
    SpecTMinEdit.FontColor = clSetupRed;
    SpecTmaxEdit.FontColor = clSetupRed;
    long double lo = 0, hi = 0;
    // The stored type is clamped because it indexes the limit tables.
    const int t = std::clamp<int>(m.TcType, 0, 3);
    if (!ReadNumber(SpecTMinEdit.Text, lo) || !ReadNumber(SpecTmaxEdit.Text, hi))
        return;
    // The limits must lie within the sensor's range and at least 1 apart: 10 to 10.5 is refused,
    // 10 to 11 is accepted.
    if (lo < kTcLow[t] || hi > kTcHigh[t] || hi < lo + 1.0L)
        return;
    // Both values are stored together after all checks, so the module never holds one new and one
    // old limit.
    m.SpecLow = static_cast<float>(lo);
    m.SpecHigh = static_cast<float>(hi);
    SpecTMinEdit.FontColor = clSetupEditFont;
    SpecTmaxEdit.FontColor = clSetupEditFont;
}

void TChannelSetupLogic::VNNoShuntRadioButtonClick(TSetupCtl* sender)
{
    if (Loading)
        return;
    TakeShunt(std::clamp(sender->Tag, 0, 2));
    UnitEditChange();
    // Shunt measurement uses range 4 here, set before the gain list is rebuilt so that the list
    // can show it.
    Module()->Range = 4;
    SetVyrnGains();
}

} // namespace kv
