// The channel setup form: creation, loading from the channel, OK, Cancel,
// closing, and the helpers every part of the form shares.
#include "modules/forms/ChannelSetupLogic.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "DaqObjects/CommonDaq.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModuleTypes.h"
#include "platform/SysUtils.h"

namespace kv {

// The precision counts significant digits, not decimals: with a precision of 5, 1234.567 becomes
// 1234.6. In the general format the last argument concerns only the exponent, so it does not add
// decimals.
std::string GenFmt(long double value, int precision, int digits)
{
    return FloatToStrF(value, TFloatFormat::ffGeneral, precision, digits);
}

// The result goes through a local, so value keeps what it held when the text cannot be read.
// Callers can therefore test the return value and leave their own number alone. Infinities and NaN
// are refused as well, and the test is made on a double, so a number beyond the range of a double
// fails too.
bool ReadNumber(const std::string& text, long double& value)
{
    long double v = 0;
    if (!ReadTypedNumber(text, v) || !std::isfinite(static_cast<double>(v)))
        return false;
    value = v;
    return true;
}

// Both module members are constructed before the body runs, so FormCreate finds a complete object.
// The constructor only gives the controls their starting state. A channel has to be assigned
// before Initiate can load anything.
TChannelSetupLogic::TChannelSetupLogic() : ModuleCopy(this), ScratchModule(this) { FormCreate(); }

TChannelSetupLogic::~TChannelSetupLogic() = default;

// ---- small helpers ------------------------------------------------------------

TVoskModule* TChannelSetupLogic::Module() const { return Channel ? Channel->GetModule() : nullptr; }

// Without a module the factor is 1, which leaves a product unchanged, so callers can multiply by
// it without testing for a module first.
float TChannelSetupLogic::A() const
{
    TVoskModule* m = Module();
    return m ? m->ModuleAmpl() : 1.0f;
}

// The counterpart of A for sums: 0 without a module, so adding or subtracting it changes nothing.
// Initiate uses the two together to place the second scaling point.
float TChannelSetupLogic::MO() const
{
    TVoskModule* m = Module();
    return m ? m->ModuleOffset() : 0.0f;
}

void TChannelSetupLogic::SetCursor(int cursor)
{
    // The hooks of View are optional. Each is tested before its call, here and in Refresh and
    // ProcessMessages, so the logic also runs with no window attached.
    if (View.SetCursor)
        View.SetCursor(cursor);
}

void TChannelSetupLogic::Refresh()
{
    if (View.Refresh)
        View.Refresh();
}

void TChannelSetupLogic::ProcessMessages()
{
    if (View.ProcessMessages)
        View.ProcessMessages();
}

int TChannelSetupLogic::Ask(TChannelSetupDialogs::TKind kind, const std::string& text, const std::string& caption)
{
    // The form is redrawn first, so that it shows its current state while the message box waits
    // for an answer.
    Refresh();
    // With no dialog hook the answer is the one that declines: No to a yes/no question, Abort
    // where the choice is abort or ignore, and Ok for the rest. Code that asks before doing
    // something therefore does not go ahead unattended.
    if (!Dialogs.MessageBox)
        return kind == TChannelSetupDialogs::mbWarningYesNo ? TChannelSetupDialogs::mrNo
               : kind == TChannelSetupDialogs::mbWarningAbortIgnore ? TChannelSetupDialogs::mrAbort
                                                                    : TChannelSetupDialogs::mrOk;
    return Dialogs.MessageBox(kind, text, caption.empty() ? Env.ApplicationTitle : caption);
}

// Checks one button and clears the listed buttons that share its Group number. The list is kept by
// hand: a new radio button needs a place here as well as a row in CreateRadioGroups, or it stays
// checked when a neighbour is chosen. The short and shunt pairs have group numbers but are not in
// this list, so this method does not release them.
void TChannelSetupLogic::SetRadio(TSetupCheck& button)
{
    for (TSetupCheck* b : {&ChargeRadioButton, &ICPRadioButton, &V300Button, &V3Button, &Acc004HzButton,
                           &Acc02HzButton, &Acc8mAButton, &Acc4mAButton, &VNoShuntRadioButton, &VShunt1RadioButton,
                           &VShunt2RadioButton, &VA_Coupling_AC_RadioButton, &VA_Coupling_DC_RadioButton,
                           &VA_Mode_Bipolar_RadioButton, &VA_Mode_Unipolar_RadioButton, &ChAICPRadioButton,
                           &ChAChargeRadioButton, &ChAInt0RadioButton, &ChAInt1RadioButton, &ChAInt2RadioButton,
                           &FreqAInputCouplingDC, &FreqAInputCouplingAC, &FreqAOutputFilterFast,
                           &FreqAOutputFilterSlow, &AccAHPRange2Button, &AccAHPRange1Button, &AccACurrent8mAButton,
                           &AccACurrent4mAButton, &ChBACRadioButton, &ChBDCRadioButton, &VYRNChargeChargeRadio,
                           &VYRNChargeICPRadio, &VNNoShuntRadioButton, &VNShunt1RadioButton, &VNShunt2RadioButton,
                           &IntegrationNoneRadioButton, &IntegrationSingleRadioButton,
                           &IntegrationDoubleRadioButton, &ScaleRadio, &SensitivityRadio, &rbFastUpdate,
                           &rbSlowUpdate})
        if (b != &button && b->Group == button.Group)
            b->Checked = false;
    button.Checked = true;
}

// A value other than 0 or 1 leaves both buttons as they were, so a setting that fits neither
// choice does not select one by accident.
void TChannelSetupLogic::SetPair(TSetupCheck& zero, TSetupCheck& one, int value)
{
    if (value == 0)
        SetRadio(zero);
    else if (value == 1)
        SetRadio(one);
}

void TChannelSetupLogic::ShowRangeUnit(const std::string& unit) { RangeUnitLabel.Caption = unit; }

void TChannelSetupLogic::RefillRangeCombo()
{
    // The unit starts empty, so with no module the list ends up empty and the label is cleared,
    // rather than both still showing the previous module.
    std::string unit;
    RangeComboBox.Clear();
    if (TVoskModule* m = Module())
        m->SetRangeCombo(RangeComboBox, unit);
    ShowRangeUnit(unit);
}

// The number of significant digits grows with the size of the value, up to three. The magnitude is
// raised to at least 1 before the logarithm, which avoids the logarithm of zero and a negative
// digit count. So 5.27 has log10 of about 0.7, truncated to 0, plus 2 gives two digits: 5.3. For
// 47.36 it is 1 + 2 = 3 digits: 47.4. For 250 the sum is 4, cut to 3.
std::string TChannelSetupLogic::OffsetText(float v) const
{
    const long double a = std::fabs(static_cast<long double>(v));
    const int p = std::min(static_cast<int>(Trunc(std::log10(std::max(a, 1.0L)))) + 2, 3);
    return GenFmt(v, p, 1);
}

// Tells by address whether a control is one of the lists that can take typed values. This is a
// fixed set and not the Editable flag: the range list belongs to it although Initiate clears that
// flag on each load. Keep it the same as the set in EditableCombos.
bool TChannelSetupLogic::IsEditableCombo(const TSetupCtl* ctl) const
{
    for (const TSetupCombo* c : {&RangeComboBox, &ChBInputOffsetComboBox, &BrAOffsetComboBox, &BraAExcRev2ComboBox,
                                 &FreqATriggerLevelComboBox, &BrBExcVoltageComboBox, &BrBOffsetComboBox})
        if (c == ctl)
            return true;
    return false;
}

std::vector<TSetupCombo*> TChannelSetupLogic::EditableCombos()
{
    // The pointers refer to members of this object, so they must not be kept longer than the form
    // itself.
    return {&RangeComboBox, &ChBInputOffsetComboBox, &BrAOffsetComboBox, &BraAExcRev2ComboBox,
            &FreqATriggerLevelComboBox, &BrBExcVoltageComboBox, &BrBOffsetComboBox};
}

// ---- creation ---------------------------------------------------------------------

void TChannelSetupLogic::FormCreate()
{
    Guarded("ChannelSetupForm.FormCreate", [&] {
        // The bar graph's picture, in the panel colour until the first reading.
        BarBitmap = QImage(200, 200, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it has to be filled before anything draws it.
        BarBitmap.fill(ToQColor(clSetupPanel));
        FirstTick = true;
        // The texts, lists and states each part of the form starts with.
        CreateButtonsPanel();
        CreateChannelPage();
        CreateModuleBoxes();   // the non-programmable module types
        CreateModulePages();
        CreateBridgePages();
        CreateVyrnPages();
        CreateScaling();
        CreateBridgeCal();
        CreateRadioGroups();
        CreateFieldColours();
        // This has to follow CreateBridgePages and CreateBridgeCal, because the hint for the
        // excitation button is put together from captions those two set.
        CreateHints();
        CreateExcitationLists();
        // ModuleCopy and ScratchModule are members: nothing to make.
    });
}

// The caption, the bottom buttons and the two hidden panels beside them.
void TChannelSetupLogic::CreateButtonsPanel()
{
    Form.Caption = "Channel setup";
    OkButton.Caption = "&Ok";
    CancelButton.Caption = "&Cancel";
    PowOnDefaultLabel.Caption = "PowerOnDefault";
    StorePowerOnDefault.Caption = "Set";
    ResetPowerOnCheckBox.Caption = "Reset";
    PowOnDefaultPanel.Visible = false;
    TestControlPanel.Caption = "   TEST CONTROL";
    TestPanel.Visible = false;
}

// The page buttons and the General, Math and NI DSA panels.
void TChannelSetupLogic::CreateChannelPage()
{
    GeneralSpeedButton.Caption = "General";
    MathSpeedButton.Caption = "Math";
    NIDSASpeedButton.Caption = "NI DSA";
    MathSpeedButton.Visible = false;
    GeneralSpeedButton.Checked = true;
    MathPanel.Visible = false;
    NIDSAPanel.Visible = false;
    ChanNameLabel.Caption = "Channel name";
    UnitsLabel.Caption = "Units";
    ColorLabel.Caption = "Color";
    MTypeLabel.Caption = "Measurement type";
    MTypeLabel.Visible = false;
    MTypeComboBox.Visible = false;
    DCRemovalLabel.Caption = "DC removal (high pass filter)";
    // The order is fixed by Initiate, which turns the channel's cutoff frequency into a position
    // in this list. An entry added or moved here needs the same change in the thresholds there.
    FiltersComboBox.SetItems({"None", "0.1 Hz", "0.3 Hz", "1 Hz", "3 Hz", "10 Hz"});
    IntegratorLabel.Caption = "Integration";
    IntegrationNoneRadioButton.Caption = "None";
    IntegrationSingleRadioButton.Caption = "Single";
    IntegrationDoubleRadioButton.Caption = "Double";
    // The tags are the values of the channel's IntegrationMode: 0 for none, -1 for single and -2
    // for double integration. Initiate compares the mode with the same three numbers when it
    // checks a button.
    IntegrationNoneRadioButton.Tag = 0;
    IntegrationSingleRadioButton.Tag = -1;
    IntegrationDoubleRadioButton.Tag = -2;
    IntGainLabel.Caption = "Integrator gain";
    ACCouplingCheckBox.Caption = "AC coupling";
    ICPInputCheckBox.Caption = "ICP input";
    NiDSAWarningPanel.Caption = "It is recommended to use AC coupling with ICP input.";
}

// The two module boxes; the list of the non-programmable module types.
void TChannelSetupLogic::CreateModuleBoxes()
{
    ModuleGroupBox.Caption = " Module parameters ";
    RangeLabel.Caption = "Range";
    FilterLabel.Caption = "Lowpass filter";
    FilterTypeComboBox.SetItems({"Be", "Bu"});
    FilterTypeComboBox.Hint = "FLowpass filter type: Be=Bessel ; Bu=Butterworth";
    NModulesGroupBox.Caption = " Non - programmable modules ";
    ModuleTypeLabel.Caption = "Module type";
    MeasureRangeLabel.Caption = "Measure range";
    // The first entry gets its own text, and the loop starts at 1, so position i in the list still
    // stands for kNonProgrammableTypes[i]. Initiate depends on this when it looks up the position
    // of a module's type.
    NModulesComboBox.SetItems({"No amplifier"});
    for (size_t i = 1; i < std::size(kNonProgrammableTypes); ++i)
        NModulesComboBox.Items.push_back(ModuleTypeName(kNonProgrammableTypes[i]));
}

// The option pages of the programmable modules, but for the bridge pages.
void TChannelSetupLogic::CreateModulePages()
{
    InputTypeLabel.Caption = "Input type";
    ChargeRadioButton.Caption = "Charge";
    ICPRadioButton.Caption = "ICP";
    VRangeLabel.Caption = "Voltage range";
    V300Button.Caption = "300 V";
    V3Button.Caption = "3 V";
    ACCHighPassLabel.Caption = "High pass filter";
    Acc004HzButton.Caption = "0.006 Hz";
    Acc02HzButton.Caption = "0.03 Hz";
    ACCSensorSupplyLabel.Caption = "Sensor supply";
    Acc8mAButton.Caption = "8 mA";
    Acc4mAButton.Caption = "4 mA";
    VyrpBridgeExcLabel.Caption = "Excitation voltage";
    VyrpBridgeExcUnitLabel.Caption = "V";
    VyrpBridgeRedPanel.Caption = "Values in red must be set manually in the module!";
    TrqWarningPanel.Caption = "Measure range is ten times lower if gain set to high.";
    VShuntTypeLabel.Caption = "Shunt type";
    VNoShuntRadioButton.Caption = "None";
    VShunt1RadioButton.Caption = "Shunt 1 (up to 20 mA)";
    VShunt2RadioButton.Caption = "Shunt 2 (up to 5 A)";
    VNoShuntRadioButton.Tag = 0;
    VShunt1RadioButton.Tag = 1;
    VShunt2RadioButton.Tag = 2;
    VShuntNotePanel.Caption = "For current measurement connect shunt adapter.";
    VA_Coupling_Label.Caption = "Coupling";
    VA_Coupling_AC_RadioButton.Caption = "AC";
    VA_Coupling_DC_RadioButton.Caption = "DC";
    VA_InputMode_Label.Caption = "Input mode";
    VA_Mode_Bipolar_RadioButton.Caption = "Bipolar";
    VA_Mode_Unipolar_RadioButton.Caption = "Unipolar";
    ChAHighpassFilterLabel.Caption = "Highpass filter";
    ChAHighpassComboBox.SetItems({"0,1 Hz", "1 Hz", "10 Hz"});
    ChAInputTypeLabel.Caption = "Input type";
    ChAICPRadioButton.Caption = "ICP";
    ChAChargeRadioButton.Caption = "Charge";
    ChAIntegrationLabel.Caption = "Integration";
    ChAInt0RadioButton.Caption = "None";
    ChAInt1RadioButton.Caption = "Single";
    ChAInt2RadioButton.Caption = "Double";
    FreqAInputCouplingLabel.Caption = "Input Coupling";
    FreqAInputCouplingDC.Caption = "DC";
    FreqAInputCouplingAC.Caption = "AC";
    FreqATriggerLevelLabel.Caption = "TriggerLevel";
    // The items are bare numbers and the unit has a label of its own, so that an item and a typed
    // value can be read in the same way. An item with the unit in it could make ComboIndexOfValue
    // give up on the whole list.
    FreqATriggerLevelComboBox.SetItems({"0.01 ", "0.03 ", "0.1 ", "0.3 ", "1 ", "3 ", "10 ", "30 ", "100 "});
    FreqATriggerLevelUnitLabel.Caption = "V";
    FeqAOutputFilterLabel.Caption = "Output Filter";
    FreqAOutputFilterFast.Caption = "Fast";
    FreqAOutputFilterSlow.Caption = "Slow";
    FreqAFindTriggerButton.Caption = "Find Trigger";
    FreqAHPFilterLabel.Caption = "High pass filter";
    AccAHPRange2Button.Caption = "0.5 Hz";
    AccAHPRange1Button.Caption = "5 Hz";
    FreqASensorSupplyLabel.Caption = "Sensor supply";
    AccACurrent8mAButton.Caption = "8 mA";
    AccACurrent4mAButton.Caption = "4 mA";
    ChBInputCouplingLabel.Caption = "Input Coupling";
    ChBACRadioButton.Caption = "AC";
    ChBDCRadioButton.Caption = "DC";
    ChBOffsetLabel.Caption = "Offset";
    ChBInputOffsetComboBox.SetItems({"100 ", "80 ", "50 ", "0 ", "-50 ", "-80 ", "-100 "});
    ChBOffsetUnitLabel.Caption = "%";
    ChBZeroButton.Caption = "Reset";
}

// The bridge pages: first and second revision, the resistor page, series B.
void TChannelSetupLogic::CreateBridgePages()
{
    BABridgeConfigLabel.Caption = "Input type";
    BraAConfigComboBox.SetItems({"Full bridge", "Half bridge", "Quarter (120 Ohm)", "Quarter (350 Ohm)", "Voltage"});
    BraAExcVoltageLabel.Caption = "Excitation";
    // These items carry their unit because the list is for picking only. The list for the second
    // revision below takes typed values, so it holds bare numbers with the unit in a separate
    // label.
    BraAExcComboBox.SetItems({"10 V", "5 V", "2.5 V", "1 V"});
    ShortCircuitButton.Caption = "Short";
    ShuntCalSpeedButton.Caption = "Shunt";
    BraSetZeroButton.Caption = "Bridge zero";
    BrAResetZeroButton.Caption = "Amplifier zero";
    BridgeARev1AdvButton1.Caption = ">>";
    BABridgeConfigRev2Label.Caption = "Input type";
    BraAConfigRev2ComboBox.SetItems(
        {"Full bridge", "Half bridge", "Quarter (120 Ohm)", "Quarter (350 Ohm)", "Voltage"});
    BraShuntComboBox.SetItems({"Shunt1", "Shunt2"});
    BraAExcVoltageRev2Label.Caption = "Excitation";
    BraAExcRev2ComboBox.SetItems({"10 ", "5 ", "2.5 ", "1 ", "0.5 ", "0.25 "});
    BraAExcRev2UnitLabel.Caption = "V";
    ShortCircuitRev2SpeedButton.Caption = "Short";
    ShuntCalRev2SpeedButton.Caption = "Shunt";
    BraOffsetLabel.Caption = "Output offset";
    BrAOffsetComboBox.SetItems({"100 ", "80 ", "50 ", "0 ", "-50 ", "-80 ", "-100 "});
    BrAOffsetUnitLabel.Caption = "%";
    BridgeZeroOffsetLabel.Caption = "Br.zero offset :";
    BraSensorZeroRev2Button.Caption = "Bridge zero";
    BrAAmplZeroRev2Button.Caption = "Amplifier zero";
    BridgeARev2AdvButton1.Caption = ">>";
    Label15.Caption = "Bridge [ohm]";
    Label13.Caption = "Shunt [kohm]";
    BridgeResPair1Label.Caption = "Internal 1";
    BridgeResPair2Label.Caption = "Internal 2";
    BridgeResPair3Label.Caption = "Off/Ext/+9V";
    BridgeResEdit.Text = "120";
    BridgeShuntEdit.Text = "86";
    BridgeRes2Edit.Text = "350";
    BridgeShunt2Edit.Text = "56,4";
    BridgeRes3Edit.Text = "350";
    BridgeShunt3Edit.Text = "56,4";
    // The third resistor pair starts hidden, its label and both edits together, although its texts
    // are already filled in.
    BridgeResPair3Label.Visible = false;
    BridgeRes3Edit.Visible = false;
    BridgeShunt3Edit.Visible = false;
    BridgeResistorResetButton.Caption = "< Set Default";
    BridgeARev2AdvButton2.Caption = ">>";
    BrBConfigComboBox.SetItems({"Full bridge", "Half bridge", "Qu.3wire (120 Ohm)", "Qu.3wire (350 Ohm)",
                                "Qu.4wire (120 Ohm)", "Qu.4wire (350 Ohm)", "Voltage"});
    BrBShuntComboBox.SetItems({"ShuntOff", "Shunt1", "Shunt2", "ShuntExt", "+9V"});
    BrBExcVoltageComboBox.SetItems({"10 ", "5 ", "2.5 ", "1 ", "0.5 ", "0.25 "});
    BrBExcUnitLabel.Caption = "V";
    BrBOffsetComboBox.SetItems({"100 ", "80 ", "50 ", "0 ", "-50 ", "-80 ", "-100 "});
    BrBOffsetUnitLabel.Caption = "%";
    BrBAdvButton.Caption = ">>";
}

// The card offset and the pages of the non-programmable modules.
void TChannelSetupLogic::CreateVyrnPages()
{
    CardOffsetLabel.Caption = "Offset";
    CardOffsetUnitLabel.Caption = "%";
    VYRNChargeInputLabel.Caption = "Input type";
    VYRNChargeChargeRadio.Caption = "Charge";
    VYRNChargeICPRadio.Caption = "ICP";
    VyrnBridgeExcLabel.Caption = "Excitation voltage";
    VyrnBridgeExcUnitLabel.Caption = "V";
    SpecTMinLabel.Caption = "Tmin";
    SpecTmaxLabel.Caption = "Tmax";
    ThermTCTypeLabel.Caption = "TC type";
    SpecTCTypeComboBox.SetItems({"K", "J", "T"});
    VNShuntTypeLabel.Caption = "Shunt type";
    VNNoShuntRadioButton.Caption = "None";
    VNShunt1RadioButton.Caption = "Shunt 1 (up to 20 mA)";
    VNShunt2RadioButton.Caption = "Shunt 2 (up to 5 A)";
    VNNoShuntRadioButton.Tag = 0;
    VNShunt1RadioButton.Tag = 1;
    VNShunt2RadioButton.Tag = 2;
    VNShuntNotePanel.Caption = "For current measurement connect shunt adapter.";
}

// The scaling pages and the bar graph's buttons.
void TChannelSetupLogic::CreateScaling()
{
    ScalingGroupBox.Caption = " Scaling ";
    ScaleByPointsTabSheet.Caption = "by two points";
    ScaleByFuncTabSheet.Caption = "by function";
    BridgeCalTabSheet.Caption = "Bridge Cal";
    // The page control remembers its page by the name of the sheet, not by position, so reordering
    // the sheets does not change which one opens.
    PageControl1.ActivePage = ScaleByPointsTabSheet.Name;
    FirstPointGroupBox.Caption = " First point";
    SecondPointGroupBox.Caption = " Second point ";
    // The starting points (0, 0) and (1, 1) describe the same line as the factor and offset set
    // further down: k = (1 - 0) / (1 - 0) = 1 and n = 0. Change one set of defaults and the other
    // has to follow.
    FPXEdit.Text = "0";
    FPYEdit.Text = "0";
    SPXEdit.Text = "1";
    SPYEdit.Text = "1";
    Equals1Label.Caption = Equals2Label.Caption = "equals";
    Calibrate1Label.Caption = Calibrate2Label.Caption = "Calibrate";
    Calibrate1Button.Caption = Calibrate2Button.Caption = "from average";
    RMSCalibrate1Button.Caption = RMSCalibrate2Button.Caption = "from RMS";
    ScaleRadio.Caption = "Scale (k factor)";
    SensitivityRadio.Caption = "Sensitivity";
    ScaleRadio.Checked = true;
    KEdit.Text = "1";
    KUnitLabel.Caption = "Units/1 V";
    OffsetLabel.Caption = "Offset (n factor)";
    NEdit.Text = "0";
    SetFromDCButton.Caption = "Set zero";
    ScaleDegFButton.Caption = "Scale to deg. F";
    LinEquationPanel.Caption = "Output = k * Input value + n";
    AveSpeedButton.Caption = "Average";
    RMSSpeedButton.Caption = "AC RMS";
    MinMaxSpeedButton.Caption = "Min / Max";
    // Average and Min / Max start pressed together. These three buttons get no group in
    // CreateRadioGroups, so pressing one does not by itself release another.
    AveSpeedButton.Checked = true;
    RMSSpeedButton.Checked = false;
    MinMaxSpeedButton.Checked = true;
    CalcLabel.Caption = "CALC";
    TimeLabel.Caption = "TIME";
    rbFastUpdate.Caption = "0.1";
    rbSlowUpdate.Caption = "1";
    rbFastUpdate.Checked = true;
    SecondsLabel.Caption = "sec";
}

// The "Bridge Cal" page.
void TChannelSetupLogic::CreateBridgeCal()
{
    QuarterBridgeShuntCalPanel.Caption = "  Quarter bridge shunt calibration";
    BridgeCalBridgeRLabel.Caption = "120 Ohm";
    BridgeCalShuntRLabel.Caption = "175 kOhm";
    BridgeWireRLabel.Caption = "Rw= 10 Ohm";
    BridgeCorrLabel.Caption = "Corr.factor";
    BridgeCorrEdit.Text = "1";
    BridgeVShuntIdealLabel.Caption = "Videal : 2mV/V";
    BridgeVShuntStartValueLabel.Caption = "Vstart : 0mV/V";
    BridgeVShuntValueLabel.Caption = "Vshunt : 2mV/V";
    BridgeVShuntIdealLabel.Visible = false;
    BridgeVShuntStartValueLabel.Visible = false;
    BridgeVShuntValueLabel.Visible = false;
    ShuntCalWarnPanel.Caption = "   Calibration progress";
    ShuntCalWarnPanel.Color = clSetupRed;
    ShuntCalWarnPanel.Visible = false;
    ShuntCalButton.Caption = "Calibrate";
    BridgeCalCorrFactorResetButton.Caption = "Set Default";
    BrAdjustExcVoltageButton.Caption = "Adjust Excitation";
    BrAdjustExcVoltageButton.Visible = false;
    BridgeScalingPanel.Caption = "  Direct bridge scaling";
    BridgeUseKFCheckBox.Caption = "Use";
    BridgeKFactorLabel.Caption = "k factor";
    BridgeKEdit.Text = "2";
    BridgeFactorLabel.Caption = "Bridge factor";
    BridgeFEdit.Text = "1";
}

// Radio groups and the short/shunt pairs of the bridge pages.
void TChannelSetupLogic::CreateRadioGroups()
{
    // Each row gets a number of its own, counted from 1, and SetRadio treats buttons with equal
    // numbers as alternatives. The integration buttons get 1, for example, and the scale and
    // sensitivity pair 18. Only equality matters, so rows can be moved freely, but a button must
    // stand in one row only, since a later row would overwrite its number.
    int g = 1;
    for (auto group : std::initializer_list<std::initializer_list<TSetupCheck*>>{
             {&IntegrationNoneRadioButton, &IntegrationSingleRadioButton, &IntegrationDoubleRadioButton},
             {&ChargeRadioButton, &ICPRadioButton},
             {&V300Button, &V3Button},
             {&Acc004HzButton, &Acc02HzButton},
             {&Acc8mAButton, &Acc4mAButton},
             {&VNoShuntRadioButton, &VShunt1RadioButton, &VShunt2RadioButton},
             {&VA_Coupling_AC_RadioButton, &VA_Coupling_DC_RadioButton},
             {&VA_Mode_Bipolar_RadioButton, &VA_Mode_Unipolar_RadioButton},
             {&ChAICPRadioButton, &ChAChargeRadioButton},
             {&ChAInt0RadioButton, &ChAInt1RadioButton, &ChAInt2RadioButton},
             {&FreqAInputCouplingDC, &FreqAInputCouplingAC},
             {&FreqAOutputFilterFast, &FreqAOutputFilterSlow},
             {&AccAHPRange2Button, &AccAHPRange1Button},
             {&AccACurrent8mAButton, &AccACurrent4mAButton},
             {&ChBACRadioButton, &ChBDCRadioButton},
             {&VYRNChargeChargeRadio, &VYRNChargeICPRadio},
             {&VNNoShuntRadioButton, &VNShunt1RadioButton, &VNShunt2RadioButton},
             {&ScaleRadio, &SensitivityRadio},
             {&rbFastUpdate, &rbSlowUpdate},
             {&ShortCircuitButton, &ShuntCalSpeedButton},
             {&ShortCircuitRev2SpeedButton, &ShuntCalRev2SpeedButton},
             {&BrBShortCircuitSpeedButton, &BrBShuntCalSpeedButton}}) {
        for (TSetupCheck* b : group)
            b->Group = g;
        ++g;
    }
}

// The look of the number fields and lists; which lists take typing.
void TChannelSetupLogic::CreateFieldColours()
{
    for (TSetupEdit* e : {&NameEdit, &ValueEdit, &UnitEdit, &IntGainEdit, &FPXEdit, &FPYEdit, &SPXEdit, &SPYEdit,
                          &KEdit, &NEdit, &BridgeCorrEdit, &BridgeKEdit, &BridgeFEdit, &BridgeResEdit,
                          &BridgeShuntEdit, &BridgeRes2Edit, &BridgeShunt2Edit, &BridgeRes3Edit,
                          &BridgeShunt3Edit, &SpecTMinEdit, &SpecTmaxEdit}) {
        e->Color = clSetupEditBack;
        e->FontColor = clSetupEditFont;
    }
    for (TSetupCombo* c : {&RangeComboBox, &FilterComboBox, &FilterTypeComboBox, &NModulesComboBox, &GainsComboBox,
                           &FiltersComboBox, &VyrpBridgeExcComboBox, &ChAHighpassComboBox, &BraAConfigComboBox,
                           &BraAExcComboBox, &FreqATriggerLevelComboBox, &ChBInputOffsetComboBox,
                           &BraAConfigRev2ComboBox, &BraShuntComboBox, &BraAExcRev2ComboBox, &BrAOffsetComboBox,
                           &BrBConfigComboBox, &BrBShuntComboBox, &BrBExcVoltageComboBox, &BrBOffsetComboBox,
                           &CardOffsetComboBox, &VyrnBridgeExcComboBox, &SpecTCTypeComboBox}) {
        // This colour is more than looks: ComboValueAccepted takes an editable list in another
        // background colour as holding a value not to be used. A list left out of this loop could
        // have its typed values refused.
        c->Color = clSetupEditBack;
        c->FontColor = clSetupEditFont;
    }
    // The Editable flag decides whether ComboValueAccepted examines the text at all. A list
    // without it passes unread, because its text can only come from its own items.
    for (TSetupCombo* c : {&FreqATriggerLevelComboBox, &ChBInputOffsetComboBox, &BrAOffsetComboBox,
                           &BrBExcVoltageComboBox, &BrBOffsetComboBox, &CardOffsetComboBox,
                           &VyrpBridgeExcComboBox, &VyrnBridgeExcComboBox})
        c->Editable = true;
}

// The hints of the bridge zero buttons and of "Adjust Excitation".
void TChannelSetupLogic::CreateHints()
{
    const std::string crlf = "\r\n";
    BraSetZeroButton.Hint = "  this will balance the connected Bridge to Zero" + crlf +
                            "  and store the result into the VYRP-Bridge-A" + crlf +
                            "  on exit with <Ok> of ChannelSetup";
    BrAResetZeroButton.Hint = "  this will short the input for each !Range!" + crlf +
                              "  and store this amplifier zero value into the" + crlf +
                              "  VYRP-Bridge-A on exit with <Ok> of ChannelSetup" + crlf +
                              "  This can take up to 15-20 seconds.";
    // The second revision's buttons copy the finished hints, so the first revision's texts have to
    // be assigned before these two lines.
    BraSensorZeroRev2Button.Hint = BraSetZeroButton.Hint;
    BrAAmplZeroRev2Button.Hint = BrAResetZeroButton.Hint;
    // The names are taken from the labels themselves, so the hint keeps matching the form when a
    // caption is reworded.
    const std::string exc = "\"" + BraAExcVoltageRev2Label.Caption + "\"";
    BrAdjustExcVoltageButton.Hint = " this multiplies the actual " + exc + " Value with the" + crlf + " actual \"" +
                                    BridgeCorrLabel.Caption + "\" and sends the new calculated" + crlf + " " +
                                    exc + " Value to the Module.";
}

// The two excitation lists of the plug-in bridge modules.
void TChannelSetupLogic::CreateExcitationLists()
{
    VyrnBridgeExcComboBox.SetItems({"5", "10", "15", "2.5"});
    VyrpBridgeExcComboBox.SetItems({"5", "10", "15", "2.5"});
}

void TChannelSetupLogic::FormActivate()
{
    Guarded("ChannelSetupForm.FormActivate", [&] {
        // One timer pass is run by hand straight away, so the readings do not wait for the first
        // interval to go by.
        DaqTimerEnabled = true;
        DaqTimerTimer();
    });
}

// ---- loading ----------------------------------------------------------------------------

void TChannelSetupLogic::SetTexts(const std::string& quantity, const std::string& unit)
{
    // Only the edit fields change here. The channel gets these texts when OkButtonClick copies
    // them over, so Cancel has no texts to put back.
    ValueEdit.Text = quantity;
    UnitEdit.Text = unit;
}

// Fills the form from the channel: it keeps what Cancel needs, reads the module again, shows the
// controls for its type, sets the card's gain and offset, and then fills in the scaling. The order
// matters, since the default scaling point is calculated from the new card gain. Channel must be
// set and must have a module. Without a channel the loading is abandoned, and the quiet flags are
// cleared at the end.
void TChannelSetupLogic::Initiate()
{
    // The change handlers stay quiet while the form is filled.
    Loading = true;
    Opening = true;
    Updating = true;
    // OK and Cancel write a zero to the module only when this flag is set, so each load has to
    // start with it cleared.
    ZeroChanged = false;
    // Zero means that no decision has been made yet. CloseBoxClick acts only in that state; OK
    // sets 1 and Cancel sets 2.
    ModalResult = 0;
    FormEnabled = true;
    StorePowerOnDefault.Checked = false;
    ResetPowerOnCheckBox.Checked = false;
    RefreshCombos = true;
    LastKey = 0;
    DAQCardOvervoltageLimitLabel.Caption.clear();
    Guarded("ChannelSetupForm.Initiate", [&] {
        if (!Channel)
            throw Exception("No channel to set up");
        TVoskModule* m = Module();
        // The visibility every load starts from.
        GainsComboBox.Visible = true;
        MeasureRangeLabel.Visible = true;
        BrAdjustExcVoltageButton.Visible = Env.DaqType == kDaqSimulated && m->IsNewFirmware();
        BridgeVShuntIdealLabel.Visible = false;
        BridgeVShuntStartValueLabel.Visible = false;
        BridgeVShuntValueLabel.Visible = false;
        PowOnDefaultPanel.Visible = false;
        VA_OptionPanel.Visible = false;
        // The second bridge page takes its captions and hints from the first.
        BrBConfigLabel.Caption = BABridgeConfigRev2Label.Caption;
        BrBExcVoltageLabel.Caption = BraAExcVoltageRev2Label.Caption;
        BrBOffsetLabel.Caption = BraOffsetLabel.Caption;
        BrBZeroOffsetLabel.Caption = BridgeZeroOffsetLabel.Caption;
        BrBSensorZeroButton.Caption = BraSensorZeroRev2Button.Caption;
        BrBAmplZeroButton.Caption = BrAAmplZeroRev2Button.Caption;
        BrBShortCircuitSpeedButton.Caption = ShortCircuitRev2SpeedButton.Caption;
        BrBShuntCalSpeedButton.Caption = ShuntCalRev2SpeedButton.Caption;
        BrBSensorZeroButton.Hint = BraSensorZeroRev2Button.Hint;
        BrBAmplZeroButton.Hint = BrAAmplZeroRev2Button.Hint;
        // The form opens on the scaling-by-points page.
        PageControl1.ActivePage = ScaleByPointsTabSheet.Name;
        NIDSASpeedButton.Visible = false;
        // The channel's texts and colour; its scaling and card values are kept
        // for Cancel.
        TextsEdited = !Channel->DefaultTexts;
        NameEdit.Text = Channel->Name;
        SetTexts(Channel->Quantity, Channel->Unit);
        ColorPanel.Color = static_cast<TColor>(Channel->Color);
        SavedScale = Channel->Scale;
        SavedOffset = Channel->Offset;
        // The card values must be saved at this point, because further down a programmable module
        // gets a new gain and an offset of 0. Saved later, they would bring Cancel back to the
        // values set by loading.
        SavedCardGain = Channel->CardGain;
        SavedCardOffset = Channel->CardOffset;
        // Integration and high-pass filter.
        IntegrationDoubleRadioButton.Checked = Channel->IntegrationMode == -2;
        IntegrationSingleRadioButton.Checked = Channel->IntegrationMode == -1;
        IntegrationNoneRadioButton.Checked = Channel->IntegrationMode == 0;
        const float f = Channel->HighPassCutoff;
        // The cutoff is rounded down to the nearest entry of the list. A cutoff of 0.25 is not
        // below 0.1 but is below 0.3, giving position 1, "0.1 Hz". Exactly 0.3 gives position 2,
        // "0.3 Hz". Below 0.1 the list shows "None", and from 10 upwards it shows the last entry.
        FiltersComboBox.SetItemIndex(f < 0.1f ? 0 : f < 0.3f ? 1 : f < 1.0f ? 2 : f < 3.0f ? 3 : f < 10.0f ? 4 : 5);
        IntegratePanel.Visible = Env.DemoIntegration;
        // The module is read again from the bus before it is shown, and
        // the copy for Cancel is taken of what the module holds now.
        const int16_t typeBefore = m->ModuleType;
        // The bus object works on its CurrentModule, so that is set before the check. The old
        // calibration is cleared first, so that it cannot pass for one just read. With no bus
        // object, or with UseVyrp off, the module is shown as it stands in memory.
        if (Modules) {
            Modules->CurrentModule = m;
            if (Env.UseVyrp) {
                m->ClearCalibration();
                Modules->ModuleCheck(Channel->Index);
            }
        }
        // The copy is emptied and then filled, and CancelButtonClick does the same in the other
        // direction. Taken before the check above, it would bring back settings the module no
        // longer has.
        ModuleCopy.ClearSettings();
        ModuleCopy.CopyModuleType(*m);
        // Default texts follow a module that changed under the channel.
        if (!TextsEdited && m->ModuleType != typeBefore)
            SetTexts(ModuleQuantityText(m->ModuleType), ModuleChannelUnitText(m->ModuleType));
        const int type = m->ModuleType;
        const double gainBefore = Channel->CardGain;
        const double offsetBefore = Channel->CardOffset;
        // The sign of the type separates the two families: negative types are the non-programmable
        // ones, chosen from a list. CancelButtonClick uses the same test to decide whether
        // settings can be sent.
        if (type < 0) {
            // A non-programmable module: its type in the list.
            ModuleGroupBox.Visible = false;
            NModulesGroupBox.Visible = true;
            // A type that is not in the table keeps position 0, which the list shows as "No
            // amplifier".
            int index = 0;
            for (int i = 0; i < int(std::size(kNonProgrammableTypes)); ++i)
                if (kNonProgrammableTypes[i] == type)
                    index = i;
            NModulesComboBox.SetItemIndex(index);
            SetVyrnGains();
        } else {
            // A programmable module: a filter list where it has one, the box
            // caption with the serial number and revision it reports, and the
            // zero it holds now.
            const bool filter = type != mtVyrnPot && type != mtVyrnRtd && type != mtVyrnOhm;
            FilterLabel.Visible = filter;
            FilterComboBox.Visible = filter;
            ModuleGroupBox.Visible = true;
            NModulesGroupBox.Visible = false;
            const std::string name = ModuleTypeName(type);
            if (!m->SerialNumber.empty()) {
                ModuleGroupBox.Caption = " " + name + "  SN:" + m->SerialNumber + " ";
                if (!m->Revision.empty())
                    ModuleGroupBox.Caption += " Rev:" + m->Revision + " ";
            } else {
                ModuleGroupBox.Caption = MsgStrings().GetMsg("ModuleParametersCaption") + " " + name;
            }
            // With no bus object the saved zero is empty. That does no harm, because OK and Cancel
            // use it only when there is a bus object.
            SavedZero = Modules ? Modules->ReadZero() : std::string();
            // Its lists and its option page.
            FilterComboBox.Clear();
            m->SetFilterCombo(FilterComboBox);
            RangeUnitLabel.Visible = false;
            RangeComboBox.Editable = false;
            ShowPageFor(type);
            VYRP_InfoLabel.Visible = type == mtVyrpChargeB || type == mtVyrpVA;
            RefillRangeCombo();
            ChangemoduleSettings();
            // The card gain follows the module's output range, with no card
            // offset.
            Channel->CardGain = Modules ? Modules->ModuleScaleFactor(-1) : 1.0;
            Channel->CardOffset = 0.0;
        }
        // The card is programmed anew when loading changed its gain or
        // offset, so that the samples are scaled as the card now runs.
        if (Channel->CardGain != gainBefore || Channel->CardOffset != offsetBefore)
            RestartAcquisition();
        // The scaling points; a second point not yet set sits at full scale.
        FPXEdit.Text = GenFmt(Channel->FirstPointX, 5, 2);
        // The value 9999 marks a second point that was never set. Full scale is 5 times the
        // module's factor, divided by the card gain, less the module's offset: with a factor of
        // 10, a gain of 2 and an offset of 1 that is 10 * 5 / 2 - 1 = 24. The card gain must be
        // final by now and must not be zero. Only the edit is filled; the channel keeps 9999 until
        // OK reads the field.
        if (Channel->SecondPointX == 9999.0f)
            SPXEdit.Text = GenFmt(static_cast<long double>(A()) * 5.0L / Channel->CardGain - MO(), 5, 2);
        else
            SPXEdit.Text = GenFmt(Channel->SecondPointX, 5, 2);
        // Bridge calibration only for a bridge module used as a bridge; the
        // filter type only where the module has one.
        BridgeCalTabSheet.Visible = (type == mtVyrpBridgeA || type == mtVyrpBridgeB) && m->BridgeMode != kBridgeVoltage;
        FilterTypeComboBox.Visible = type == mtVyrpBridgeA || type == mtVyrpChargeB || type == mtVyrpBridgeB || type == mtVyrpVA || type == mtVyrpVB;
        IntGainEdit.Text = GenFmt(Channel->IntegratorGain, 5, 2);
        // The scaling edits and the unit labels show the loaded state.
        SetupScaling(2);
        // Set once more so that the two calls below run quietly, whatever state the scaling setup
        // left the flag in.
        Updating = true;
        UnitEditChange();
        UpdateDegFButton();
    });
    // Whatever happened above, the handlers run again.
    Updating = false;
    Loading = false;
    Opening = false;
}

// ---- OK, Cancel, closing -----------------------------------------------------------------

void TChannelSetupLogic::OkButtonClick()
{
    // Copies the fields into the channel and lets the module store its data. The scale, offset and
    // card values are not written here: they are changed in the channel while the form is open,
    // which is why Cancel has to restore them and OK does not. The timer is stopped first, so that
    // no reading comes in between.
    Guarded("ChannelSetupForm.okButtonClick", [&] {
        if (!Channel)
            throw Exception("No channel to set up");
        DaqTimerEnabled = false;
        Channel->DefaultTexts = !TextsEdited;
        Channel->Name = NameEdit.Text;
        Channel->Quantity = ValueEdit.Text;
        Channel->Unit = UnitEdit.Text;
        Channel->Color = static_cast<int32_t>(ColorPanel.Color);
        long double v = 0;
        // The three numbers are read in a chain, and the first that cannot be read ends it. With
        // "0", "abc" and "2" in the fields, the first point is stored, while the second point and
        // the integrator gain keep their old values.
        if (ReadNumber(FPXEdit.Text, v)) {
            Channel->FirstPointX = static_cast<float>(v);
            if (ReadNumber(SPXEdit.Text, v)) {
                Channel->SecondPointX = static_cast<float>(v);
                if (ReadNumber(IntGainEdit.Text, v))
                    Channel->IntegratorGain = static_cast<float>(v);
            }
        }
        if (Modules) {
            // Both calls below act on the current module, so it is selected first. The zero is
            // written only if it was changed during this session.
            Modules->CurrentModule = Module();
            Modules->WriteSensorMemory();
            if (ZeroChanged)
                Modules->SetZero(SavedZero, false);
        }
    });
    // The result is set before the window is told to close, so that a CloseBoxClick arriving
    // during the closing finds a decision already made and does not start a Cancel.
    ModalResult = 1;
    if (View.CloseForm)
        View.CloseForm(1);
}

void TChannelSetupLogic::CancelRestoreCard()
{
    bool restart = false;
    // A changed gain goes back in one of two ways. Where card ranges are in use and there is a
    // driver, the entry is selected in the list and its handler does the work, so no restart is
    // requested here. Otherwise the value is written directly and the restart below makes it take
    // effect.
    if (Channel->CardGain != SavedCardGain && UsesCardRanges() && Driver) {
        // The card-range list serves only a channel that uses card ranges;
        // its handler programs the card itself.
        GainsComboBox.SetItemIndex(Driver->GetGainIndex(static_cast<float>(SavedCardGain)) - 1);
        GainsComboBoxChange(&GainsComboBox);
    } else if (Channel->CardGain != SavedCardGain) {
        Channel->CardGain = SavedCardGain;
        restart = true;
    }
    if (Channel->CardOffset != SavedCardOffset) {
        Channel->CardOffset = SavedCardOffset;
        restart = true;
    }
    // Gain and offset share one restart, made after both are back in place, so the card does not
    // run for a while with one old and one new value.
    if (restart) {
        const bool was = Updating;
        Updating = true;
        RestartAcquisition();
        Updating = was;
    }
}

// Undoes what was changed while the form was open: first the channel's scaling, then the module in
// memory and on the bus, and the card last. The name, texts and colour need nothing, because only
// OK writes them to the channel.
void TChannelSetupLogic::CancelButtonClick()
{
    Guarded("ChannelSetupForm.CancleButtonClick", [&] {
        if (!Channel)
            throw Exception("No channel to set up");
        DaqTimerEnabled = false;
        Channel->Scale = SavedScale;
        Channel->Offset = SavedOffset;
        TVoskModule* m = Module();
        // The module in memory is restored before anything is sent, since SendModuleSettings works
        // from the current module. The other way round, the bus would get the settings that are
        // being cancelled.
        m->ClearSettings();
        m->CopyModuleType(ModuleCopy);
        SetCursor(1);
        // Only an addressable module gets its settings back; the others have
        // no address, and a command to "FF" would reach whatever answers there.
        if (Modules && m->ModuleType >= 0) {
            Modules->CurrentModule = m;
            Modules->SendModuleSettings(2, true);
            if (ZeroChanged)
                Modules->SetZero(SavedZero, true);
        }
        CancelRestoreCard();
    });
    // The cursor is put back outside the guarded block, so that a step that fails in there does
    // not leave the form with the cursor set for the bus traffic.
    SetCursor(0);
    ModalResult = 2;
    if (View.CloseForm)
        View.CloseForm(2);
}

void TChannelSetupLogic::CloseBoxClick()
{
    // The close box counts as Cancel, but only while no decision has been made and both the form
    // and its button panel are enabled. While either is disabled the click does nothing, so a
    // running operation cannot be cut off by closing the window.
    if (ModalResult == 0 && FormEnabled && ButtonsPanel.Enabled)
        CancelButtonClick();
}

void TChannelSetupLogic::FormClose()
{
    // Makes sure that a bridge is not left shorted or shunted once the form is gone, whichever way
    // it was closed. It also stops the timer, which OK and Cancel have normally done already, and
    // sets a visible test output back to zero.
    Guarded("ChannelSetupForm.FormClose", [&] {
        TVoskModule* m = Module();
        if (m && Modules) {
            std::vector<TSetupCheck*> buttons;
            // This type has two pages, one for each revision, so the buttons of both are looked
            // at. For types other than the two bridges the list stays empty and nothing is sent.
            if (m->ModuleType == mtVyrpBridgeA)
                buttons = {&ShuntCalSpeedButton, &ShortCircuitButton, &ShuntCalRev2SpeedButton,
                           &ShortCircuitRev2SpeedButton};
            else if (m->ModuleType == mtVyrpBridgeB)
                buttons = {&BrBShortCircuitSpeedButton, &BrBShuntCalSpeedButton};
            bool down = false;
            for (TSetupCheck* b : buttons)
                down = down || b->Checked;
            // The module is written to only if a button was still down. Its two flags are cleared
            // before the sending, so that the settings that go out already have both switched off.
            if (down) {
                m->ShuntOn = 0;
                m->ShortOn = 0;
                for (TSetupCheck* b : buttons)
                    b->Checked = false;
                Modules->CurrentModule = m;
                Modules->SendModuleSettings(0, true);
            }
        }
        DaqTimerEnabled = false;
        if (TestPanel.Visible && Driver)
            Driver->UpdateTest(0.0f);
    });
}

// ---- typed combo values -------------------------------------------------------------------

int TChannelSetupLogic::ComboIndexOfValue(const TSetupCombo& combo)
{
    // Finds the typed value among the items by number, not by text. With the items 10, 5 and 2.5,
    // typing 5 gives 1, typing 7 gives -1 for no match, and text that is not a number gives -2.
    // Callers have to tell the two negative results apart, and neither may be used as a position.
    long double v = 0;
    if (!ReadNumber(combo.EditText, v))
        return -2;
    int found = -1;
    for (int i = 0; i < combo.Count(); ++i) {
        long double x = 0;
        if (!ReadNumber(combo.Items[static_cast<size_t>(i)], x))
            return -2;
        // The search runs on after a match, so of two equal items the last one counts. It also
        // means that an unreadable item further down still turns the result into -2.
        if (x == v)
            found = i;
    }
    return found;
}

bool TChannelSetupLogic::ComboValueAccepted(const TSetupCombo& combo) const
{
    if (!combo.Editable)
        return true;
    // For an editable list, the background colour serves as a state: anything but the normal
    // colour means the text is not to be used yet. A last key of 46 also holds the value back,
    // even if the text could be read as a number.
    if (combo.Color != clSetupEditBack || LastKey == 46)
        return false;
    long double v = 0;
    return ReadNumber(combo.EditText, v);
}

// ---- driver restart and waits -----------------------------------------------------------------

void TChannelSetupLogic::RestartAcquisition()
{
    // The caller's flag is kept: a restart inside a handler that set it must
    // not let the change handlers run again.
    const bool was = Updating;
    Updating = true;
    try {
        // With no driver this does nothing, so callers need not test for one. The counter goes up
        // only after both driver calls have returned, so a restart that failed is not counted.
        if (Driver) {
            Driver->Clear();
            Driver->Initiate();
            ++Restarts;
        }
    } catch (...) {
        // The flag must be put back on this path too. Otherwise one failed restart would leave the
        // change handlers silent from then on. The exception is passed on for the caller to deal
        // with.
        Updating = was;
        throw;
    }
    Updating = was;
}

// Waits while the window stays alive. Because messages are processed in each turn, other handlers
// can run during the wait, so callers must leave the form's state consistent before calling it.
void TChannelSetupLogic::WaitWithMessages(int ms)
{
    const int64_t start = ReadPerfCounter();
    // The body runs at least once, so even a wait of 0 sleeps about 10 ms and processes messages
    // once. The time is checked only between turns, so the wait lasts somewhat longer than asked:
    // for 50 ms it ends at the first check that finds more than 50 ms gone.
    do {
        if (View.Sleep)
            View.Sleep(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ProcessMessages();
        // Handling messages may have changed the cursor, so it is switched to 0 and then to 1
        // again in each turn. It is still 1 when the wait ends, and putting it back to 0 is left
        // to the caller.
        SetCursor(0);
        SetCursor(1);
    } while (PerfCounterToTime(ReadPerfCounter() - start) <= ms);
}

} // namespace kv
