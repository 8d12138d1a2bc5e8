/*
 * Declares the dialog that owns the scan logic, starts it when shown and mirrors its caption,
 * button text and device lines.
 */
#pragma once
// The scan form: a thin view over TScanChannels.
#include <QDialog>

#include <memory>

#include "modules/service/ScanChannels.h"

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kv {

class TScanChannelsForm : public QDialog {
public:
    explicit TScanChannelsForm(TModuleFormHost host, QWidget* parent = nullptr);
    ~TScanChannelsForm() override;

    TScanChannels& Logic() { return logic_; }

    // Qt deletes these through their parents; the pointers only give access.
    QGroupBox* ScanChannelsGroupBox = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* ExitButton = nullptr;
    QTimer* StartTimer = nullptr;

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Sync();

    TScanChannels logic_;
    // Count of Memo lines already in Memo1; Sync appends from there.
    size_t shownLines_ = 0;
};

} // namespace kv
