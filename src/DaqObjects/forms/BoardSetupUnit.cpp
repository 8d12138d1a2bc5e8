/*
 * Builds the hardware setup dialog from the list of hardware types and the page descriptions in
 * Setup.View, then keeps its widgets in step with that view. Clicks are passed to Setup, which
 * holds the state, and Render copies the view back into the widgets. While Render runs, the
 * Rendering flag stops the change signals it causes from being taken for user input.
 * HardwareSetup2Click drives the whole sequence: load, show, confirm or cancel, finish.
 */
#include "DaqObjects/forms/BoardSetupUnit.h"

#include <algorithm>
#include <span>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include "DaqObjects/DaqFactory.h"
#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/forms/ServersUnit.h"
#include "Objects/Utils.h"
#include "platform/Canvas.h"
#include "platform/Named.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

namespace {

int S(int n) { return ScaledPixels(n); }

// Turns CRLF line ends into plain line feeds, so multi-line texts from the view break once per
// line in the widgets.
QString Q(const std::string& s)
{
    QString t = QString::fromStdString(s);
    t.replace("\r\n", "\n");
    return t;
}

// Takes unscaled design coordinates and scales them itself, as Label and Check do. A caller that
// passed values through S first would have them scaled twice.
QFrame* Panel(QWidget* parent, int x, int y, int w, int h, QFrame::Shadow shadow = QFrame::Raised)
{
    auto* p = new QFrame(parent);
    p->setFrameShape(QFrame::Panel);
    p->setFrameShadow(shadow);
    p->setGeometry(S(x), S(y), S(w), S(h));
    return p;
}

QLabel* Label(QWidget* parent, const QString& text, int x, int y, int w, int h = 17, bool bold = false)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(S(x), S(y), S(w), S(h));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

// A word-wrapped label as high as its text, at least minHeight.
void FitHeight(QLabel* l, int minHeight)
{
    // Both heights are screen pixels here, unlike in the helpers above, so RenderPage scales the
    // minimum before passing it. The width must already be set, because the wrapped height depends
    // on it.
    l->resize(l->width(), std::max(minHeight, l->heightForWidth(l->width())));
}

QCheckBox* Check(QWidget* parent, const char* text, int x, int y, int w)
{
    auto* c = new QCheckBox(text, parent);
    c->setGeometry(S(x), S(y), S(w), S(20));
    return c;
}

} // namespace

