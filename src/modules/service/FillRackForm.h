#pragma once
// The fill-rack wizard: a thin view over TFillRack. Borderless, over the
// main window's setup placeholder panel.
#include <QDialog>

#include "modules/service/FillRack.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kv {

class TFillRackForm : public QDialog {
public:
    // One channel: channelIndex, whose module the caller made the bus
    // master's CurrentModule.
    TFillRackForm(TModuleFormHost host, TFillRackMode mode, int32_t channelIndex, QWidget* parent = nullptr);
    ~TFillRackForm() override;

    TFillRack& Logic() { return logic_; }

    QLabel* EventLabel = nullptr;
    QLabel* CommandLabel = nullptr;
    QLineEdit* AlgodueSNEdit = nullptr;
    QPushButton* SetAlgodueButton = nullptr;
    QPushButton* FillButton = nullptr;
    QPushButton* ClearModuleButton = nullptr;
    QPushButton* CancelModuleButton = nullptr;
    QPushButton* SkipButton = nullptr;
    QPushButton* FinishButton = nullptr;
    QTimer* StartTimer = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Sync();

    TFillRack logic_;
};

} // namespace kv
