#pragma once
// Edits one measurement channel: its general setup, the card and channel it
// measures, the kind of value, the level and direction of a crossing and
// the time window.
#include <QFrame>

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

    // The current driver: its active triggered cards are the boards offered.
    TCommonDaq* Daq = nullptr;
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