// The order matters: the connection panel must exist before the bindings, because FullControlCB
// and ServerEdit are created in it, and the callbacks are set before FormCreate hands control to
// Setup. The first Render needs all the widgets in place.
TBoardSetupForm::TBoardSetupForm(TBoardSetupHost& host, QWidget* owner) : QDialog(owner), Setup(host)
{
    setWindowTitle("Hardware setup");
    QFont own = font();
    own.setPointSize(8);
    setFont(own);
    setFixedSize(S(640), S(470));

    // Top panel: the hardware types, the bus switches, the server.
    DaqTypePanel = Panel(this, 0, 0, 640, 96);
    BuildTypePanels();
    Label(DaqTypePanel, "Serial measurement setup", 366, 8, 196, 17);
    UseVyrpCB = Check(DaqTypePanel, "Use VYRP modules", 366, 28, 184);
    UseRmxCB = Check(DaqTypePanel, "Use RMX modules", 366, 48, 184);
    UseAlgodueCB = Check(DaqTypePanel, "Use ALGODUE modules", 366, 68, 184);
    TcpIpServerPanel = new TPushPanel(DaqTypePanel, "TCP/IP\nSERVER", [this] { TcpIpServerPanelClick(); });
    TcpIpServerPanel->setGeometry(S(566), S(8), S(66), S(80));

    const int top = 102, h = 316;
    // Created before the pages, which therefore stack above it; Render raises it again so that it
    // isn't covered.
    WaitPanel = Panel(this, 170, 170, 300, 110);
    Label(WaitPanel, "Please wait", 10, 20, 280, 24, true)->setAlignment(Qt::AlignCenter);
    Label(WaitPanel, "Searching for hardware ...", 10, 60, 280)->setAlignment(Qt::AlignCenter);

    // Sized before the loop because BuildPage fills the entry at its page's index and doesn't add
    // one.
    pageWidgets_.resize(Setup.View.Pages.size());
    for (size_t k = 0; k < Setup.View.Pages.size(); ++k) {
        QFrame* page = nullptr;
        // PagePanels gets one entry per page, in page order, so an index serves for both lists.
        // Pages marked as a connection share a single panel: the first one builds it and later
        // ones store the same pointer.
        if (!Setup.View.Pages[k].Connection) page = BuildPage(int32_t(k), top, h);
        else if (TCPPanel) page = TCPPanel;
        else page = TCPPanel = BuildConnectionPanel(top, h);
        PagePanels.push_back(page);
    }
    // The connection controls exist for the rules' connection state, shown
    // or not.
    if (!TCPPanel) {
        TCPPanel = BuildConnectionPanel(top, h);
        TCPPanel->hide();
    }

    OkButton = new QPushButton("Ok", this);
    OkButton->setGeometry(S(430), S(430), S(96), S(30));
    OkButton->setDefault(true);
    CancelButton = new QPushButton("&Cancel", this);
    CancelButton->setGeometry(S(534), S(430), S(96), S(30));
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { reject(); });

    // What the user sets goes straight into the state the dialog applies.
    auto bind = [this](QCheckBox* c, bool TBoardSetupView::*field) {
        connect(c, &QCheckBox::toggled, this, [this, field](bool on) {
            if (!Rendering) Setup.View.*field = on;
        });
    };
    bind(UseVyrpCB, &TBoardSetupView::UseVyrp);
    bind(UseRmxCB, &TBoardSetupView::UseRmx);
    bind(UseAlgodueCB, &TBoardSetupView::UseAlgodue);
    bind(FullControlCB, &TBoardSetupView::FullControl);
    connect(ServerEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!Rendering) Setup.View.ServerEdit = t.toStdString();
    });

    // The caller may keep the event loop waiting while it works, so the panel is painted at once
    // and pending events are handled here. User input is held back, so a click can't start another
    // handler in the middle of that work.
    Setup.OnWaitChanged = [this] {
        Render();
        WaitPanel->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    Setup.OnBusy = [](bool on) {
        // Qt stacks override cursors, so each call with true needs a matching call with false, or
        // the wait cursor stays.
        if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    };
    Setup.OnRefresh = [this] {
        Render();
        repaint();
    };
    // Kept as a replaceable callback. Without a link it returns false, which ServersButtonClick
    // treats like a cancelled choice.
    SelectServerDialog = [this](std::string& name) {
        TLiveData* link = Setup.Link();
        return link && SelectServer(*link, this, name);
    };
    FormCreate();
    Render();
}

TBoardSetupForm::~TBoardSetupForm() = default;

void TBoardSetupForm::BuildTypePanels()
{
    // Four panels in the room left of the bus switches; more share it.
    const std::span<const TDaqKind> kinds = DaqKinds();
    const int n = std::max<int>(int(kinds.size()), 4);
    // Shares 358 units among the panels with gaps of 6, counting at least four. Four kinds give
    // (358 - 18) / 4 = 85, capped to 84, with a pitch of 90; six give 54 with a pitch of 60. In
    // both cases the last panel ends at 362, left of the check boxes at 366.
    const int w = (358 - 6 * (n - 1)) / n;
    const int width = std::min(84, w), pitch = std::min(84, w) + 6;
    int x = 8;
    for (const TDaqKind& k : kinds) {
        const int32_t type = k.Type;
        const bool own = !k.Selectable;
        auto* p = new TPushPanel(DaqTypePanel, k.Caption, [this, type, own] {
            if (own) Daq3323PanelClick(type);
            else Daq0PanelClick(type);
        });
        Named(p, "Daq" + std::to_string(type) + "Panel");
        p->setGeometry(S(x), S(8), S(width), S(80));
        x += pitch;
        TypePanels.push_back(p);
    }
}

