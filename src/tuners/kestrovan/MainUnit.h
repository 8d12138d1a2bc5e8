#pragma once
// KestrovanTuner's one window: seven pages of settings from Setup.ini beside
// the executable, loaded when the window is first activated (and again on an
// activation that finds the file changed by someone else) and written on Ok.
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgets/SpinEdit.h"
#include "tuners/kestrovan/TunerValues.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;

namespace kv {

class TForm1 : public QWidget {
public:
    // Setup.ini in the executable's folder.
    static std::string DefaultIniPath();

    explicit TForm1(std::string iniPath = DefaultIniPath(), QWidget* parent = nullptr);

    const std::string& IniPath() const { return iniPath_; }
    // Shows an error that ends Ok; by default the program's error box.
    void SetErrorHandler(std::function<void(const std::string&)> handler) { showError_ = std::move(handler); }

    // Handlers. FormActivate loads every control from the file.
    void FormActivate();
    void Button1Click();
    void Button2Click();
    void MemReloadUsedCheckBoxClick();
    void TextExpClick();
    void EnableDelayCBClick();
    void EnableM2iDriverCheckBoxClick();
    void MemorySettingsResetButtonClick();

    QScrollArea* Pages = nullptr;   // holds PageControl1
    QTabWidget* PageControl1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    // "Add-on options"
    QCheckBox* ADNilCheck = nullptr;
    QLineEdit* SetupSampleRateEdit = nullptr;
    QCheckBox* UseMarlowinSetup = nullptr;
    // "Memory management"
    QLabel* WarningPanel1 = nullptr;
    QLabel* WarningPanel2 = nullptr;
    QLineEdit* DBEdit = nullptr;
    QLineEdit* IBEdit = nullptr;
    QLineEdit* RBEdit = nullptr;
    QLabel* NBLabel = nullptr;
    QLineEdit* NBEdit = nullptr;
    QLabel* MemReloadLabel = nullptr;
    QCheckBox* MemReloadUsedCheckBox = nullptr;
    QLineEdit* MemReloadEdit = nullptr;
    QLabel* MemReloadUnitLabel = nullptr;
    QPushButton* MemorySettingsResetButton = nullptr;
    // "Export"
    QRadioButton* TextExpFixed = nullptr;
    QRadioButton* TextExpSince = nullptr;
    QDateTimeEdit* TextExpEdit = nullptr;
    // "Storing"
    QLineEdit* StopCodeEdit = nullptr;
    QCheckBox* StopStoreBox = nullptr;
    QCheckBox* DbStoringCheckBox = nullptr;
    QCheckBox* RememberFilenameCheckBox = nullptr;
    // "National Instruments"
    QLineEdit* NIBoard0Edit = nullptr;
    QRadioButton* NI_DIFFOpt = nullptr;
    QRadioButton* NI_RSEOpt = nullptr;
    QRadioButton* NI_NRSEOpt = nullptr;
    // "Spectrum"
    std::array<QLineEdit*, 8> SpecEdit{};
    QCheckBox* SpectrumMakeLogCheckBox = nullptr;
    QLineEdit* SpecStreamEdit = nullptr;
    QCheckBox* EnableM2iDriverCheckBox = nullptr;
    QCheckBox* TryM2iCompModeCheckBox = nullptr;
    // "Modules"
    QCheckBox* EnableDelayCB = nullptr;
    TSpinEdit* DelayEdit = nullptr;
    QCheckBox* ForgetRMXCB = nullptr;
    QRadioButton* RMXNameCB1 = nullptr;
    QRadioButton* RMXNameCB2 = nullptr;
    QRadioButton* RMXNameCB3 = nullptr;
    QCheckBox* UseAlterDaqFiltersCheckBox = nullptr;
    std::array<QLineEdit*, 5> AAFNameEdit{};
    QLineEdit* AAFRangeCodeEdit = nullptr;
    QCheckBox* VYRPAdvancedCheckBox = nullptr;
    QCheckBox* UseVYRP10VOutCheckBox = nullptr;
    QCheckBox* UseAD10VforVYRPCheckBox = nullptr;

protected:
    bool event(QEvent* e) override;

private:
    void BuildAddOnPage();
    void BuildMemoryPage();
    void BuildExportPage();
    void BuildStoringPage();
    void BuildNIPage();
    void BuildSpectrumPage();
    void BuildModulesPage();

    TTunerValues ReadControls() const;
    void ShowValues(const TTunerValues& v);
    // The spin field's value: its text as a whole number pulled into its
    // range, 0 when the text is none.
    int DelayValue() const;

    // The fields that must hold a whole number: their key and their caption
    // in messages. Each turns red while its text is none.
    struct TNumberField {
        QLineEdit* Edit;
        const char* Key;
        const char* Caption;
    };
    std::vector<TNumberField> numberFields_;
    void BindNumberFields();
    static void MarkNumber(QLineEdit* edit);
    // After an Ok that skipped fields: which ones, their page shown and the
    // first of them focused.
    void ReportSkipped(const std::vector<std::string>& keys);

    // Whether the file differs from what the controls were loaded from (or
    // what Ok last wrote): on Linux the window is activated again after its
    // own error box, after a switch to another program and under
    // focus-follows-mouse, and none of these may drop the user's edits.
    bool IniChangedSinceLoad() const;

    std::string iniPath_;
    std::optional<std::string> loaded_;
    std::function<void(const std::string&)> showError_;
};

} // namespace kv
