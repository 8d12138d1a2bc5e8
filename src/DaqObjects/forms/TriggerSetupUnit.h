#pragma once
// The trigger panel of the measure screen: free run or triggered start,
// source, board and channels, mode, direction, levels and time condition,
// with a small picture of the chosen condition. It edits the trigger it is
// given (the program's trigger) directly and tells the driver after each
// change.
#include <array>
#include <cstdint>
#include <functional>

#include <QFrame>
#include <QImage>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace kv {

class TCommonDaq;
struct TTriggerAbilities;
class TTrigger;
class TGData;

// A panel that acts as a button: lowered when its choice is active.
class TBevelPanel : public QFrame {
public:
    TBevelPanel(const QString& Caption, QWidget* Parent);
    void SetLowered(bool Lowered);
    bool Lowered() const { return frameShadow() == QFrame::Sunken; }
    std::function<void()> OnClick;

protected:
    void mousePressEvent(class QMouseEvent* e) override;
};

// Draws trigger picture Index (0..23) into a 66 x 46 image.
void DrawTriggerImage(QImage& Target, int Index);

class TTrigSetupFrame : public QFrame {
public:
    // Trigger: the settings the panel edits (the program's trigger).
    TTrigSetupFrame(TTrigger& Trigger, QWidget* Parent = nullptr);
    ~TTrigSetupFrame() override;

    void Initiate();
    // Reports and returns.
    void SetTrigOption();
    // Reports and returns.
    void ChangeTrigSource(uint8_t Source);
    // Reports and returns.
    void ChangeTrigMode();
    // Reports and returns.
    void ChangeTriggerPicture();
    void DrawPicture(int Index);
    // Reports and returns.
    void CopyChannelsToCombo(QListWidget* ListBox);
    void ShowBoardSelector(uint8_t Source);
    void Level1Changed(TTrigger* Sender);
    void Level2Changed(TTrigger* Sender);

    // Reports and returns.
    void SourceComboBoxChange();
    void TrigChannelListBoxClick();
    void TrigChannelListBoxClickCheck(int Row);
    void TrigBoardComboBoxChange();
    void FreerunPanelClick();
    // Reports and returns.
    void NormPanelClick();
    void TrigModeComboChange();
    void Level1EditChange();
    void Level2EditChange();
    void DirectionComboBoxChange();
    void PulseWidthEditChange();
    void PulseWidthComboBoxChange();
    void TriggerPaintBoxPaint();

    // The current driver; the frame offers what its trigger abilities
    // allow, nothing for a driver without them.
    TCommonDaq* Driver = nullptr;
    // The data set whose first channel a trigger without a source channel
    // takes; the current data set when not set.
    TGData* Data = nullptr;
    QImage PictureBitmap;
    std::array<uint8_t, 6> ModeMap{};
    uint8_t ModeCount = 0;
    int LastPicture = -1;

    QFrame* Panel11;
    QFrame* SourcePanel;
    QFrame* TrigSourcePanel;
    QComboBox* SourceComboBox;
    QFrame* TrigChanPanel;
    QListWidget* TrigChannelListBox;
    QFrame* TrigBoardPanel;
    QComboBox* TrigBoardComboBox;
    QFrame* TrigModePanel;
    TBevelPanel* FreerunPanel;
    TBevelPanel* AutoPanel;
    TBevelPanel* NormPanel;
    QFrame* TrigOptionsPanel;
    QFrame* TriggerModePanel;
    QComboBox* TrigModeCombo;
    QFrame* TrigLevelsPanel;
    QFrame* LevelsPanel;
    QLabel* Level1Label;
    QLineEdit* Level1Edit;
    QLabel* SCU1Label;
    QLabel* Level2Label;
    QLineEdit* Level2Edit;
    QLabel* SCU2Label;
    QComboBox* DirectionComboBox;
    QFrame* PulseWidthPanel;
    QLabel* TrigTimeLabel;
    QLineEdit* PulseWidthEdit;
    QComboBox* PulseWidthComboBox;
    QFrame* HoldoffPanel;
    QComboBox* HoldOffComboBox;
    QFrame* TriggerPicturePanel;
    QWidget* TriggerPaintBox;

private:
    TTrigger& Trigger;
    // The driver's trigger abilities; none without a driver that triggers.
    const TTriggerAbilities* Abilities() const;
    void SetUnits();
    void EditChanged(QLineEdit* Edit, int Which);
    bool Filling = false;
};

} // namespace kv