// Makes exactly one widget per item, in item order, so that w.Items runs parallel to page.Items.
// RenderPage depends on this: it finds the widget by index and casts it by the item's kind, so a
// new kind needs a case in both methods.
QFrame* TBoardSetupForm::BuildPage(int32_t Page, int Top, int Height)
{
    const THardwarePage& page = Setup.View.Pages[size_t(Page)];
    TPageWidgets& w = pageWidgets_[size_t(Page)];
    QFrame* panel = Panel(this, 0, Top, 640, Height);
    Named(panel, page.Name);
    // One list per item, though only items of kind Rows put labels in theirs; the others stay
    // empty so the item index still fits.
    w.RowValues.resize(page.Items.size());
    for (size_t n = 0; n < page.Items.size(); ++n) {
        const THardwareItem& i = page.Items[n];
        const THardwarePlace& at = i.Place;
        QWidget* made = nullptr;
        switch (i.Kind) {
        case THardwareItemKind::Text: made = Label(panel, Q(i.Text), at.X, at.Y, at.W, at.H, i.Bold); break;
        case THardwareItemKind::Found: {
            QLabel* l = Label(panel, Q(i.Text), at.X, at.Y, at.W, at.H, i.Bold);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            made = l;
            break;
        }
        case THardwareItemKind::Rows: {
            QFrame* rows = Panel(panel, at.X, at.Y, at.W, at.H, QFrame::Sunken);
            for (size_t r = 0; r < i.Rows.size(); ++r) {
                Label(rows, Q(i.Rows[r].Label), 12, 10 + 22 * int(r), 150);
                QLabel* v = Label(rows, Q(i.Rows[r].Value), 170, 10 + 22 * int(r), 260);
                Named(v, i.Rows[r].Name);
                w.RowValues[n].push_back(v);
            }
            made = rows;
            break;
        }
        case THardwareItemKind::Table: {
            auto* grid = new QTableWidget(panel);
            grid->setGeometry(S(at.X), S(at.Y), S(at.W), S(at.H));
            // The columns are fixed here from the first row. The row count and the cell texts are
            // set by RenderPage each time.
            grid->setColumnCount(i.Cells.empty() ? 0 : int(i.Cells.front().size()));
            grid->horizontalHeader()->hide();
            grid->verticalHeader()->hide();
            grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
            grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
            made = grid;
            break;
        }
        case THardwareItemKind::Check: {
            auto* c = new QCheckBox(Q(i.Text), panel);
            c->setGeometry(S(at.X), S(at.Y), S(at.W), S(at.H));
            // The name is copied because the handler outlives this loop and must not depend on the
            // item reference.
            const std::string name = i.Name;
            connect(c, &QCheckBox::toggled, this, [this, Page, name](bool on) {
                if (!Rendering) Setup.CheckChanged(Page, name, on);
            });
            made = c;
            break;
        }
        case THardwareItemKind::Choice: {
            auto* c = new QComboBox(panel);
            for (int32_t v : i.Values) c->addItem(QString::number(v));
            c->setGeometry(S(at.X), S(at.Y), S(at.W), S(at.H));
            const std::string name = i.Name;
            // Connected only after the list is filled: adding the first entry to an empty combo
            // box makes it current and emits this signal, which would otherwise reach Setup as a
            // user's choice. The Render that follows shows whatever the choice changed elsewhere
            // in the view.
            connect(c, &QComboBox::currentIndexChanged, this, [this, Page, name, c] {
                if (Rendering) return;
                Guarded("BoardSetupForm." + name + "Change",
                        [&] { Setup.ChoiceChanged(Page, name, c->currentIndex()); });
                Render();
            });
            made = c;
            break;
        }
        case THardwareItemKind::Button: {
            auto* b = new QPushButton(Q(i.Text), panel);
            b->setGeometry(S(at.X), S(at.Y), S(at.W), S(at.H));
            made = b;
            break;
        }
        }
        if (!i.Name.empty()) Named(made, i.Name);
        w.Items.push_back(made);
    }
    return panel;
}

