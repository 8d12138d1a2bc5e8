#pragma once
// The bus terminal: a thin view over TTerminal.
#include <QDialog>

#include "modules/service/Terminal.h"

class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

namespace kv {

class TTerminalForm : public QDialog {
public:
    explicit TTerminalForm(TModuleFormHost host, QWidget* parent = nullptr);
    ~TTerminalForm() override;

    TTerminal& Logic() { return logic_; }
    // A control of the form by its name ("SendButton", "CodedEdit" ...).
    QWidget* Control(const std::string& name) const;

    QTabWidget* MTypePageControl = nullptr;
    QSpinBox* AddressSpinEdit = nullptr;
    QSpinBox* SetAddressSpinEdit = nullptr;
    QSpinBox* SetADAddressSpin = nullptr;
    QPlainTextEdit* UncodedMemo = nullptr;

    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Sync();

    TTerminal logic_;
    bool syncing_ = false;
};

} // namespace kv
