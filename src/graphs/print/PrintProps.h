#pragma once
// The print side panel: page buttons, paper orientation, the note and the
// print button, working on the main window's preview frame.
#include <QFrame>

#include <cstdint>

#include "recall/RecallFrame.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TDisplayFrame;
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
    // The orientation panel of the printer's orientation shown pressed.
    void ShowOrientation();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TPreviewFrame* preview_;
};

// What the print button does to the preview before the print screen is
// shown: the printer taken afresh (landscape when the preview was never
// shown), the page kind (the channel table on the analyse mode's channel
// table page, else the graphs of Frame), page 1, the preview drawn and the
// page buttons and the orientation panels set. False, with nothing changed, when the printer cannot be
// used: the caller shows "PrinterError".
bool PreparePrintPreview(TPreviewFrame& Preview, TPrintPropsFrame& Props, bool ChannelTable, TDisplayFrame* Frame);

} // namespace kv