// Stores its controls in members that Render uses without a null check, so the constructor must
// call it exactly once, even if no page is a connection. A second call would redirect those
// members to the new controls and leave the first set unrendered.
QFrame* TBoardSetupForm::BuildConnectionPanel(int Top, int Height)
{
    QFrame* panel = Panel(this, 0, Top, 640, Height);
    Named(panel, "TCPPanel");
    Label(panel, "TCP/IP live data transfer", 16, 14, 300, 20, true);
    TCPStatusPanel = new QLabel("NOT connected", panel);
    TCPStatusPanel->setFrameShape(QFrame::Panel);
    TCPStatusPanel->setFrameShadow(QFrame::Sunken);
    TCPStatusPanel->setAlignment(Qt::AlignCenter);
    TCPStatusPanel->setGeometry(S(330), S(10), S(294), S(26));
    Label(panel, "Connection setup", 16, 50, 200, 17, true);
    Label(panel, "Server", 16, 76, 60);
    ServerEdit = new QLineEdit(panel);
    ServerEdit->setGeometry(S(80), S(72), S(200), S(24));
    ServersButton = new TPushPanel(panel, "...", [this] { ServersButtonClick(); });
    ServersButton->setGeometry(S(284), S(72), S(30), S(24));
    ConnectButton = new TPushPanel(panel, "Connect", [this] { ConnectButtonClick(); });
    ConnectButton->setGeometry(S(80), S(104), S(120), S(28));
    FullControlCB = Check(panel, "Full control", 210, 108, 140);
    TcpIpCapLabel = Label(panel, "", 16, 144, 120, 76);
    TcpIpInfoLabel = Label(panel, "", 140, 144, 300, 76);
    Label(panel, "Transfer speed measurement", 16, 234, 260, 17, true);
    TestButton = new TPushPanel(panel, "Test", [this] { TestConnClick(); });
    TestButton->setGeometry(S(16), S(258), S(90), S(28));
    SpeedLabel = Label(panel, "", 120, 262, 400);
    return panel;
}

// Relies on BuildTypePanels having added the panels in DaqKinds order. An unknown type gives a
// null pointer, so the caller has to check.
TPushPanel* TBoardSetupForm::TypePanel(int32_t Type) const
{
    const std::span<const TDaqKind> kinds = DaqKinds();
    for (size_t k = 0; k < kinds.size() && k < TypePanels.size(); ++k)
        if (kinds[k].Type == Type) return TypePanels[k];
    return nullptr;
}

// Pairs kinds with pages by position, so the view's pages must follow the order of DaqKinds. Two
// connection types return the same panel.
QFrame* TBoardSetupForm::PagePanel(int32_t Type) const
{
    const std::span<const TDaqKind> kinds = DaqKinds();
    for (size_t k = 0; k < kinds.size() && k < PagePanels.size(); ++k)
        if (kinds[k].Type == Type) return PagePanels[k];
    return nullptr;
}

void TBoardSetupForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog gets a show event each time it is shown again, but the activation work must run
    // only for the first.
    if (!Activated) {
        Activated = true;
        FormActivate();
    }
}

void TBoardSetupForm::FormCreate()
{
    Guarded("BoardSetupForm.FormCreate", [&] { Setup.FormCreate(); });
}

void TBoardSetupForm::FormActivate()
{
    Guarded("BoardSetupForm.FormActivate", [&] { Setup.FormActivate(); });
    Render();
}

void TBoardSetupForm::Daq0PanelClick(int32_t Tag)
{
    Guarded("BoardSetupForm.Daq0PanelClick", [&] { Setup.TypePanelClick(Tag); });
    Render();
}

void TBoardSetupForm::Daq3323PanelClick(int32_t Tag)
{
    Guarded("BoardSetupForm.Daq3323PanelClick", [&] { Setup.TypePanelClick(Tag); });
    Render();
}

