#pragma once
// The dialog "Multi file settings": edits a working copy of the naming rules.
#include <QDialog>

#include "recall/MultiFileRules.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TMultiFileFrm : public QDialog {
public:
    explicit TMultiFileFrm(QWidget* parent = nullptr);
    ~TMultiFileFrm() override;

    // The working copy; the main window assigns it from and to the global rules.
    TFileNameData& WorkingCopy() { return rules_.Work; }
    const TMultiFileRules& Rules() const { return rules_; }
    void Init();
    void MakeExample();

    QGroupBox* SettingsPanel;
    QLabel* StartLabel;
    QLineEdit* NameEdit;
    QCheckBox* UseDateCheckBox;
    QComboBox* DateFormatComboBox;
    QCheckBox* UseTimeCheckBox;
    QComboBox* TimeFormatComboBox;
    QCheckBox* AutoIncCheckBox;
    QGroupBox* FileExamplePanel;
    QLabel* ExampleLabel;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The controls show the rules' state (without running their handlers).
    void ShowState();
    TMultiFileRules rules_;
    bool updating_ = false;
};

} // namespace kv
