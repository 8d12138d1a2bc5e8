#pragma once
// The print side panel: page buttons, paper orientation, the note and the
// print button, working on the main window's preview frame.
#include <QFrame>

#include "recall/RecallFrame.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TPreviewFrame;

class TPrintPropsFrame : public TPropertyFrame {
public:
    TPrintPropsFrame(TPreviewFrame* preview, QWidget* parent = nullptr);

    QFrame* PrintPanel = nullptr;
    QPushButton* PrevPageButton = nullptr;
    QPushButton* NextPageButton = nullptr;
    QFrame* PortraitPanel = nullptr;    // tag 1
    QFrame* LandscapePanel = nullptr;   // tag 2
    QLineEdit* NoteEdit = nullptr;
    QFrame* RecIntPanel = nullptr;      // "Print"

    // tag 1 portrait, 2 landscape.
    void PortraitPanelClick(int tag);
    void RecIntPanelClick();
    void NoteEditChange();
    void ChangePageControls();
    void NextPageButtonClick();
    void PrevPageButtonClick();

private:
    TPreviewFrame* preview_;
};

} // namespace kv
