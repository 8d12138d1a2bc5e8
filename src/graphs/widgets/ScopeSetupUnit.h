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
