/*
 * Builds the side panel that steers the print preview and handles its clicks. Each handler changes
 * the preview or its printer, and the panel's page buttons and orientation panels are then set
 * from what those hold, so the panel keeps no page number or orientation of its own. The preview
 * is a plain pointer used by every handler and must outlive the panel's use. PreparePrintPreview
 * puts preview and panel into a matching state before the print screen appears.
 */
#include "graphs/print/PrintProps.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <functional>

#include "Objects/Utils.h"
#include "graphs/print/PreviewUnit.h"
#include "platform/widgets/PushPanel.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

namespace {

int S(int n) { return ScaledPixels(n); }

// The menu's column is laid out for a narrower face than most here: a
// heading that would be cut by the column takes a smaller size until whole.
QLabel* Heading(QWidget* parent, const char* text, int x, int y, int w)
{
    auto* l = new QLabel(text, parent);
    // The column ends at 159 unscaled, so a heading at x 8 asking for 155 would get 151.
    const int width = std::min(S(w), S(159) - S(x));
    l->setGeometry(S(x), S(y), width, S(18));
    QFont f = l->font();
    // Stops at 6 points even if the text is still too wide. A font sized in pixels reports -1 here
    // and is left as it is.
    while (QFontMetrics(f).horizontalAdvance(l->text()) > width && f.pointSizeF() > 6.0)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    l->setFont(f);
    return l;
}

} // namespace

TPrintPropsFrame::TPrintPropsFrame(TPreviewFrame* preview, QWidget* parent)
    : TPropertyFrame(parent), preview_(preview)
{
    // Set before the children are made, because Heading measures with the font its label inherits
    // from this frame.
    QFont own = font();
    own.setPointSize(8);
    setFont(own);
    setMinimumSize(S(159), S(277));
    PrintPanel = new QFrame(this);
    PrintPanel->setFrameShape(QFrame::Panel);
    PrintPanel->setFrameShadow(QFrame::Raised);
    PrintPanel->setGeometry(0, 0, S(159), S(64));
    auto* title = new QLabel("PRINT MENU", PrintPanel);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);
    title->setGeometry(0, S(4), S(159), S(20));
    PrevPageButton = new QPushButton("< <", PrintPanel);
    PrevPageButton->setGeometry(S(8), S(30), S(64), S(26));
    NextPageButton = new QPushButton(">>", PrintPanel);
    NextPageButton->setGeometry(S(87), S(30), S(64), S(26));
    connect(PrevPageButton, &QPushButton::clicked, this, [this] { PrevPageButtonClick(); });
    connect(NextPageButton, &QPushButton::clicked, this, [this] { NextPageButtonClick(); });

    Heading(this, "Page orientation", 6, 72, 150);
    PortraitPanel = new TPushPanel(this, "Portrait", [this] { PortraitPanelClick(1); });
    PortraitPanel->setGeometry(S(6), S(94), S(72), S(36));
    LandscapePanel = new TPushPanel(this, "Landscape", [this] { PortraitPanelClick(2); });
    LandscapePanel->setGeometry(S(81), S(94), S(72), S(36));
    PortraitPanel->installEventFilter(this);
    LandscapePanel->installEventFilter(this);

    Heading(this, "Notes on measurement", 4, 140, 155);
    NoteEdit = new QLineEdit(this);
    NoteEdit->setGeometry(S(8), S(162), S(143), S(24));
    // textChanged also fires when code sets the text, so the preview's note follows that too.
    connect(NoteEdit, &QLineEdit::textChanged, this, [this] { NoteEditChange(); });

    Heading(this, "Time scale", 8, 196, 143);
    RecIntPanel = new TPushPanel(this, "Print", [this] { RunUncaught([this] { RecIntPanelClick(); }); });
    RecIntPanel->setGeometry(S(8), S(218), S(143), S(48));
}

bool PreparePrintPreview(TPreviewFrame& Preview, TPrintPropsFrame& Props, bool channelTable, TDisplayFrame* Frame)
{
    try {
        RefreshPrinter(Preview.Printer());
        // PageKind is tested before it is overwritten below, so landscape is forced only the first
        // time and a later choice is kept.
        if (Preview.PageKind == TPreviewPageKind::NeverShown) Preview.Printer().setPageOrientation(QPageLayout::Landscape);
    } catch (...) {
        return false;
    }
    Preview.PageCount = 1;
    Preview.CurrentPage = 1;
    Preview.PageKind = channelTable ? TPreviewPageKind::ChannelTable : TPreviewPageKind::Graphs;
    Preview.PrintFrame = Frame;
    // Drawing needs the kind and frame set above; the page buttons come after it, to read the
    // count as the preview leaves it.
    Preview.PreviewPanelResize();
    Preview.PreviewPaintBoxPaint();
    Props.ChangePageControls();
    Props.ShowOrientation();
    return true;
}

