#pragma once
// TChannelSetupLogic: everything the channel setup form does, without
// widgets. It edits one input channel of the current data set together with
// the settings record of the amplifier module in front of it, sends every
// module change over the bus at once, shows the live signal, and puts the
// channel and the module back on Cancel. The Qt form (ChannelSetupUnit) is a
// view over the control states below: it calls the handlers on user changes
// only, so nothing the program writes into a control runs a handler; where
// a handler must follow a write (as a control's change event would), the
// logic calls it.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <QImage>

#include "DaqObjects/DriverSource.h"
#include "modules/forms/ChannelSetupControls.h"
#include "modules/records/DaqModules.h"

namespace kv {

class TChannelData;
class TCommonDaq;
class TVoskModules;

// What the form takes of the main window besides the bus master, the driver
// and the channel: the settings it reads and the acquisition tick's state.
struct TChannelSetupEnvironment {
    bool UseVyrp = true;             // [RS485] UseVyrp
    bool ShowDegF = false;           // [General] ShowDegF
    bool DemoIntegration = false;    // [Demo features] Integration
    float TestMinVoltage = 1.0f;     // [Test output] Minimum voltage
    float TestMaxVoltage = 10.0f;    // [Test output] Maximum voltage
    std::string ApplicationTitle = "Kestrovan";
    // True while the main window's acquisition tick runs: the form then
    // leaves the driver to the tick and only summarises what arrives.
    std::function<bool()> AcquisitionTickRunning;
};

// The modal dialogs the form opens; tests answer them through this hook.
struct TChannelSetupDialogs {
    enum TKind { mbMessage, mbWarningOk, mbWarningYesNo, mbWarningAbortIgnore };
    enum TResult { mrOk = 1, mrCancel = 2, mrAbort = 3, mrIgnore = 5, mrYes = 6, mrNo = 7 };
    std::function<int(TKind kind, const std::string& text, const std::string& caption)> MessageBox;
    // The typed text, or the default when the dialog is cancelled.
    std::function<std::string(const std::string& caption, const std::string& prompt, const std::string& def)>
        InputBox;
    // True when the user confirmed a colour.
    std::function<bool(TColor& color)> ChooseColor;
};

// What the logic needs of its view.
struct TChannelSetupView {
    // Shows the control states now (before a wait, and at its steps).
    std::function<void()> Refresh;
    // Processes the window's pending messages (the view refreshes first).
    std::function<void()> ProcessMessages;
    // 0 default, 1 hourglass, 2 application start.
    std::function<void(int cursor)> SetCursor;
    // Ends the dialog with a result (1 OK, 2 Cancel).
    std::function<void(int result)> CloseForm;
    // One pause step of a wait; by default a 10 ms sleep.
    std::function<void(int ms)> Sleep;
    // Whether the form stays on top (switched off around dialogs).
    std::function<bool()> StayOnTop;
    std::function<void(bool on)> SetStayOnTop;
};

// The non-programmable module types in the order of their list; the first
// item (type -1) is "No amplifier", the others show the type's name.
inline constexpr int kNonProgrammableTypes[18] = {-1, -2, -3, -12, -14, -6, -7, -8, -9,
                                                  -10, -5, -11, -22, -23, -24, -17, -21, -19};

class TChannelSetupLogic {
public:
    TChannelSetupLogic();
    ~TChannelSetupLogic();
    TChannelSetupLogic(const TChannelSetupLogic&) = delete;
    TChannelSetupLogic& operator=(const TChannelSetupLogic&) = delete;

    // ---- set by the main window before Initiate ---------------------------
    TChannelData* Channel = nullptr;
    TVoskModules* Modules = nullptr;
    // Asked for the current driver whenever the form needs it.
    TDriverSource DriverSource;
    TCommonDaq* Driver() const { return AskDriver(DriverSource); }
    // The samples are made up, by the simulated card or, without a driver,
    // by none: what a calibration would measure is typed in.
    bool SimulatedCard() const;
    TChannelSetupEnvironment Env;
    TChannelSetupDialogs Dialogs;
    TChannelSetupView View;

    // ---- life cycle ----------------------------------------------------------
    void FormCreate();
    void FormActivate();
    // Reports and returns.
    void Initiate();
    // Reports and returns.
    void OkButtonClick();
    // Reports and returns.
    void CancelButtonClick();
    void FormClose();
    // The close box and Escape: Cancel, then the close steps.
    void CloseBoxClick();

