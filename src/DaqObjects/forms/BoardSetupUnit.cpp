#include "DaqObjects/forms/BoardSetupUnit.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include "DaqObjects/LiveDataUnit.h"
#include "DaqObjects/forms/ServersUnit.h"
#include "Objects/Utils.h"
#include "platform/Canvas.h"
#include "platform/widgets/ScaleToScreen.h"

namespace kv {

namespace {

int S(int n) { return ScaledPixels(n); }

QString Q(const std::string& s)
{
    QString t = QString::fromStdString(s);
    t.replace("\r\n", "\n");
    return t;
}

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
    l->resize(l->width(), std::max(minHeight, l->heightForWidth(l->width())));
}

QCheckBox* Check(QWidget* parent, const char* text, int x, int y, int w)
{
    auto* c = new QCheckBox(text, parent);
    c->setGeometry(S(x), S(y), S(w), S(20));
    return c;
}

} // namespace

TBoardSetupForm::TBoardSetupForm(TBoardSetupHost& host, QWidget* owner) : QDialog(owner), Setup(host)
{
    setWindowTitle("Hardware setup");
    QFont own = font();
    own.setPointSize(8);
    setFont(own);
    setFixedSize(S(640), S(470));

    // Top panel: the hardware types, the bus switches, the server.
    DaqTypePanel = Panel(this, 0, 0, 640, 96);
    Daq0Panel = new TPushPanel(DaqTypePanel, "No\nhardware", [this] { Daq0PanelClick(kDaqSimulated); });
    Daq2Panel = new TPushPanel(DaqTypePanel, "National\nInstruments", [this] { Daq0PanelClick(kDaqNational); });
    Daq6Panel = new TPushPanel(DaqTypePanel, "Spectrum\n+", [this] { Daq0PanelClick(kDaqSpectrum); });
    Daq3323Panel = new TPushPanel(DaqTypePanel, "TCP/IP\nClient", [this] { Daq3323PanelClick(); });
    int x = 8;
    for (TPushPanel* p : {Daq0Panel, Daq2Panel, Daq6Panel, Daq3323Panel}) {
        p->setGeometry(S(x), S(8), S(84), S(80));
        x += 90;
    }
    Label(DaqTypePanel, "Serial measurement setup", 366, 8, 196, 17);
    UseVyrpCB = Check(DaqTypePanel, "Use VYRP modules", 366, 28, 184);
    UseRmxCB = Check(DaqTypePanel, "Use RMX modules", 366, 48, 184);
    UseAlgodueCB = Check(DaqTypePanel, "Use ALGODUE modules", 366, 68, 184);
    TcpIpServerPanel = new TPushPanel(DaqTypePanel, "TCP/IP\nSERVER", [this] { TcpIpServerPanelClick(); });
    TcpIpServerPanel->setGeometry(S(566), S(8), S(66), S(80));

    const int top = 102, h = 316;
    WaitPanel = Panel(this, 170, 170, 300, 110);
    Label(WaitPanel, "Please wait", 10, 20, 280, 24, true)->setAlignment(Qt::AlignCenter);
    Label(WaitPanel, "Searching for hardware ...", 10, 60, 280)->setAlignment(Qt::AlignCenter);

    NoHWPanel = Panel(this, 0, top, 640, h);
    Label(NoHWPanel, "No hardware found", 16, 14, 300, 20, true);
    Label(NoHWPanel, "Test setup", 16, 50, 300, 17, true);
    Label(NoHWPanel, "Running with test signals", 16, 72, 300);
    Label(NoHWPanel, "No. of A/D channels", 16, 104, 150);
    TestChNoComboBox = new QComboBox(NoHWPanel);
    for (const char* t : {"4", "8", "16", "32", "48", "64"}) TestChNoComboBox->addItem(t);
    TestChNoComboBox->setGeometry(S(170), S(100), S(80), S(24));

    NIPanel = Panel(this, 0, top, 640, h);
    Label(NIPanel, "National instruments hardware", 16, 14, 400, 20, true);
    Label(NIPanel, "Device information", 16, 46, 200, 17, true);
    NiCardLabel = Label(NIPanel, "Not found", 16, 64, 600, 28);
    NiCardLabel->setWordWrap(true);
    NiCardLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DeviceInfoPanel = Panel(NIPanel, 16, 94, 440, 150, QFrame::Sunken);
    const char* names[6] = {"AI channels:", "Max sample rate:", "AI resolution:", "AO resolution:", "AO channels:",
                            "Number of cards:"};
    QLabel** values[6] = {&AIChLabel, &MaxRateLabel, &AIResLabel, &AOResLabel, &AOChLabel, &NICardsCountLabel};
    for (int i = 0; i < 6; ++i) {
        Label(DeviceInfoPanel, names[i], 12, 10 + 22 * i, 150);
        *values[i] = Label(DeviceInfoPanel, "not known", 170, 10 + 22 * i, 260);
    }
    auto* manual = new QPushButton("Manual setup", NIPanel);   // no manual board setup exists: it does nothing
    manual->setGeometry(S(476), S(94), S(120), S(28));
    auto* manualPanel = Panel(NIPanel, 16, 250, 440, 50);
    manualPanel->hide();

    SpectrumPanel = Panel(this, 0, top, 640, h);
    Label(SpectrumPanel, "Spectrum hardware", 16, 14, 300, 20, true);
    // Below the heading, as high as its text: a card library that did not
    // load is named with the loader's reason, several lines long.
    SpectrumTypeLabel = Label(SpectrumPanel, "Not found", 16, 38, 608, 20);
    SpectrumTypeLabel->setWordWrap(true);
    SpectrumTypeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SpectrumGrid = new QTableWidget(SpectrumPanel);
    SpectrumGrid->setGeometry(S(16), S(62), S(608), S(150));
    SpectrumGrid->setColumnCount(6);
    SpectrumGrid->horizontalHeader()->hide();
    SpectrumGrid->verticalHeader()->hide();
    SpectrumGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SpectrumGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Trig50OhmCB = Check(SpectrumPanel, "Trigger 50 Ohm", 16, 222, 280);
    Channels50OhmCB = Check(SpectrumPanel, "Channels 50 Ohm", 16, 244, 280);
    DiffInputCB = Check(SpectrumPanel, "Differential input", 16, 266, 280);
    TrigOutCB = Check(SpectrumPanel, "Output trigger if anlog trigger", 16, 288, 280);

    TCPPanel = Panel(this, 0, top, 640, h);
    Label(TCPPanel, "TCP/IP live data transfer", 16, 14, 300, 20, true);
    TCPStatusPanel = new QLabel("NOT connected", TCPPanel);
    TCPStatusPanel->setFrameShape(QFrame::Panel);
    TCPStatusPanel->setFrameShadow(QFrame::Sunken);
    TCPStatusPanel->setAlignment(Qt::AlignCenter);
    TCPStatusPanel->setGeometry(S(330), S(10), S(294), S(26));
    Label(TCPPanel, "Connection setup", 16, 50, 200, 17, true);
    Label(TCPPanel, "Server", 16, 76, 60);
    ServerEdit = new QLineEdit(TCPPanel);
    ServerEdit->setGeometry(S(80), S(72), S(200), S(24));
    ServersButton = new TPushPanel(TCPPanel, "...", [this] { ServersButtonClick(); });
    ServersButton->setGeometry(S(284), S(72), S(30), S(24));
    ConnectButton = new TPushPanel(TCPPanel, "Connect", [this] { ConnectButtonClick(); });
    ConnectButton->setGeometry(S(80), S(104), S(120), S(28));
    FullControlCB = Check(TCPPanel, "Full control", 210, 108, 140);
    TcpIpCapLabel = Label(TCPPanel, "", 16, 144, 120, 76);
    TcpIpInfoLabel = Label(TCPPanel, "", 140, 144, 300, 76);
    Label(TCPPanel, "Transfer speed measurement", 16, 234, 260, 17, true);
    TestButton = new TPushPanel(TCPPanel, "Test", [this] { TestConnClick(); });
    TestButton->setGeometry(S(16), S(258), S(90), S(28));
    SpeedLabel = Label(TCPPanel, "", 120, 262, 400);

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
    bind(Trig50OhmCB, &TBoardSetupView::Trig50Ohm);
    bind(Channels50OhmCB, &TBoardSetupView::Channels50Ohm);
    bind(DiffInputCB, &TBoardSetupView::DiffInput);
    bind(TrigOutCB, &TBoardSetupView::TrigOut);
    bind(FullControlCB, &TBoardSetupView::FullControl);
    connect(ServerEdit, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!Rendering) Setup.View.ServerEdit = t.toStdString();
    });
    connect(TestChNoComboBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!Rendering) TestChNoComboBoxChange();
    });

    Setup.OnWaitChanged = [this] {
        Render();
        WaitPanel->repaint();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    Setup.OnBusy = [](bool on) {
        if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    };
    Setup.OnRefresh = [this] {
        Render();
        repaint();
    };
    SelectServerDialog = [this](std::string& name) {
        TLiveData* link = Setup.Link();
        return link && SelectServer(*link, this, name);
    };
    FormCreate();
    Render();
}

