#pragma once
// The one window of MarlowinTuner: every setting of Setup6.ini that the
// sibling product offers for tuning, one control each. The values live in
// the controls between loading (at the first activation, and at one that
// finds the file changed by someone else) and Ok.
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {
class TIniFile;
class TSpinEdit;
}

namespace kv::marlowin {

class TPageControl;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // iniPath: the settings file (the program passes Setup6.ini beside its
    // executable).
    explicit TForm1(std::string iniPath, QWidget* parent = nullptr);
    const std::string& IniPath() const { return iniPath_; }

    // Shows an error the way the program's standard error box does; tests
    // replace it to see the text.
    std::function<void(const std::string&)> ShowError;

    void FormCreate();
    // Loads every control from the file.
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void EnableDelayCBClick();
    void RS232ReadDelayCheckBoxClick();
    void KVCheckBoxClick();
    void UseVYRP10VOutCheckBoxClick();
    void UseAD10VforVYRPCheckBoxClick();
    void MemoryResetButtonClick();
    void HighSpeedAD_MemoryFitButtonClick();
    void Power_MemoryFitButtonClick();

    TPageControl* PageControl1;
    QPushButton* Button1;
    QPushButton* Button2;

    // Add-on options
    QCheckBox* ADNilCheck;
    QCheckBox* VoiceEventsCheckBox;
    QCheckBox* ShowPinInfosCheckBox;
    QCheckBox* AllowScreenSaverCheckBox;
    QLineEdit* SetupSampleRateEdit;
    QCheckBox* MultiInstCheckBox;
    QLineEdit* AcquisitionRateEdit;
    QComboBox* ThreadPriorityComboBox;
    QComboBox* CPUCoresComboBox;
    QComboBox* CpuLimitComboBox;
    QCheckBox* InterpAsyncCB;

    // Memory management
    QLineEdit *DBAIEdit, *DBDIEdit, *DBRmxEdit, *DBCntEdit, *DBCanEdit, *DBGPSEdit, *DBMathEdit,
        *DBPowerEdit, *DBNETEdit;
    QLineEdit *NBAIEdit, *NBDIEdit, *NBRMXEdit, *NBCntEdit, *NBCanEdit, *NBGPSEdit, *NBMathEdit,
        *NBPowerEdit, *NBNETEdit;
    QLineEdit* IBEdit;
    QLineEdit* RBEdit;
    TSpinEdit* VideoMemEdit;
    QLineEdit* ScopeBufSizeEdit;
    QLineEdit* ScopeMaxPicEdit;
    QLineEdit* FFTHistorySize;
    QPushButton* MemoryResetButton;
    QPushButton* HighSpeedAD_MemoryFitButton;
    QPushButton* Power_MemoryFitButton;

    // Tarvo
    QCheckBox* UseTarvoClockOut2ForCANCheckBox;
    TSpinEdit* TarvoClockOutCardNrSpinEdit;
    QComboBox* TarvoClockOutPinComboBox;
    TSpinEdit* TarvoBuffTimeSpinEdit;
    QLabel* TarvoWarningLabel;

    // Spectrum
    std::array<QLineEdit*, 8> SpecEdit{};
    QComboBox* SpectrumExtClockComboBox;
    std::array<QCheckBox*, 8> SpectrumM2iEnableCheckBox{};
    QComboBox* SpectrumM2iExtClockComboBox;
    QCheckBox* SpectrumM2iActiveCheckBox;
    QCheckBox* M2iShowDebugCheckBox;

    // KV
    QCheckBox* KVCheckBox;
    TSpinEdit* KVSpinEdit;
    QLabel* KVLabel;

    // Modules
    QGroupBox* RmxDelayGroup;
    QCheckBox* EnableDelayCB;
    TSpinEdit* DelayEdit;
    QGroupBox* RS232DelayGroup;
    QCheckBox* RS232ReadDelayCheckBox;
    TSpinEdit* RS232ReadDelaySpinEdit;
    QCheckBox* ForgetRMXCB;
    QCheckBox* ForgetSNXCheckBox;
    QCheckBox* UseAlterDaqFiltersCheckBox;
    QCheckBox* QWLEnableCheckBox;
    QCheckBox* PowerResampleCheckBox;
    QCheckBox* PowerOhneSidebandsCheckBox;
    std::array<QLineEdit*, 5> AAFNameEdit{};
    QLineEdit* AAFRangeCodeEdit;
    QCheckBox* DebugRS232CheckBox;
    QCheckBox* UseVYRP10VOutCheckBox;
    QCheckBox* UseAD10VforVYRPCheckBox;
    QCheckBox* EnableLiveChResetCheckBox;
    QCheckBox* ScanOnlyOnceCheckBox;
    TSpinEdit* ModuleScanTimeoutSpinEdit;
    TSpinEdit* ModuleScanDelayAfterReadSpinEdit;

    // GPS
    QCheckBox* NMEALogCheckBox;
    QCheckBox* NMEAPPSSyncCheckBox;

    // CAN
    QCheckBox* DBCExportCheckBox;
    QCheckBox* StoreOnlyUsedCanChannelsCheckBox;
    std::array<QComboBox*, 8> BaudRateComboBox{};

    // Storing
    QComboBox* DiskSpaceCombo;

    // AO
    TSpinEdit* FillBufEdit;

    // Visuals
    QComboBox* CharacterSetComboBox;
    QCheckBox* IgnoreFormSizeCheckBox;
    QCheckBox* SMonCheckBox;
    QCheckBox* SMonControlsCheckBox;
    QCheckBox* RecDotsCheckBox;

    // NET
    TSpinEdit* ConnectTimeoutEdit;
    TSpinEdit* CommandTimeoutEdit;

protected:
    bool event(QEvent* e) override;

private:
    QWidget* BuildAddOnPage();
    QWidget* BuildMemoryPage();
    QWidget* BuildTarvoPage();
    QWidget* BuildSpectrumPage();
    QWidget* BuildKVPage();
    QWidget* BuildModulesPage();
    QWidget* BuildGPSPage();
    QWidget* BuildCANPage();
    QWidget* BuildStoringPage();
    QWidget* BuildAOPage();
    QWidget* BuildVisualsPage();
    QWidget* BuildNETPage();
    QLineEdit* MemoryField(const char* control) const;
    void WriteSettings(TIniFile& ini);
    // Whether the file differs from what the controls were loaded from (or
    // what Ok last wrote). On Linux the window is activated again after its
    // own error box, after a switch to another program and under
    // focus-follows-mouse; none of these may drop the user's edits.
    bool IniChangedSinceLoad() const;

    std::string iniPath_;
    std::optional<std::string> loaded_;
};

} // namespace kv::marlowin