    static int ComboIndexOfValue(const TSetupCombo& combo);
    bool ComboValueAccepted(const TSetupCombo& combo) const;

    // ---- scaling and live value -----------------------------------------------
    void SetupScaling(int mode);
    void FPXEdit1Change(TSetupCtl* sender);
    void NEdit1Change(TSetupCtl* sender);
    void UnitEditChange();
    // The user typed into UnitEdit: own texts, then the labels.
    void UnitEditTyped();
    void SetFromDCButton1Click();
    void DaqTimerTimer();
    void BarGraphPanelResize(int width, int height);
    void DrawBarGraph(float mean, float rms, float maximum, float minimum);

    // ---- range and filter changes ----------------------------------------------
    void RangeComboBoxChange(TSetupCtl* sender);
    void GainsComboBoxChange(TSetupCtl* sender);
    void NModulesComboBoxChange(TSetupCtl* sender);
    void Calibrate1Button1Click(TSetupCtl* sender);
    // Reports and returns.
    void SPXEditChange(TSetupCtl* sender);

    // ---- module options -----------------------------------------------------------
    void VyrpBridgeExcComboBoxChange(TSetupCtl* sender);
    void VShunt2RadioButtonClick(TSetupCtl* sender);
    void ShortCircuitButtonClick(TSetupCtl* sender);
    void ShuntCalSpeedButtonClick(TSetupCtl* sender);
    void BraSetZeroButtonClick(TSetupCtl* sender);
    void BrAResetZeroButtonClick(TSetupCtl* sender);
    void FreqAFindTriggerButtonClick(TSetupCtl* sender);
    void ApplyTriggerLevel();
    void SetComboFontColor(TSetupCombo& combo, TColor color);
    // Non-programmable module pages.
    void VyrnBridgeExcComboBoxChange(TSetupCtl* sender);
    void VYRNChargeICPRadioClick(TSetupCtl* sender);
    void SpecTCTypeComboBoxChange(TSetupCtl* sender);
    void SpecTMinEditChange(TSetupCtl* sender);
    void VNNoShuntRadioButtonClick(TSetupCtl* sender);

    // ---- channel page options ------------------------------------------------------
    void GeneralSpeedButtonClick(TSetupCtl* sender);
    void ColorPanelClick();
    void ValueEditChange();
    void ScaleDegFButtonClick();
    void UpdateDegFButton();
    void ScaleRadioClick();
    // Enter (13) and Escape (27) released anywhere in the form.
    void FormKeyUp(uint16_t key);
    void FiltersComboBoxChange();
    void IntegrationNoneRadioButtonClick(TSetupCtl* sender);
    void IntGainEditChange();
    void ACCouplingCheckBoxClick();

    // ---- module display ------------------------------------------------------------------
    // Reports and returns.
    void ChangemoduleSettings();
    // Reports and returns.
    void SetVyrnGains();
    bool UsesCardRanges() const;

    // ---- bridge calibration and balance ----------------------------------------------------
    void ShuntCalButtonClick();
    void BridgeUseKFCheckBoxClick();
    void BridgeCorrEditChange();
    void EditBoxExit(TSetupCtl* sender);
    void BridgeKEditChange();
    void BridgeFEditChange();
    void BridgeResEditChange(int entry);     // BridgeResEdit .. BridgeRes3Edit: 0..2
    void BridgeShuntEditChange(int entry);   // BridgeShuntEdit .. BridgeShunt3Edit: 0..2
    static bool EditBoxKeyPress(char key);   // false drops the character
    void BridgeResistorResetButtonClick();
    void BridgeCalCorrFactorResetButtonClick();
    void BrAdjustExcVoltageButtonClick();
    void BrBSensorZeroButtonClick();
    void BrBAmplZeroButtonClick();
    void ChBZeroButtonClick();
    void BridgeARev1AdvButton1Click();
    void BridgeARev2AdvButton1Click();
    void BrBAdvButtonClick();
    void BridgeARev2AdvButton2Click();
    void QBridgePaint(QImage& target) const;
    // The editable combo boxes' keys: a character typed (false drops it),
    // a key pressed down and released (virtual key codes), leaving the box.
    bool ComboBoxKeyPress(TSetupCombo& box, char key);
    void ComboBoxKeyDown(TSetupCombo& box, uint16_t key);
    void ComboBoxKeyUp(TSetupCombo& box, uint16_t key);
    void ComboBoxExit(TSetupCombo& box);
    void CardOffsetComboBoxChange();
    void FillCardOffsetCombo();
    void ShowWireResistance();
    void BridgeResistorsChanged();
    void ShowZeroOffsetColour();
    void RestartAcquisition();
    int BridgeEntryIndex(int which) const;
    void WaitWithMessages(int ms);

