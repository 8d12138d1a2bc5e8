// The channel setup form: how the module in front of the channel is shown
// (page and control styles by type, every setting copied into its control).
#include <algorithm>
#include <cmath>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"
#include "modules/forms/ChannelSetupLogic.h"
#include "platform/SysUtils.h"

namespace kv {

namespace {

// Tolerance of the trigger-level item i when it is matched to a level.
double TriggerTolerance(int i)
{
    if (i <= 1) return 0.5;
    if (i <= 3) return 0.1;
    if (i <= 5) return 0.01;
    if (i == 6) return 0.05;
    return 0.01;
}

void CommaItems(TSetupCombo& c)
{
    for (std::string& s : c.Items)
        s = ChangeComma(s);
}

} // namespace

bool TChannelSetupLogic::UsesCardRanges() const
{
    const TVoskModule* m = Module();
    const int t = m ? m->ModuleType : mtDirect;
    return t == mtDirect || t == mtVyrnAin || t == mtVyrnDiff;
}

void TChannelSetupLogic::ShowPageFor(int type)
{
    const TVoskModule& m = *Module();
    // Both switching boxes start as pure lists.
    RangeComboBox.Editable = false;
    BraAExcRev2ComboBox.Editable = false;
    RangeUnitLabel.Visible = false;
    std::string page = "Empty";
    switch (type) {
    case mtVyrpV: page = "Voltage"; break;
    case mtVyrpBridge: page = "Bridge"; break;
    case mtVyrpCharge: page = "Charge"; break;
    case mtVyrpTrq: page = "Trq"; break;
    case mtVyrpFreq: page = "Freq"; break;
    case mtVyrpAcc: page = "Acc"; break;
    case mtVyrpChargeA:
        page = "ChargeA";
        RangeComboBox.Editable = true;
        RangeUnitLabel.Visible = true;
        break;
    case mtVyrpBridgeA:
        if (m.IsNotRev100()) {
            page = "BridgeARev2";
            const bool fw = m.IsNewFirmware();
            RangeComboBox.Editable = fw;
            BraAExcRev2ComboBox.Editable = fw;
            for (TSetupCtl* c : {static_cast<TSetupCtl*>(&RangeUnitLabel), &BraOffsetLabel, &BrAOffsetUnitLabel,
                                 static_cast<TSetupCtl*>(&BrAOffsetComboBox), &BridgeZeroOffsetLabel,
                                 &BridgeZeroOffsetValueLabel})
                c->Visible = fw;
            if (fw)
                CommaItems(BraAExcRev2ComboBox);
        } else {
            page = "BridgeA";
        }
        break;
    case mtVyrpFreqA:
        page = "FreqA";
        CommaItems(FreqATriggerLevelComboBox);
        break;
    case mtVyrpAccA: page = "ACC-A"; break;
    case mtVyrpChargeB:
        page = "ChargeB";
        RangeComboBox.Editable = true;
        RangeUnitLabel.Visible = true;
        break;
    case mtVyrpBridgeB:
        page = "BridgeB";
        RangeComboBox.Editable = true;
        RangeUnitLabel.Visible = true;
        CommaItems(BrBExcVoltageComboBox);
        break;
    case mtVyrpVA:
    case mtVyrpVB:
        page = "Voltage";
        VA_OptionPanel.Visible = true;
        break;
    default: break;
    }
    SpecModulesNotebook.ActivePage = page;
    // A box that turns into a list leaves any half-typed state behind.
    RangeComboBox.Color = clSetupEditBack;
    BraAExcRev2ComboBox.Color = clSetupEditBack;
}

void TChannelSetupLogic::ChangemoduleSettings()
{
    Guarded("ChannelSetupForm.ChangemoduleSettings", [&] {
        TVoskModule& m = *Module();
        CheckModuleOnBus(m);
        ShowInputOptions(m);
        ShowBridgeBConfig(m);
        ShowBridgeAConfig(m);
        ShowBridgeCalibration(m);
        ShowSeriesABOptions(m);
        ShowTriggerLevel(m);
    });
}

void TChannelSetupLogic::CheckModuleOnBus(TVoskModule& m)
{
    // Outside a load the module is checked on the bus; where that changed its
    // range or filter, the lists follow.
    const uint8_t range = m.Range, filter = m.Filter;
    if (!Loading && Modules) {
        Modules->CurrentModule = &m;
        Modules->ModuleCheck(Channel->Index);
        if (m.Range != range || m.Filter != filter) {
            m.SelectRangeItem(RangeComboBox);
            m.SetDefaultFilter(FilterComboBox);
        }
    }
}

void TChannelSetupLogic::ShowInputOptions(const TVoskModule& m)
{
    // The two-way options of the charge, frequency and accelerometer pages.
    SetPair(ICPRadioButton, ChargeRadioButton, m.InputMode);
    SetPair(V3Button, V300Button, m.FreqInputRange);
    SetPair(Acc4mAButton, Acc8mAButton, m.CurrentSource);
    SetPair(Acc02HzButton, Acc004HzButton, m.Highpass);
    SetPair(AccACurrent4mAButton, AccACurrent8mAButton, m.CurrentSource);
    SetPair(AccAHPRange1Button, AccAHPRange2Button, m.Highpass);
    // The bridge page's excitation, as typed text rather than a list entry.
    VyrpBridgeExcComboBox.FontColor = clSetupEditFont;
    VyrpBridgeExcComboBox.EditText = GenFmt(m.ExcVoltage, 11, 11);
    VyrpBridgeExcComboBox.Index = -1;
    // The voltage page's current shunt.
    if (m.ModuleType == mtVyrpV) {
        if (m.CurrentShunt == 0) SetRadio(VNoShuntRadioButton);
        if (m.CurrentShunt == 1) SetRadio(VShunt1RadioButton);
        if (m.CurrentShunt == 2) SetRadio(VShunt2RadioButton);
    }
    // The charge-A page: high-pass, input and integration.
    ChAHighpassComboBox.SetItemIndex(m.Highpass);
    SetPair(ChAChargeRadioButton, ChAICPRadioButton, m.InputMode);
    if (m.Integration == 0) SetRadio(ChAInt0RadioButton);
    if (m.Integration == 1) SetRadio(ChAInt1RadioButton);
    if (m.Integration == 2) SetRadio(ChAInt2RadioButton);
}

void TChannelSetupLogic::ShowOffset(TSetupCombo& box, float value)
{
    // The entry equal to the value (else "0"), and the value itself as the
    // box's text.
    box.SetItemIndex(3);
    for (int i = 0; i < box.Count(); ++i) {
        long double x = 0;
        if (ReadNumber(box.Items[static_cast<size_t>(i)], x) && static_cast<float>(x) == value)
            box.SetItemIndex(i);
    }
    box.EditText = OffsetText(value) + " ";
}

void TChannelSetupLogic::ShowBridgeBConfig(const TVoskModule& m)
{
    ShowOffset(BrBOffsetComboBox, m.OutputOffset);
    // Bridge-B configuration and shunt; the voltage input is the
    // last entry.
    const int8_t signedMode = static_cast<int8_t>(m.BridgeMode);
    BrBConfigComboBox.SetItemIndex(signedMode >= 0 ? m.BridgeMode : 6);
    BrBShuntComboBox.SetItemIndex(m.ShuntType);
    // Bridge-B excitation: the entry of the module's code, with the
    // effective value as its text; the voltage input keeps the second entry.
    if (BrBConfigComboBox.Index != 6) {
        BrBExcVoltageComboBox.SetItemIndex(0);
        for (int c = 0; c <= 6; ++c)
            if (c == m.ExcitationCodeB())
                BrBExcVoltageComboBox.SetItemIndex(6 - c);
        BrBExcVoltageComboBox.EditText = GenFmt(m.EffectiveExcitation(), 4, 4) + " ";
    } else {
        BrBExcVoltageComboBox.SetItemIndex(1);
    }
    // Bridge options and the shunt only for a bridge.
    BrBBridgeOptPanel.Visible = m.BridgeMode != kBridgeVoltage;
    BrBShuntComboBox.Visible = signedMode >= 0;
}

void TChannelSetupLogic::ShowBridgeAConfig(const TVoskModule& m)
{
    // The second revision maps the bridge modes onto its five entries
    // (voltage last); the first lists them in order.
    const int8_t signedMode = static_cast<int8_t>(m.BridgeMode);
    if (m.IsNotRev100()) {
        int config;
        switch (m.BridgeMode) {
        case 0: case 5: config = 0; break;
        case 1: case 4: config = 1; break;
        case 2: config = 2; break;
        case 3: config = 3; break;
        case kBridgeVoltage: config = 4; break;
        default: config = 0; break;
        }
        BraAConfigRev2ComboBox.SetItemIndex(config);
        BraShuntComboBox.SetItemIndex(signedMode >= 3 ? 1 : 0);
        if (config != 4) {
            static const int codes[7] = {4, 3, 2, 1, 6, 5, 0};
            BraAExcRev2ComboBox.SetItemIndex(0);
            for (int i = 0; i < 7; ++i)
                if (codes[i] == m.ExcitationCode())
                    BraAExcRev2ComboBox.SetItemIndex(i);
            BraAExcRev2ComboBox.EditText = GenFmt(m.EffectiveExcitation(), 4, 4) + " ";
        } else {
            BraAExcRev2ComboBox.SetItemIndex(1);
        }
        BraABridgeOptRev2Panel.Visible = m.BridgeMode != kBridgeVoltage;
        BraShuntComboBox.Visible = signedMode >= 0;
        BraShuntComboBox.Enabled = m.BridgeMode != 2 && m.BridgeMode != 3;
    } else {
        BraAConfigComboBox.SetItemIndex(signedMode < 0 ? 4 : m.BridgeMode);
        if (BraAConfigComboBox.Index != 4)
            BraAExcComboBox.SetItemIndex(4 - m.ExcitationCode());
        else
            BraAExcComboBox.SetItemIndex(1);
        BraABridgeOptPanel.Visible = m.BridgeMode != kBridgeVoltage;
    }
}

void TChannelSetupLogic::ShowBridgeCalibration(const TVoskModule& m)
{
    // Shunt calibration only for a quarter bridge (on series B, with a shunt).
    const bool quarter = m.BridgeMode == 2 || m.BridgeMode == 3;
    ShuntCalButton.Visible = m.ModuleType == mtVyrpBridgeB ? quarter && m.ShuntType > 0 : quarter;
    BrBShuntCalSpeedButton.Enabled = m.ShuntType > 0;
    // Strain gauge and resistor values.
    BridgeUseKFCheckBox.Checked = m.StrainMode == 1;
    BridgeKEdit.Text = GenFmt(m.GaugeFactor(), 4, 4);
    BridgeFEdit.Text = GenFmt(m.BridgeScale(), 4, 4);
    ShowResistances(3);
    BridgeCorrEdit.Text = GenFmt(m.BridgeFactor(), 4, 4);
    // The zero offset; on a load also the calibration resistors and the
    // wire resistance.
    BrBZeroOffsetValueLabel.Caption = GenFmt(m.ZeroOffset, 3, 1) + " %";
    BridgeZeroOffsetValueLabel.Caption = BrBZeroOffsetValueLabel.Caption;
    ShowZeroOffsetColour();
    if (Loading) {
        BridgeResistorsChanged();
        ShowWireResistance();
    }
}

void TChannelSetupLogic::ShowSeriesABOptions(const TVoskModule& m)
{
    // The bridge-A output offset.
    ShowOffset(BrAOffsetComboBox, m.OutputOffset);
    // The filter type, which each module family keeps in a field of its own.
    const int t = m.ModuleType;
    FilterTypeComboBox.Visible = t == mtVyrpBridgeA || t == mtVyrpChargeB || t == mtVyrpBridgeB || t == mtVyrpVA || t == mtVyrpVB;
    FilterTypeComboBox.SetItemIndex(t == mtVyrpBridgeA || t == mtVyrpBridgeB ? m.FilterType : t == mtVyrpChargeB ? m.ChargeFilterType : m.VFilterType);
    // The charge-B page: input offset and coupling.
    ShowOffset(ChBInputOffsetComboBox, m.ChargeOffset);
    SetPair(ChBDCRadioButton, ChBACRadioButton, m.HighpassOn);
    // The charge-B module's isolation.
    if (t == mtVyrpChargeB)
        VYRP_InfoLabel.Caption =
            "isolation: " + MsgStrings().GetMsg(m.Isolation == 0 ? "strOn" : "strOff");
    // The accelerometer-A page.
    SetPair(AccACurrent4mAButton, AccACurrent8mAButton, m.CurrentSource);
    SetPair(AccAHPRange1Button, AccAHPRange2Button, m.Highpass);
    // The voltage-A/B pages: coupling and bipolar or unipolar.
    SetPair(VA_Coupling_DC_RadioButton, VA_Coupling_AC_RadioButton, m.CouplingAC);
    SetPair(VA_Mode_Bipolar_RadioButton, VA_Mode_Unipolar_RadioButton, m.Unipolar);
    // Type 34's common-mode limit depends on the range.
    if (t == mtVyrpVA)
        VYRP_InfoLabel.Caption = m.Range > 5 ? "max common mode = 5 V" : "max common mode = 200 V";
    // The frequency-A page: input coupling and output filter.
    SetPair(FreqAInputCouplingAC, FreqAInputCouplingDC, m.Coupling);
    SetPair(FreqAOutputFilterSlow, FreqAOutputFilterFast, m.OutputFilter);
}

void TChannelSetupLogic::ShowTriggerLevel(const TVoskModule& m)
{
    // The frequency-A trigger level: the entry it lies within the tolerance
    // of, else the value as typed text.
    FreqATriggerLevelComboBox.Color = clSetupEditBack;
    const double level = m.TriggerLevel;
    int found = -1;
    for (int i = 0; i < FreqATriggerLevelComboBox.Count() && found < 0; ++i) {
        long double v = 0;
        if (!ReadNumber(FreqATriggerLevelComboBox.Items[static_cast<size_t>(i)], v))
            continue;
        const double tol = TriggerTolerance(i);
        if (level * (1.0 + tol) > v && level * (1.0 - tol) < v)
            found = i;
    }
    if (found >= 0) {
        FreqATriggerLevelComboBox.SetItemIndex(found);
    } else {
        FreqATriggerLevelComboBox.Index = -1;
        FreqATriggerLevelComboBox.EditText = GenFmt(level, 3, 1) + " ";
    }
}

void TChannelSetupLogic::SetVyrnGains()
{
    Guarded("ChannelSetupForm.SetVyrnGains", [&] {
        TVoskModule& m = *Module();
        const int t = m.ModuleType;
        // The option page of a non-programmable module.
        std::string page = "Empty";
        if (t == mtVyrnV) {
            page = "Voltage";
            if (m.CurrentShunt == 0) SetRadio(VNNoShuntRadioButton);
            if (m.CurrentShunt == 1) SetRadio(VNShunt1RadioButton);
            if (m.CurrentShunt == 2) SetRadio(VNShunt2RadioButton);
        } else if (t == mtVyrnBridge || t == mtVyrnBridgeM) {
            page = "Bridge";
            VyrnBridgeExcComboBox.FontColor = clSetupEditFont;
            VyrnBridgeExcComboBox.EditText = GenFmt(m.ExcVoltage, 5, 1);
            VyrnBridgeExcComboBox.Index = -1;
        } else if (t == mtVyrnCharge) {
            page = "Charge";
            SetPair(VYRNChargeICPRadio, VYRNChargeChargeRadio, m.InputMode);
        } else if (t == mtVyrnThermSpec || t == mtVyrnRtdSpec) {
            page = "Therm";
            ThermTCTypeLabel.Visible = t == mtVyrnThermSpec;
            SpecTCTypeComboBox.Visible = t == mtVyrnThermSpec;
            SpecTMinEdit.Text = GenFmt(m.SpecLow, 4, 1);
            SpecTmaxEdit.Text = GenFmt(m.SpecHigh, 4, 1);
            SpecTCTypeComboBox.SetItemIndex(m.TcType);
        }
        VyrnSpecNotebook.ActivePage = page;
        // The gain list holds the card's ranges or the module's own.
        GainsComboBox.Clear();
        if (UsesCardRanges()) {
            // The card's ranges at the module's amplification; a direct input
            // also shows its overvoltage limit.
            if (Driver()) {
                std::vector<std::string> items;
                Driver()->SetGainsCombo(items, m.ModuleAmpl());
                for (const std::string& s : items)
                    GainsComboBox.Add(s);
            }
            const bool offset = Driver() && Driver()->CardOffsetAvailable;
            CardOffsetLabel.Visible = offset;
            CardOffsetComboBox.Visible = offset;
            CardOffsetUnitLabel.Visible = offset;
            if (offset)
                FillCardOffsetCombo();
            if (Driver())
                GainsComboBox.SetItemIndex(Driver()->GetGainIndex(static_cast<float>(Channel->CardGain)) - 1);
            MeasureRangeLabel.FontColor = clSetupBlack;
            NModulesWarningPanel.Height = 1;
            NModulesWarningPanel.Caption.clear();
            DAQCardOvervoltageLimitLabel.Caption.clear();
            if (t == mtDirect && Driver()) {
                float mx = 0, mn = 0;
                std::string text;
                const TChannelData& ch = *Channel;
                const int input = ch.ID.Count > 0 ? ch.ID.V[std::min<int>(ch.ID.Count, 5) - 1] : ch.Index;
                Driver()->GetInputProtection(mx, mn, input, text);
                DAQCardOvervoltageLimitLabel.Caption = text;
            }
        } else {
            // The module's own ranges, in red: they must be set on the module.
            std::string unit;
            m.SetRangeCombo(GainsComboBox, unit);
            GainsComboBox.SetItemIndex(m.Range - 1);
            MeasureRangeLabel.FontColor = clSetupRed;
            NModulesWarningPanel.Height = 18;
            NModulesWarningPanel.Caption = MsgStrings().GetMsg("SetRedValues");
            DAQCardOvervoltageLimitLabel.Caption.clear();
        }
        DAQCardOvervoltageLimitLabel.Visible = !DAQCardOvervoltageLimitLabel.Caption.empty();
    });
}

} // namespace kv
