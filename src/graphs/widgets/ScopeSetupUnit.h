#pragma once
// One channel's entry in the display screen's scaling column, and one in
// the cursor screen's value column (values at the two cursors and their
// difference, written by the display frame).
#include <string>

#include <QFrame>

class QComboBox;
class QLabel;

namespace kv {

class TChannelSetupPanel : public QFrame {
public:
    explicit TChannelSetupPanel(QWidget* Parent = nullptr);
    QLabel* Header;
    QLabel* NumberPanel;
    QComboBox* RangeCombo;
    QLabel* Label;
    // The per-division text ("2 bar/div"), in a smaller type where the
    // label's room right of the range list is too narrow for it.
    void SetDivisionText(const QString& text);

protected:
    // The header and the label take the panel's width.
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitDivisionText();
};

// The header names the channel; below it the fixed captions "C1:", "C2:"
// and the delta sign with ": C2-C1:" beside the three values, each a label
// of its own, so the panel is as high as its fonts need.
class TChannelCursorPanel : public QFrame {
public:
    explicit TChannelCursorPanel(QWidget* Parent = nullptr);
    QLabel* Header;
    std::string C1Text, C2Text, DeltaText;
    QLabel* C1Label;
    QLabel* C2Label;
    QLabel* DeltaLabel;
    // Writes the three texts and shows them.
    void SetTexts(const std::string& C1, const std::string& C2, const std::string& Delta);
};

} // namespace kv