    bool IsEditableCombo(const TSetupCtl* ctl) const;
    // Checks a radio button and clears the others of its group.
    void SetRadio(TSetupCheck& button);
    // The seven editable module combo boxes.
    std::vector<TSetupCombo*> EditableCombos();

    // ---- state -------------------------------------------------------------------------------
    float SavedScale = 1.0f;
    float SavedOffset = 0.0f;
    double SavedCardGain = 1.0;
    double SavedCardOffset = 0.0;
    TVoskModule ModuleCopy;
    TVoskModule ScratchModule;
    std::string SavedZero;
    bool ZeroChanged = false;
    bool TextsEdited = false;
    bool Updating = false;
    bool Loading = false;
    // Only while Initiate runs (the reset buttons set Loading too).
    bool Opening = false;
    bool RefreshCombos = false;
    uint16_t LastKey = 0;
    bool FirstTick = true;
    QImage BarBitmap;
    // Counts the drawings of the bar graph (the view repaints on a change).
    int BarBitmapVersion = 0;
    bool DaqTimerEnabled = false;
    // 1 OK, 2 Cancel once the dialog ended; 0 while it runs.
    int ModalResult = 0;
    // The whole form (false while a transmission or calibration runs).
    bool FormEnabled = true;
    // Driver restarts the form made (for the record; tests read it).
    int Restarts = 0;
    // The statistics of the last tick, in card volts.
    float LastMean = 0.0f, LastRms = 0.0f, LastMax = 0.0f, LastMin = 0.0f;

    // ---- controls ------------------------------------------------------------------------------
    TSetupCtl Form{"ChannelSetupForm"};
    // bottom
    TSetupCtl ButtonsPanel{"ButtonsPanel"}, OkButton{"OkButton"}, CancelButton{"CancelButton"};
    TSetupCtl PowOnDefaultPanel{"PowOnDefaultPanel"}, PowOnDefaultLabel{"PowOnDefaultLabel"};
    TSetupCheck StorePowerOnDefault{"StorePowerOnDefault"}, ResetPowerOnCheckBox{"ResetPowerOnCheckBox"};
    TSetupCtl TestPanel{"TestPanel"}, TestControlPanel{"TestControlPanel"};
    TSetupScrollBar TestSpeedScrollBar{"TestSpeedScrollBar"};
    // top
    TSetupCtl ModuleParPanel{"ModuleParPanel"}, GroupBox1{"GroupBox1"};
    TSetupCheck GeneralSpeedButton{"GeneralSpeedButton"}, MathSpeedButton{"MathSpeedButton"},
        NIDSASpeedButton{"NIDSASpeedButton"};
    TSetupCtl GeneralPanel{"GeneralPanel"}, ChanNameLabel{"ChanNameLabel"}, MeasurementValueLabel{"MeasurementValueLabel"},
        UnitsLabel{"UnitsLabel"}, ColorLabel{"ColorLabel"}, ColorPanel{"ColorPanel"}, MTypeLabel{"MTypeLabel"};
    TSetupEdit NameEdit{"NameEdit"}, ValueEdit{"ValueEdit"}, UnitEdit{"UnitEdit"};
    TSetupCombo MTypeComboBox{"MTypeComboBox"};
    TSetupCtl MathPanel{"MathPanel"}, DCRemovalLabel{"DCRemovalLabel"}, IntegratePanel{"IntegratePanel"},
        IntegratorLabel{"IntegratorLabel"}, IntGainLabel{"IntGainLabel"};
    TSetupCombo FiltersComboBox{"FiltersComboBox"};
    TSetupCheck IntegrationNoneRadioButton{"IntegrationNoneRadioButton"},
        IntegrationSingleRadioButton{"IntegrationSingleRadioButton"},
        IntegrationDoubleRadioButton{"IntegrationDoubleRadioButton"};
    TSetupEdit IntGainEdit{"IntGainEdit"};
    TSetupCtl NIDSAPanel{"NIDSAPanel"}, NiDSAWarningPanel{"NiDSAWarningPanel"};
    TSetupCheck ACCouplingCheckBox{"ACCouplingCheckBox"}, ICPInputCheckBox{"ICPInputCheckBox"};
    // programmable modules
    TSetupCtl ModuleGroupBox{"ModuleGroupBox"}, RangeLabel{"RangeLabel"}, RangeUnitLabel{"RangeUnitLabel"},
        FilterLabel{"FilterLabel"}, VYRP_InfoLabel{"VYRP_InfoLabel"};
    TSetupCombo RangeComboBox{"RangeComboBox"}, FilterComboBox{"FilterComboBox"},
        FilterTypeComboBox{"FilterTypeComboBox"};
    TSetupNotebook SpecModulesNotebook{"SpecModulesNotebook"};
    // non-programmable modules
    TSetupCtl NModulesGroupBox{"NModulesGroupBox"}, ModuleTypeLabel{"ModuleTypeLabel"},
        MeasureRangeLabel{"MeasureRangeLabel"}, NModulesWarningPanel{"NModulesWarningPanel"},
        DAQCardOvervoltageLimitLabel{"DAQCardOvervoltageLimitLabel"};
    TSetupCombo NModulesComboBox{"NModulesComboBox"}, GainsComboBox{"GainsComboBox"};
    TSetupNotebook VyrnSpecNotebook{"VyrnSpecNotebook"};

