#pragma once
// The export progress window: a status line over a gauge, shown for the
// length of one export run, on top of the main window and not closable.
// The state lives in TExportProgress; this class only shows it.
#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "ExportObjects/CommObject.h"

class QLabel;
class QProgressBar;
class QFrame;

namespace kv {

class TExportProgressForm : public QWidget, public TExportProgress {
public:
    // Centred on mainWindow (none: on the primary screen).
    explicit TExportProgressForm(QWidget* mainWindow);

    void Show() override;
    void SetCaption(const std::string& text) override;
    void SetProgress(int32_t percent) override;

protected:
    // The user cannot close it; the run frees it.
    void closeEvent(QCloseEvent* event) override;

public:

    QLabel* CaptionPanel = nullptr;
    QFrame* Panel2 = nullptr;
    QProgressBar* ProgressGauge = nullptr;
};

// The environment's hooks as the main window wires them: a progress form
// centred on the main window, and the two message boxes.
std::function<std::unique_ptr<TExportProgress>(TExportObject&)> ExportProgressFactory(QWidget* mainWindow);
void ShowExportErrorBox(QWidget* parent, const std::string& text);
void ShowExportMessageBox(QWidget* parent, const std::string& text);

} // namespace kv
