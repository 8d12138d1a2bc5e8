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

class TChannelCursorPanel : public QFrame {
public:
    explicit TChannelCursorPanel(QWidget* Parent = nullptr);
    QLabel* Header;
    std::string C1Text, C2Text, DeltaText;

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace kv