    // page "Charge" (5)
    TSetupCtl InputTypeLabel{"InputTypeLabel"};
    TSetupCheck ChargeRadioButton{"ChargeRadioButton"}, ICPRadioButton{"ICPRadioButton"};
    // page "Freq" (8)
    TSetupCtl VRangeLabel{"VRangeLabel"};
    TSetupCheck V300Button{"V300Button"}, V3Button{"V3Button"};
    // page "Acc" (9)
    TSetupCtl ACCHighPassLabel{"ACCHighPassLabel"}, ACCSensorSupplyLabel{"ACCSensorSupplyLabel"};
    TSetupCheck Acc004HzButton{"Acc004HzButton"}, Acc02HzButton{"Acc02HzButton"}, Acc8mAButton{"Acc8mAButton"},
        Acc4mAButton{"Acc4mAButton"};
    // page "Bridge" (2)
    TSetupCtl VyrpBridgeExcLabel{"VyrpBridgeExcLabel"}, VyrpBridgeExcUnitLabel{"VyrpBridgeExcUnitLabel"},
        VyrpBridgeRedPanel{"VyrpBridgeRedPanel"};
    TSetupCombo VyrpBridgeExcComboBox{"VyrpBridgeExcComboBox"};
    // page "Trq" (7)
    TSetupCtl TrqWarningPanel{"TrqWarningPanel"};
    // page "Voltage" (0, 34, 35)
    TSetupCtl VShuntTypeLabel{"VShuntTypeLabel"}, VShuntNotePanel{"VShuntNotePanel"}, VA_OptionPanel{"VA_OptionPanel"},
        VA_Coupling_Label{"VA_Coupling_Label"}, VA_InputMode_Label{"VA_InputMode_Label"};
    TSetupCheck VNoShuntRadioButton{"VNoShuntRadioButton"}, VShunt1RadioButton{"VShunt1RadioButton"},
        VShunt2RadioButton{"VShunt2RadioButton"}, VA_Coupling_AC_RadioButton{"VA_Coupling_AC_RadioButton"},
        VA_Coupling_DC_RadioButton{"VA_Coupling_DC_RadioButton"},
        VA_Mode_Bipolar_RadioButton{"VA_Mode_Bipolar_RadioButton"},
        VA_Mode_Unipolar_RadioButton{"VA_Mode_Unipolar_RadioButton"};
    // page "ChargeA" (23)
    TSetupCtl ChAHighpassFilterLabel{"ChAHighpassFilterLabel"}, ChAInputTypeLabel{"ChAInputTypeLabel"},
        ChAIntegrationLabel{"ChAIntegrationLabel"};
    TSetupCombo ChAHighpassComboBox{"ChAHighpassComboBox"};
    TSetupCheck ChAICPRadioButton{"ChAICPRadioButton"}, ChAChargeRadioButton{"ChAChargeRadioButton"},
        ChAInt0RadioButton{"ChAInt0RadioButton"}, ChAInt1RadioButton{"ChAInt1RadioButton"},
        ChAInt2RadioButton{"ChAInt2RadioButton"};
    // page "BridgeA" (24, revision 100)
    TSetupCtl BABridgeConfigLabel{"BABridgeConfigLabel"}, BraABridgeOptPanel{"BraABridgeOptPanel"},
        BraAExcVoltageLabel{"BraAExcVoltageLabel"}, BraSetZeroButton{"BraSetZeroButton"},
        BrAResetZeroButton{"BrAResetZeroButton"}, BridgeARev1AdvButton1{"BridgeARev1AdvButton1"};
    TSetupCombo BraAConfigComboBox{"BraAConfigComboBox"}, BraAExcComboBox{"BraAExcComboBox"};
    TSetupCheck ShortCircuitButton{"ShortCircuitButton"}, ShuntCalSpeedButton{"ShuntCalSpeedButton"};
    // page "FreqA" (26)
    TSetupCtl FreqAInputCouplingLabel{"FreqAInputCouplingLabel"}, FreqATriggerLevelLabel{"FreqATriggerLevelLabel"},
        FreqATriggerLevelUnitLabel{"FreqATriggerLevelUnitLabel"}, FeqAOutputFilterLabel{"FeqAOutputFilterLabel"},
        FreqAFindTriggerButton{"FreqAFindTriggerButton"};
    TSetupCheck FreqAInputCouplingDC{"FreqAInputCouplingDC"}, FreqAInputCouplingAC{"FreqAInputCouplingAC"},
        FreqAOutputFilterFast{"FreqAOutputFilterFast"}, FreqAOutputFilterSlow{"FreqAOutputFilterSlow"};
    TSetupCombo FreqATriggerLevelComboBox{"FreqATriggerLevelComboBox"};
    // page "ACC-A" (27)
    TSetupCtl FreqAHPFilterLabel{"FreqAHPFilterLabel"}, FreqASensorSupplyLabel{"FreqASensorSupplyLabel"};
    TSetupCheck AccAHPRange2Button{"AccAHPRange2Button"}, AccAHPRange1Button{"AccAHPRange1Button"},
        AccACurrent8mAButton{"AccACurrent8mAButton"}, AccACurrent4mAButton{"AccACurrent4mAButton"};
    // page "ChargeB" (30)
    TSetupCtl ChBInputCouplingLabel{"ChBInputCouplingLabel"}, ChBOffsetLabel{"ChBOffsetLabel"},
        ChBOffsetUnitLabel{"ChBOffsetUnitLabel"}, ChBZeroButton{"ChBZeroButton"};
    TSetupCheck ChBACRadioButton{"ChBACRadioButton"}, ChBDCRadioButton{"ChBDCRadioButton"};
    TSetupCombo ChBInputOffsetComboBox{"ChBInputOffsetComboBox"};
    // page "BridgeARev2" (24)
    TSetupCtl BABridgeConfigRev2Label{"BABridgeConfigRev2Label"}, BraABridgeOptRev2Panel{"BraABridgeOptRev2Panel"},
        BraAExcVoltageRev2Label{"BraAExcVoltageRev2Label"}, BraAExcRev2UnitLabel{"BraAExcRev2UnitLabel"},
        BraOffsetLabel{"BraOffsetLabel"}, BrAOffsetUnitLabel{"BrAOffsetUnitLabel"},
        BridgeZeroOffsetLabel{"BridgeZeroOffsetLabel"}, BridgeZeroOffsetValueLabel{"BridgeZeroOffsetValueLabel"},
        BraSensorZeroRev2Button{"BraSensorZeroRev2Button"}, BrAAmplZeroRev2Button{"BrAAmplZeroRev2Button"},
        BridgeARev2AdvButton1{"BridgeARev2AdvButton1"};
    TSetupCombo BraAConfigRev2ComboBox{"BraAConfigRev2ComboBox"}, BraShuntComboBox{"BraShuntComboBox"},
        BraAExcRev2ComboBox{"BraAExcRev2ComboBox"}, BrAOffsetComboBox{"BrAOffsetComboBox"};
    TSetupCheck ShortCircuitRev2SpeedButton{"ShortCircuitRev2SpeedButton"},
        ShuntCalRev2SpeedButton{"ShuntCalRev2SpeedButton"};
    // page "BridgeARev2Adv"
    TSetupCtl Label15{"Label15"}, Label13{"Label13"}, BridgeResPair1Label{"BridgeResPair1Label"},
        BridgeResPair2Label{"BridgeResPair2Label"}, BridgeResPair3Label{"BridgeResPair3Label"},
        BridgeResistorResetButton{"BridgeResistorResetButton"}, BridgeARev2AdvButton2{"BridgeARev2AdvButton2"};
    TSetupEdit BridgeResEdit{"BridgeResEdit"}, BridgeShuntEdit{"BridgeShuntEdit"}, BridgeRes2Edit{"BridgeRes2Edit"},
        BridgeShunt2Edit{"BridgeShunt2Edit"}, BridgeRes3Edit{"BridgeRes3Edit"}, BridgeShunt3Edit{"BridgeShunt3Edit"};
    // page "BridgeB" (31)
    TSetupCtl BrBConfigLabel{"BrBConfigLabel"}, BrBBridgeOptPanel{"BrBBridgeOptPanel"},
        BrBExcVoltageLabel{"BrBExcVoltageLabel"}, BrBExcUnitLabel{"BrBExcUnitLabel"}, BrBOffsetLabel{"BrBOffsetLabel"},
        BrBOffsetUnitLabel{"BrBOffsetUnitLabel"}, BrBZeroOffsetLabel{"BrBZeroOffsetLabel"},
        BrBZeroOffsetValueLabel{"BrBZeroOffsetValueLabel"}, BrBSensorZeroButton{"BrBSensorZeroButton"},
        BrBAmplZeroButton{"BrBAmplZeroButton"}, BrBAdvButton{"BrBAdvButton"};
    TSetupCombo BrBConfigComboBox{"BrBConfigComboBox"}, BrBShuntComboBox{"BrBShuntComboBox"},
        BrBExcVoltageComboBox{"BrBExcVoltageComboBox"}, BrBOffsetComboBox{"BrBOffsetComboBox"};
    TSetupCheck BrBShortCircuitSpeedButton{"BrBShortCircuitSpeedButton"},
        BrBShuntCalSpeedButton{"BrBShuntCalSpeedButton"};
    // pages of the non-programmable modules
    TSetupCtl CardOffsetLabel{"CardOffsetLabel"}, CardOffsetUnitLabel{"CardOffsetUnitLabel"};
    TSetupCombo CardOffsetComboBox{"CardOffsetComboBox"};
    TSetupCtl VYRNChargeInputLabel{"VYRNChargeInputLabel"};
    TSetupCheck VYRNChargeChargeRadio{"VYRNChargeChargeRadio"}, VYRNChargeICPRadio{"VYRNChargeICPRadio"};
    TSetupCtl VyrnBridgeExcLabel{"VyrnBridgeExcLabel"}, VyrnBridgeExcUnitLabel{"VyrnBridgeExcUnitLabel"};
    TSetupCombo VyrnBridgeExcComboBox{"VyrnBridgeExcComboBox"};
    TSetupCtl SpecTMinLabel{"SpecTMinLabel"}, SpecTmaxLabel{"SpecTmaxLabel"}, ThermTCTypeLabel{"ThermTCTypeLabel"};
    TSetupEdit SpecTMinEdit{"SpecTMinEdit"}, SpecTmaxEdit{"SpecTmaxEdit"};
    TSetupCombo SpecTCTypeComboBox{"SpecTCTypeComboBox"};
    TSetupCtl VNShuntTypeLabel{"VNShuntTypeLabel"}, VNShuntNotePanel{"VNShuntNotePanel"};
    TSetupCheck VNNoShuntRadioButton{"VNNoShuntRadioButton"}, VNShunt1RadioButton{"VNShunt1RadioButton"},
        VNShunt2RadioButton{"VNShunt2RadioButton"};