TBoardSetupForm::~TBoardSetupForm() = default;

void TBoardSetupForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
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

void TBoardSetupForm::Daq3323PanelClick()
{
    Guarded("BoardSetupForm.Daq3323PanelClick", [&] { Setup.TypePanelClick(kDaqNetwork); });
    Render();
}

void TBoardSetupForm::TestChNoComboBoxChange()
{
    Guarded("BoardSetupForm.TestChNoComboBoxChange",
            [&] { Setup.TestChNoComboBoxChange(TestChNoComboBox->currentIndex()); });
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
    accept();
}

void TBoardSetupForm::Render()
{
    const TBoardSetupView& v = Setup.View;
    Rendering = true;
    Daq0Panel->SetLatched(v.LoweredType == kDaqSimulated);
    Daq2Panel->SetLatched(v.LoweredType == kDaqNational);
    Daq6Panel->SetLatched(v.LoweredType == kDaqSpectrum);
    Daq3323Panel->SetLatched(v.LoweredType == kDaqNetwork);
    Daq3323Panel->setVisible(v.NetworkTypesVisible);
    TcpIpServerPanel->setVisible(v.NetworkTypesVisible);
    TcpIpServerPanel->SetLatched(v.ServerLowered);
    TcpIpServerPanel->SetTextColor(v.ServerLowered ? Qt::white : Qt::black);
    UseVyrpCB->setChecked(v.UseVyrp);
    UseRmxCB->setChecked(v.UseRmx);
    UseAlgodueCB->setChecked(v.UseAlgodue);
    UseAlgodueCB->setVisible(v.AlgodueVisible);

    WaitPanel->setVisible(v.WaitShown);
    WaitPanel->raise();
    NoHWPanel->setVisible(v.NoHWShown);
    NIPanel->setVisible(v.NIShown);
    SpectrumPanel->setVisible(v.SpectrumShown);
    TCPPanel->setVisible(v.TCPShown);

    TestChNoComboBox->setCurrentIndex(v.TestChIndex);

    NiCardLabel->setText(Q(v.NiCardLabel));
    FitHeight(NiCardLabel, S(28));
    DeviceInfoPanel->setVisible(v.DeviceInfoShown);
    AIChLabel->setText(Q(v.AIChLabel));
    MaxRateLabel->setText(Q(v.MaxRateLabel));
    AIResLabel->setText(Q(v.AIResLabel));
    AOResLabel->setText(Q(v.AOResLabel));
    AOChLabel->setText(Q(v.AOChLabel));
    NICardsCountLabel->setText(Q(v.NICardsCountLabel));

    SpectrumTypeLabel->setText(Q(v.SpectrumTypeLabel));
    // The grid starts below the label and keeps its bottom edge.
    const int gridBottom = SpectrumGrid->geometry().bottom();
    FitHeight(SpectrumTypeLabel, S(20));
    const int gridTop = SpectrumTypeLabel->geometry().bottom() + S(4);
    SpectrumGrid->setGeometry(SpectrumGrid->x(), gridTop, SpectrumGrid->width(), gridBottom - gridTop + 1);
    SpectrumGrid->setRowCount(int(v.SpectrumGrid.size()));
    for (size_t r = 0; r < v.SpectrumGrid.size(); ++r)
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(Q(v.SpectrumGrid[r][size_t(c)]));
            if (r == 0) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            SpectrumGrid->setItem(int(r), c, item);
        }
    Trig50OhmCB->setChecked(v.Trig50Ohm);
    Channels50OhmCB->setChecked(v.Channels50Ohm);
    DiffInputCB->setChecked(v.DiffInput);
    TrigOutCB->setChecked(v.TrigOut);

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
        form.Setup.FallBackWithoutHardware();
    });
}

} // namespace kv
