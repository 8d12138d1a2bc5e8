#pragma once
// Edits one formula channel: its general setup and the formula, with a
// palette of functions and the list of the other math channels to insert.
#include <string>

#include <QFrame>

class QLineEdit;
class QListWidget;

namespace kv {

class TScopeFormulaCalc;
class TMathGeneralBox;
class TMathHelperFrame;

class TTwoParamMathFrame : public QFrame {
public:
    explicit TTwoParamMathFrame(QWidget* Parent = nullptr);

    // Fills the controls from MathItem; the other channels come from the
    // item's own list of math channels (AllItems).
    void Initiate();
    // Inserts Text at the caret; the caret goes to where it was plus Offset.
    static void InsertText(QLineEdit* Edit, const std::string& Text, int Offset);
    void FormulaEditChange();
    void ChannelListBoxClick(int Row);

    int32_t EditedIndex = -1;
    bool Updating = false;
    TScopeFormulaCalc* MathItem = nullptr;

    TMathGeneralBox* General;
    QLineEdit* FormulaEdit;
    TMathHelperFrame* MathHelperFrame;
    QListWidget* ChannelListBox;
};

} // namespace kv