void TBoardSetupForm::ConnectButtonClick()
{
    RunUncaught([&] { Setup.ConnectButtonClick(); });
    Render();
}

void TBoardSetupForm::ServersButtonClick()
{
    RunUncaught([&] {
        std::string name;
        // The name reaches the view only when the selection succeeds; a cancelled dialog leaves
        // the server text alone. Render then carries it into the edit field.
        if (SelectServerDialog && SelectServerDialog(name)) Setup.View.ServerEdit = name;
    });
    Render();
}

void TBoardSetupForm::TestConnClick()
{
    RunUncaught([&] { Setup.TestConnClick(); });
    Render();
}

void TBoardSetupForm::TcpIpServerPanelClick()
{
    RunUncaught([&] { Setup.TcpIpServerPanelClick(); });
    Render();
}

void TBoardSetupForm::OkButtonClick()
{
    // Only ends the modal loop with Accepted. The settings are applied afterwards by Confirm in
    // HardwareSetup2Click.
    accept();
}

void TBoardSetupForm::Render()
{
    const TBoardSetupView& v = Setup.View;
    // The flag is a plain bool, not a counter: a Render started inside this one would clear it
    // early and let the remaining updates write back into the view.
    Rendering = true;
    const std::span<const TDaqKind> kinds = DaqKinds();
    for (size_t k = 0; k < kinds.size() && k < TypePanels.size(); ++k) {
        TypePanels[k]->SetLatched(v.LoweredType == kinds[k].Type);
        // Only demo kinds follow the network visibility; the other panels stay as they were built.
        if (kinds[k].Demo) TypePanels[k]->setVisible(v.NetworkTypesVisible);
    }
    TcpIpServerPanel->setVisible(v.NetworkTypesVisible);
    TcpIpServerPanel->SetLatched(v.ServerLowered);
    TcpIpServerPanel->SetTextColor(v.ServerLowered ? Qt::white : Qt::black);
    UseVyrpCB->setChecked(v.UseVyrp);
    UseRmxCB->setChecked(v.UseRmx);
    UseAlgodueCB->setChecked(v.UseAlgodue);
    UseAlgodueCB->setVisible(v.AlgodueVisible);

    WaitPanel->setVisible(v.WaitShown);
    WaitPanel->raise();
    // A negative ShownPage means that no page is open. The test comes first to keep it from being
    // used as an index, and every page is then hidden, since no index matches.
    const bool connection = v.ShownPage >= 0 && v.Pages[size_t(v.ShownPage)].Connection;
    // Connection pages are left out because they share one panel. If pages 2 and 4 were both
    // connections and 2 was shown, the pass for 4 would hide the panel again.
    for (size_t k = 0; k < PagePanels.size(); ++k)
        if (!v.Pages[k].Connection) PagePanels[k]->setVisible(int32_t(k) == v.ShownPage);
    TCPPanel->setVisible(connection);
    for (size_t k = 0; k < pageWidgets_.size(); ++k) RenderPage(int32_t(k));

    // Setting the text moves the cursor to the end and drops the undo history, so a field that
    // already matches is left untouched.
    if (ServerEdit->text().toStdString() != v.ServerEdit) ServerEdit->setText(Q(v.ServerEdit));
    ServerEdit->setEnabled(v.ServerEditEnabled);
    ServersButton->setEnabled(v.ServersButtonEnabled);
    TCPStatusPanel->setText(Q(v.TCPStatus));
    ConnectButton->Caption->setText(Q(v.ConnectCaption));
    TestButton->setEnabled(v.TestEnabled);
    TestButton->SetTextColor(ToQColor(v.TestTextColor));
    FullControlCB->setChecked(v.FullControl);
    SpeedLabel->setVisible(v.SpeedShown);
    SpeedLabel->setText(Q(v.SpeedLabel));
    TcpIpCapLabel->setVisible(v.InfoShown);
    TcpIpInfoLabel->setVisible(v.InfoShown);
    TcpIpCapLabel->setText(Q(v.TcpIpCapLabel));
    TcpIpInfoLabel->setText(Q(v.TcpIpInfoLabel));
    Rendering = false;
}

