#pragma once
// Edits one measurement channel: its general setup, the card and channel it
// measures, the kind of value, the level and direction of a crossing and
// the time window.
#include <QFrame>

#include "DaqObjects/DriverSource.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace kv {

class TCommonDaq;
class TScopeMathCalc;
class TMathGeneralBox;

class TMathSetupFrame : public QFrame {
public:
    explicit TMathSetupFrame(QWidget* Parent = nullptr);

    void Initiate();
    void CopyChannelsToCombo();
    void BoardComboBoxChange();
    void ChannelComboBoxChange();
    void MathCalcComboChange();
    void DirectionComboBoxChange();
    // The time window's texts (the main window calls it when the measure
    // screen's window was dragged).
    void ShowTimeWindow();

    // Asked for the current driver: its active triggered cards are the
    // boards offered.
    TDriverSource DriverSource;
    TCommonDaq* Driver() const { return AskDriver(DriverSource); }
    bool Updating = false;
    TScopeMathCalc* MathItem = nullptr;

    TMathGeneralBox* General;
    QFrame* TrigBoardPanel;
    QComboBox* BoardComboBox;
    QFrame* TrigChanPanel;
    QComboBox* ChannelComboBox;
    QComboBox* MathCalcCombo;
    QFrame* LevelsPanel;
    QLineEdit* Level1Edit;
    QLabel* SCU1Label;
    QComboBox* DirectionComboBox;
    QFrame* PulseWidthPanel;
    QLineEdit* StartTimeEdit;
    QLineEdit* EndTimeEdit;

private:
    void ShowLevelRow();
    void ShowUnitLabel();
};

} // namespace kv
