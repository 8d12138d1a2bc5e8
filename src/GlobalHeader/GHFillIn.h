#pragma once
// The dialog "Data header" in which the user fills in the global header
// before or after a recording. TContainerForm is only the window;
// TGHFillInFlow is what the main window runs around it.
#include <QDialog>

#include <functional>
#include <string>

#include "GlobalHeader/GHDataUnit.h"

class QFrame;
class QPushButton;
class QScrollArea;
class QSplitter;

namespace kv {

class TMemoryStream64;

// Results of the dialog.
constexpr int kFillInOK = QDialog::Accepted;
constexpr int kFillInCancel = QDialog::Rejected;
constexpr int kFillInShowAtEnd = 4;

class TContainerForm : public QDialog {
public:
    explicit TContainerForm(QWidget* parent = nullptr);

    QFrame* DirListPanel;
    QSplitter* Splitter1;
    QScrollArea* ContainerScrollBox;
    QFrame* SubPanel;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QPushButton* ShowAtEndButton;

protected:
    void resizeEvent(QResizeEvent* e) override;
    // Enter in a field neither closes the dialog nor presses a field's button.
    void keyPressEvent(QKeyEvent* e) override;
};

// The dialog's client height: at least 400, at most the screen height - 100.
int32_t FillInClientHeight(int32_t screenHeight, int32_t subPanelHeight, int32_t contentHeight);

// The main window's side of the dialog: the global header, its working copy
// and the data set's file name.
class TGHFillInFlow {
public:
    TghData* Header = nullptr;
    TMemoryStream64* WorkingCopy = nullptr;
    // The data set's file name: the proposal going in, the chosen file after.
    std::string DataSetFileName;
    // The header has been filled in for the current recording (leaving
    // Record mode clears it).
    bool FilledIn = false;
    // Set by "Show At End"; nothing reads it.
    bool AskAgainAtEnd = false;
    // Screen height for the dialog's size; 0: the primary screen's.
    int32_t ScreenHeight = 0;
    // The main window shows the new file name on its storing controls.
    std::function<void(const std::string& fileName)> OnShowFileName;

    // Shows the dialog (through exec when given); returns whether the result
    // is confirmed. force: show even when already filled in; atEnd: after
    // the recording.
    bool AskHeader(bool force, bool atEnd, QWidget* parent = nullptr,
                   const std::function<int(TContainerForm&)>& exec = {});
    // The dialog's result taken over (steps after the dialog has closed).
    bool Finish(int result, bool atEnd);
};

// The Analyse page, after a recalled file's header has been read: the fields
// and their values on headerPanel, without the folder tree and the file name
// (dirPanel hosts nothing then). Values changed there are not stored.
void ShowRecalledHeader(TGHLoadEngine& header, QWidget* headerPanel, QWidget* dirPanel);

} // namespace kv