    // scaling
    TSetupCtl ScalingGroupBox{"ScalingGroupBox"};
    TSetupNotebook PageControl1{"PageControl1"};
    TSetupCtl ScaleByPointsTabSheet{"ScaleByPointsTabSheet"}, ScaleByFuncTabSheet{"ScaleByFuncTabSheet"},
        BridgeCalTabSheet{"BridgeCalTabSheet"};
    TSetupCtl FirstPointGroupBox{"FirstPointGroupBox"}, InputUnitLabel1{"InputUnitLabel1"}, Equals1Label{"Equals1Label"},
        UnitLabel1{"UnitLabel1"}, Calibrate1Label{"Calibrate1Label"}, Calibrate1Button{"Calibrate1Button"},
        RMSCalibrate1Button{"RMSCalibrate1Button"};
    TSetupCtl SecondPointGroupBox{"SecondPointGroupBox"}, InputUnitLabel2{"InputUnitLabel2"},
        Equals2Label{"Equals2Label"}, UnitLabel2{"UnitLabel2"}, Calibrate2Label{"Calibrate2Label"},
        Calibrate2Button{"Calibrate2Button"}, RMSCalibrate2Button{"RMSCalibrate2Button"};
    TSetupEdit FPXEdit{"FPXEdit"}, FPYEdit{"FPYEdit"}, SPXEdit{"SPXEdit"}, SPYEdit{"SPYEdit"};
    TSetupCheck ScaleRadio{"ScaleRadio"}, SensitivityRadio{"SensitivityRadio"};
    TSetupEdit KEdit{"KEdit"}, NEdit{"NEdit"};
    TSetupCtl KUnitLabel{"KUnitLabel"}, OffsetLabel{"OffsetLabel"}, UnitLabel4{"UnitLabel4"},
        SetFromDCButton{"SetFromDCButton"}, ScaleDegFButton{"ScaleDegFButton"}, LinEquationPanel{"LinEquationPanel"};
    TSetupCtl BarGraphPanel{"BarGraphPanel"}, BarGraphPaintBox{"BarGraphPaintBox"}, DisplayTypePanel{"DisplayTypePanel"},
        CalcTimePanel{"CalcTimePanel"}, CalcLabel{"CalcLabel"}, TimeLabel{"TimeLabel"}, SecondsLabel{"SecondsLabel"};
    TSetupCheck AveSpeedButton{"AveSpeedButton"}, RMSSpeedButton{"RMSSpeedButton"},
        MinMaxSpeedButton{"MinMaxSpeedButton"}, rbFastUpdate{"rbFastUpdate"}, rbSlowUpdate{"rbSlowUpdate"};
    // page "Bridge Cal"
    TSetupCtl QuarterBridgeShuntCalPanel{"QuarterBridgeShuntCalPanel"}, QBridgePaintBox{"QBridgePaintBox"},
        BridgeCalBridgeRLabel{"BridgeCalBridgeRLabel"}, BridgeCalShuntRLabel{"BridgeCalShuntRLabel"},
        BridgeWireRLabel{"BridgeWireRLabel"}, BridgeCorrLabel{"BridgeCorrLabel"},
        BridgeVShuntIdealLabel{"BridgeVShuntIdealLabel"}, BridgeVShuntStartValueLabel{"BridgeVShuntStartValueLabel"},
        BridgeVShuntValueLabel{"BridgeVShuntValueLabel"}, ShuntCalWarnPanel{"ShuntCalWarnPanel"},
        ShuntCalButton{"ShuntCalButton"}, BridgeCalCorrFactorResetButton{"BridgeCalCorrFactorResetButton"},
        BrAdjustExcVoltageButton{"BrAdjustExcVoltageButton"}, BridgeScalingPanel{"BridgeScalingPanel"},
        BridgeKFactorLabel{"BridgeKFactorLabel"}, BridgeFactorLabel{"BridgeFactorLabel"};
    TSetupEdit BridgeCorrEdit{"BridgeCorrEdit"}, BridgeKEdit{"BridgeKEdit"}, BridgeFEdit{"BridgeFEdit"};
    TSetupCheck BridgeUseKFCheckBox{"BridgeUseKFCheckBox"};

private:
    // The steps of FormCreate: each gives one part of the form the texts,
    // lists and states it starts with.
    void CreateButtonsPanel();
    void CreateChannelPage();
    void CreateModuleBoxes();
    void CreateModulePages();
    void CreateBridgePages();
    void CreateVyrnPages();
    void CreateScaling();
    void CreateBridgeCal();
    void CreateRadioGroups();
    void CreateFieldColours();
    void CreateHints();
    void CreateExcitationLists();

