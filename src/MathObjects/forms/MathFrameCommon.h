#pragma once
// What the two math setup frames share: the "General setup" box (name,
// unit, colour, scale) over one math channel, and the number edits that
// turn red on a text that is not a number.
#include <cstdint>
#include <functional>
#include <string>

#include <QGroupBox>

class QLabel;
class QLineEdit;

namespace kv {

class TScopeCalc;

// Converts the edit's text with the locale's decimal separator; black and
// true on success, red and false otherwise.
bool ReadNumberEdit(QLineEdit* Edit, float& Value);
// The general number format with the given significant digits.
QString NumberText(float Value, int Digits);

// The colour chooser: starts with Colour (0x00BBGGRR), true when the user
// confirmed, with Colour changed. The default opens the colour dialog.
using TColorPicker = std::function<bool(QWidget* Parent, int32_t& Colour)>;
TColorPicker DefaultColorPicker();

class TMathGeneralBox : public QGroupBox {
public:
    // The formula frame's box says "Name" and lists the scale before the
    // colour, maximum first.
    TMathGeneralBox(QWidget* Parent, bool FormulaLayout);
    // Shows Item's name, unit (automatic ones resolved), colour and scale.
    void Show(TScopeCalc* Item);
    void ShowNameAndUnit();
    void SetColorPanel(int32_t Colour);

    TScopeCalc* Item = nullptr;
    bool Updating = false;
    TColorPicker PickColor = DefaultColorPicker();
    QLineEdit* NameEdit;
    QLineEdit* UnitEdit;
    QLabel* ColorPanel;
    QLineEdit* ScaleMinEdit;
    QLineEdit* ScaleMaxEdit;

    void ColorPanelClick();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};

} // namespace kv
