#pragma once
// The dialog "Warning": the named data file exists; overwrite it or take
// another name. It edits the data set's file name in place.
#include <QDialog>

#include "recall/FileExistsRules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv {

class TGData;

class TFileExistsForm : public QDialog {
public:
    explicit TFileExistsForm(QWidget* parent = nullptr);

    // The data set whose file name the dialog edits (the main window's
    // current one), and the program folder the save dialog starts under.
    void SetDataSet(TGData* dataSet);
    std::string ProgramFolder;
    const TFileExistsRules& Rules() const { return rules_; }
    void CopyFileName();
    // The save dialog's result, as SetNameButton takes it.
    void NameChosen(const std::string& fileName);

    QLabel* FileExistsPanel;
    QRadioButton* OverwriteRadioButton;
    QCheckBox* AlwaysOverwriteCheckBox;
    QRadioButton* UseAnotherNameRadioButton;
    QLabel* FileDirLabel;
    QLineEdit* FileNameEdit;
    QPushButton* SetNameButton;
    QPushButton* ExitButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowState();
    void SetNameButtonClick();
    TFileExistsRules rules_;
    bool updating_ = false;
};

} // namespace kv