    TVoskModule* Module() const;
    float A() const;
    float MO() const;
    void SetCursor(int cursor);
    void Refresh();
    void ProcessMessages();
    int Ask(TChannelSetupDialogs::TKind kind, const std::string& text, const std::string& caption = {});
    void SetPair(TSetupCheck& zero, TSetupCheck& one, int value);
    void RefillRangeCombo();
    void ShowRangeUnit(const std::string& unit);
    void AfterBridgeFactorChanged();
    void CompensateOffset(float a0);
    void ApplyRangeChange(TSetupCtl* sender, int& mode);
    void TransmitAndRefresh(int mode);
    void ApplyOption(TSetupCtl* sender, int& mode);
    void ShowPageFor(int type);
    // The steps of ChangemoduleSettings, in its order: the module read again
    // on the bus, then its settings copied into the controls of its pages.
    void CheckModuleOnBus(TVoskModule& m);
    void ShowInputOptions(const TVoskModule& m);
    void ShowBridgeBConfig(const TVoskModule& m);
    void ShowBridgeAConfig(const TVoskModule& m);
    void ShowBridgeCalibration(const TVoskModule& m);
    void ShowSeriesABOptions(const TVoskModule& m);
    void ShowTriggerLevel(const TVoskModule& m);
    void ShowOffset(TSetupCombo& box, float value);
    void ZeroButtonsBusy(bool busy);
    // A bridge or amplifier zero of a bridge module, shown in label.
    void RunZero(bool amplifier, TSetupCtl& label, const char* logName);
    void ShortOrShunt(TSetupCtl* sender, bool shortButton);
    // The shunt and bridge resistances of the first rows of the resistor page.
    void ShowResistances(int rows);
    bool TakeExcitation(TSetupCombo& box);
    void TakeShunt(int tag);
    void StoreFactor(TSetupEdit& edit, float& field);
    bool DoShuntCalibration(long double& correction, long double& videal, long double& step, long double& a2,
                            float f0, int& finalWait);
    // One shunt calibration as it goes: on a card or typed in, the ideal
    // step, the start and shunted values and the limits (mV/V).
    struct TShuntRun {
        bool Hardware = false;
        long double Videal = 0, Vstart = 0, Vshunt = 0, Upper = 0, Lower = 0;
    };
    // The steps of DoShuntCalibration, in its order: short and shunt off,
    // the ideal step, the start value and limits, their check, the step
    // measured with the shunt on, the correction factor.
    void ShuntAndShortOff();
    long double ShowIdealShuntStep(const TShuntRun& r);
    void ReadShuntStart(TShuntRun& r);
    bool ShuntStartAccepted(const TShuntRun& r);
    void MeasureShuntStep(TShuntRun& r, float f0);
    bool ShuntCorrection(const TShuntRun& r, long double& correction, long double& stepOut, long double& a2Out,
                         int& finalWait);
    void SetShuntLimits(TShuntRun& r);
    // A reading typed in for the simulated card: false when not a number.
    std::pair<bool, long double> AskReading(const std::string& caption, const std::string& def);
    // mV/V to strain and back with the module's gauge factor and scale; a
    // reading as shown (strain in strain mode).
    long double ToStrain(long double v) const;
    long double FromStrain(long double s) const;
    long double ShownReading(long double v) const;
    // After ShuntCalButtonClick's calibration: the module and the scaling
    // put back, the excitation corrected on new firmware (the settings
    // kind to send: 2 when it changed, else 0), the form as before.
    void RestoreAfterShuntCal(float savedScale, float savedOffset);
    int CorrectExcitation(long double correction, long double videal, long double step, long double a2);
    void EndShuntCalForm(bool onTop);
    // The module's settings sent to it over the bus (kind as SendModuleSettings).
    void SendToModule(int kind);
    void SlowStatistics(float& mean, float& rms, float& maximum, float& minimum);
    void SetTexts(const std::string& quantity, const std::string& unit);
    void CancelRestoreCard();
    void ExcitationFromIndex24(int index);
    void ExcitationFromIndex31(int index);
    std::string OffsetText(float v) const;
};

// General number format (P, D): P significant digits, scientific
// with at least D exponent digits when fixed does not fit.
std::string GenFmt(long double value, int precision, int digits);
// A typed number after ChangeComma; false when the text is not one.
bool ReadNumber(const std::string& text, long double& value);

} // namespace kv