void TBoardSetupForm::RenderPage(int32_t Page)
{
    const THardwarePage& page = Setup.View.Pages[size_t(Page)];
    TPageWidgets& w = pageWidgets_[size_t(Page)];
    // Connection pages have no item widgets, as Render sets their controls directly. The count
    // check keeps the index below within the widgets that were built.
    if (page.Connection || w.Items.size() != page.Items.size()) return;
    // Remembers the latest Found label, so only a table that comes after one in the item list is
    // moved below it.
    const QLabel* found = nullptr;
    for (size_t n = 0; n < page.Items.size(); ++n) {
        const THardwareItem& i = page.Items[n];
        QWidget* made = w.Items[n];
        switch (i.Kind) {
        case THardwareItemKind::Text: static_cast<QLabel*>(made)->setText(Q(i.Text)); break;
        case THardwareItemKind::Found: {
            auto* l = static_cast<QLabel*>(made);
            l->setText(Q(i.Text));
            FitHeight(l, S(i.Place.H));
            found = l;
            break;
        }
        case THardwareItemKind::Rows:
            for (size_t r = 0; r < i.Rows.size() && r < w.RowValues[n].size(); ++r)
                w.RowValues[n][r]->setText(Q(i.Rows[r].Value));
            break;
        case THardwareItemKind::Table: {
            auto* grid = static_cast<QTableWidget*>(made);
            // Below the found line, keeping its bottom edge.
            if (found) {
                // Qt's bottom() is the top plus the height minus 1, hence the + 1 below. A grid at
                // 100 with height 100 has bottom 199; if the label ends at 119 and the gap is 4,
                // the grid moves to 123 with height 77 and still ends at 199. Repeated renders
                // therefore don't make it drift.
                const int bottom = grid->geometry().bottom();
                const int top = found->geometry().bottom() + S(4);
                grid->setGeometry(grid->x(), top, grid->width(), bottom - top + 1);
            }
            grid->setRowCount(int(i.Cells.size()));
            for (size_t r = 0; r < i.Cells.size(); ++r)
                for (size_t c = 0; c < i.Cells[r].size(); ++c) {
                    // The grid takes ownership of each new item and deletes the one it replaces,
                    // so building them anew on every render doesn't leak.
                    auto* item = new QTableWidgetItem(Q(i.Cells[r][c]));
                    // The grid's own headers are hidden, so the first row of cells serves as the
                    // heading and is set in bold.
                    if (r == 0) {
                        QFont f = item->font();
                        f.setBold(true);
                        item->setFont(f);
                    }
                    grid->setItem(int(r), int(c), item);
                }
            break;
        }
        case THardwareItemKind::Check: static_cast<QCheckBox*>(made)->setChecked(i.Checked); break;
        case THardwareItemKind::Choice: static_cast<QComboBox*>(made)->setCurrentIndex(i.Index); break;
        case THardwareItemKind::Button: break;
        }
        // Applied last and to every kind, so a hidden item still has current contents when it is
        // shown again.
        made->setVisible(i.Shown);
    }
}

// Empty mode is entered before the form exists, because its constructor already runs
// Setup.FormCreate. Load then fills the view, and the extra Render shows it before the modal loop
// starts.
void HardwareSetup2Click(TBoardSetupHost& Host, QWidget* Owner)
{
    Guarded("MainForm.HardwareSetup2Click", [&] {
        Host.EnterEmptyMode();
        TBoardSetupForm form(Host, Owner);
        form.Setup.Load();
        form.Render();
        const bool ok = form.exec() == QDialog::Accepted;
        // The card name is shown however the dialog ends.
        struct Finish {
            TBoardSetup& s;
            ~Finish()
            {
                try {
                    s.Finish();
                } catch (...) {
                    // Silent: nothing may leave a destructor.
                }
            }
        } finish{form.Setup};
        if (ok) form.Setup.Confirm();
        else form.Setup.Cancel();
    });
}

} // namespace kv