void TPrintPropsFrame::PortraitPanelClick(int tag)
{
    Guarded("PrintPropsFrame.portraitPanelClick", [&] {
        // Any tag other than 1 means landscape.
        preview_->Printer().setPageOrientation(tag == 1 ? QPageLayout::Portrait : QPageLayout::Landscape);
        QWidget* w = window();
        // Holds back painting of the half-changed states. Both ways out must turn updates on
        // again, or the window would stay frozen.
        w->setUpdatesEnabled(false);
        try {
            // The page count of the new orientation bounds the current page
            // before anything is drawn.
            preview_->UpdatePageCount();
            // On page 3 when the new orientation needs only 2 pages, this moves to page 2. The
            // clamp relies on PageCount being at least 1.
            preview_->CurrentPage = std::clamp(preview_->CurrentPage, 1, preview_->PageCount);
            preview_->PreviewPanelResize();
            preview_->PreviewPaintBoxPaint();
        } catch (...) {
            w->setUpdatesEnabled(true);
            throw;
        }
        w->setUpdatesEnabled(true);
    });
    ChangePageControls();
    ShowOrientation();
    // The focus ring goes with the click, not left on the other panel.
    if (QFrame* clicked = tag == 1 ? PortraitPanel : LandscapePanel; clicked->isVisible())
        clicked->setFocus(Qt::MouseFocusReason);
}

bool TPrintPropsFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The focus coming to the page by itself (the page shown, the window
    // activated) goes to the orientation in force, not to Portrait as the
    // first control: its ring would read as the page's orientation.
    if (event->type() == QEvent::FocusIn && (watched == PortraitPanel || watched == LandscapePanel)) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
        auto* other = static_cast<TPushPanel*>(watched == PortraitPanel ? LandscapePanel : PortraitPanel);
        // Tab, Backtab and mouse are the user's own choice of panel and are left alone. The
        // Latched test also stops the focus bouncing back, since ShowOrientation latches exactly
        // one of the two.
        if (why != Qt::TabFocusReason && why != Qt::BacktabFocusReason && why != Qt::MouseFocusReason &&
            other->Latched() && other->isVisible()) {
            other->setFocus(why);
            return true;   // no ring on the panel left
        }
    }
    return TPropertyFrame::eventFilter(watched, event);
}

void TPrintPropsFrame::ShowOrientation()
{
    // Asks the printer rather than remembering the last click, so a change made elsewhere shows as
    // well.
    const bool portrait = preview_->Printer().pageLayout().orientation() == QPageLayout::Portrait;
    // The cast holds because the constructor makes both fields TPushPanel objects, though they are
    // declared as QFrame.
    static_cast<TPushPanel*>(PortraitPanel)->SetLatched(portrait);
    static_cast<TPushPanel*>(LandscapePanel)->SetLatched(!portrait);
}

void TPrintPropsFrame::RecIntPanelClick()
{
    preview_->Print();
    // The print dialog may have turned the page.
    ShowOrientation();
}

void TPrintPropsFrame::NoteEditChange()
{
    // The note is stored as UTF-8, and the page is redrawn at every keystroke.
    preview_->Note = NoteEdit->text().toStdString();
    preview_->PreviewPaintBoxPaint();
}

void TPrintPropsFrame::ChangePageControls()
{
    const int n = preview_->PageCount, cur = preview_->CurrentPage;
    // With 3 pages, page 1 shows only the next button, page 2 both and page 3 only the previous
    // one; a single page shows neither.
    NextPageButton->setVisible(n > 1 && n > cur);
    PrevPageButton->setVisible(n >= 2 && cur > 1);
}

void TPrintPropsFrame::NextPageButtonClick()
{
    Guarded("PrintPropsFrame.NextPagebuttonClick", [&] {
        // Has no bound of its own: it relies on ChangePageControls having hidden the button on the
        // last page.
        ++preview_->CurrentPage;
        ChangePageControls();
        preview_->PreviewPaintBoxPaint();
    });
}

void TPrintPropsFrame::PrevPageButtonClick()
{
    Guarded("PrintPropsFrame.PrevPageButtonClick", [&] {
        // Likewise relies on the button being hidden on page 1, so the page number does not reach
        // 0.
        --preview_->CurrentPage;
        ChangePageControls();
        preview_->PreviewPaintBoxPaint();
    });
}

} // namespace kv
