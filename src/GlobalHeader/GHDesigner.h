#pragma once
// The window "Global header design": the user adds, renames, moves and
// deletes the header's fields on a preview of the fill-in dialog and chooses
// when the header is asked for. TGHDesignerLogic holds the header design
// being edited (a private TghData) and the handlers; TGlobalHeaderForm shows it.
#include <QDialog>

#include <functional>
#include <string>

#include "GlobalHeader/GHDataUnit.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolBar;
class QToolButton;

namespace kv {

class TMemoryStream64;

// What the designer takes from the main window: the global header, its
// working copy and the file the header design is saved to ("Data.gh" in the
// program folder).
struct TGHDesignerHost {
    TghData* Global = nullptr;
    TMemoryStream64* WorkingCopy = nullptr;
    std::string DataGhFile;
};

class TGHDesignerLogic {
public:
    TGHDesignerLogic();

    TghData Data;
    // The two boxes "Ask for header on start" / "at end".
    bool StartChecked = false;
    bool EndChecked = false;
    // Warning message box (text); the form installs a Qt one.
    std::function<void(const std::string& text)> Warning;

    // Reads the header design from the start of the working copy; values cleared;
    // laid out in design mode.
    void Open(TMemoryStream64& workingCopy);
    // "&OK": the working copy and Data.gh get the header design; the global
    // header is read again from the working copy.
    void Accept(const TGHDesignerHost& host);

    void InfoToolButtonClick(int tag);
    void DeleteButtonClick();
    void MoveupButtonClick();
    void MoveDownButtonClick();
    void CaptionEditChange(const std::string& text);
    void StartCheckBoxClick(bool checked);
    void EndCheckBoxClick(bool checked);
    void LoadGeneral();
    void FormResize(int backPanelHeight);
};

class TGlobalHeaderForm : public QDialog {
public:
    explicit TGlobalHeaderForm(QWidget* parent = nullptr);

    TGHDesignerLogic& Logic() { return logic_; }
    TghData& Data() { return logic_.Data; }
    // Boxes follow the logic's state.
    void LoadGeneral();

    QFrame* MainPanel;
    QToolBar* ToolBar1;
    QToolBar* ToolBar2;
    QToolBar* ToolBar3;
    QToolButton* InfoToolButton;
    QToolButton* InputToolButton;
    QToolButton* SelectionToolButton;
    QToolButton* MemoToolButton;
    QToolButton* SoundToolButton;
    QToolButton* MoveUpToolButton;
    QToolButton* MoveDownToolButton;
    QToolButton* DeleteToolButton;
    QFrame* BackPanel;
    QFrame* FormPanel;
    QFrame* CaptionPanel;
    QLineEdit* CaptionEdit;
    QPushButton* Button1;
    QSplitter* Splitter1;
    QFrame* DirContainerPanel;
    QScrollArea* StdContainerScrollBox;
    QFrame* SubPanel;
    QCheckBox* StartCheckBox;
    QCheckBox* EndCheckBox;
    QPushButton* OKButton;
    QPushButton* CancelButton;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Enter in a field neither closes the window nor presses a field's button.
    void keyPressEvent(QKeyEvent* e) override;

private:
    QToolButton* ToolButton(QToolBar* bar, const char* name, const char* text, int tag);
    void CaptionPanelResize();
    void SubPanelResize();
    TGHDesignerLogic logic_;
    bool updating_ = false;
};

// The menu item "Global header design" after the main window has switched to
// its empty page: the designer on the working copy, shown with exec (the
// dialog's exec when empty); returns whether it was closed with "&OK".
bool RunGlobalHeaderDesigner(const TGHDesignerHost& host, QWidget* parent = nullptr,
                             const std::function<int(TGlobalHeaderForm&)>& exec = {});

} // namespace kv
