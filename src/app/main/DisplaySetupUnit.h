/*
 * Passes a whole TGeneralSetup in through SetValues and back out through Values, with one public
 * pointer for each control in between. A private copy of the setup is kept beside the controls.
 */
#pragma once
// The dialog "General settings": four pages over TGeneralSetup.
#include <QDialog>

#include "app/settings/GeneralSetup.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace kv {

class TDisplaySetupForm : public QDialog {
public:
    explicit TDisplaySetupForm(QWidget* parent = nullptr);

    void SetValues(const TGeneralSetup& v);
    TGeneralSetup Values() const;

    void FormCreate();
    void LoadSetupCheckBoxClick();
    void FileNameButtonClick();
    void StoreDirButtonClick();

    QTabWidget* PageControl;
    QLineEdit* StoreDirEdit;
    QPushButton* StoreDirButton;
    QRadioButton* LeftRadioButton;
    QRadioButton* RightRadioButton;
    QCheckBox* LoadSetupCheckBox;
    QLabel* SetupDirLabel;
    QLineEdit* SetupFileNameEdit;
    QPushButton* FileNameButton;
    QCheckBox* AutoStartCheckBox;
    QCheckBox* HWTrigCheckBox;
    QSpinBox* DepthSpinEdit;
    QRadioButton* NormalRadioButton;
    QRadioButton* HighRadioButton;
    QRadioButton* RealTimeRadioButton;
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    // Held by value, so a later change to the object given to SetValues does not reach the dialog
    // until SetValues is called again.
    TGeneralSetup shown_;
};

} // namespace kv
