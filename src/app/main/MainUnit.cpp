// The main window's controls, its globals and the host interfaces through
// which the units it conducts reach it.
#include "app/main/MainUnit.h"
#include "app/main/MainFormModuleForms.h"
#include "app/main/MainFormParts.h"
#include "app/remote/TcpIpUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QMenu>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "DaqObjects/ScopeDaq.h"
#include "ExportObjects/LoadEngine.h"
#include "GlobalHeader/DesignDirObject.h"
#include "Objects/LoadUnit.h"
#include "app/commands/MathListUnit.h"
#include "graphs/DisplayFrames.h"
#include "modules/bus/VoskModules.h"
#include "platform/widgets/PaintBox.h"
#include "platform/widgets/ScaleToScreen.h"
#include "platform/widgets/TabOrder.h"
#include "recall/RecentFiles.h"

namespace kv {

TMainForm* MainForm = nullptr;
TLiveData* LiveData = nullptr;
std::mutex* ModuleLock = nullptr;
std::string GlobalHeaderDesignFile;
TFileExistsForm* FileExistsForm = nullptr;
TDisplaySetupForm* DisplaySetupForm = nullptr;
TAboutForm* AboutForm = nullptr;
TExportProgressForm* ProgressForm = nullptr;
TMultiFileFrm* MultiFileFrm = nullptr;

namespace {

QToolButton* ToolButton(QToolBar* bar, const char* name, const char* caption, int tag, bool checkable = true)
{
    auto* b = Named(new QToolButton(bar), name);
    b->setText(QString::fromLatin1(caption));
    b->setProperty("Tag", tag);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Reached by Tab, not taken by a click: the page's control keeps the
    // focus when its page is chosen with the mouse.
    b->setFocusPolicy(Qt::TabFocus);
    // A tool bar shows or hides its widgets through their actions.
    QAction* a = bar->addWidget(b);
    b->setProperty("kvAction", QVariant::fromValue(static_cast<QObject*>(a)));
    return b;
}

QAction* Item(QMenu* menu, const char* name, const char* caption, int tag = 0)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    a->setData(tag);
    return a;
}

QLabel* StatusPanel(QWidget* parent, const char* name)
{
    auto* l = Named(new QLabel(parent), name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    return l;
}


} // namespace

TMainForm::TMainForm(const TStartInfo& start, QWidget* parent) : QMainWindow(parent)
{
    MainForm = this;
    Hosts = std::make_unique<TMainFormHosts>(*this);
    Sibling = std::make_unique<TMainFormSibling>(Session, *Hosts);
    Math = std::make_unique<TMainFormMath>(Session, *Hosts);
    SetupScreen = std::make_unique<TMainFormSetupScreen>(Session, *Hosts);
    Analyse = std::make_unique<TMainFormAnalyse>(Session, *Hosts);
    Commands = std::make_unique<TMainFormCommands>(Session, *Hosts);
    ChooseSetupFile = [this](bool save, const std::string& folder, const std::string& name) {
        return SetupFileDialog(save, folder, name);
    };
    ConfirmOverwrite = [this](const std::string& name) { return SetupOverwriteQuestion(name); };
    Session.ProgramFolder = start.ProgramFolder;
    if (!start.FolderNote.empty()) Session.StartNotes.push_back(start.FolderNote);
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Kestrovan"));
    resize(1024, 720);
    BuildControls();
    // The menus and the page buttons follow the mode and the page, the
    // displays and exports the current data set.
    connect(&Session, &TMainSession::ModeChanged, this, [this] { SetupMenu(); });
    connect(&Session, &TMainSession::PageChanged, this, [this] { SetupMenu(); });
    connect(&Session, &TMainSession::DataSetChanged, this, [this] { DataSetShown(); });
    // The form's key preview: every key of the window passes FormKeyDown first.
    qApp->installEventFilter(this);
    // A page that opens or collapses a panel may leave the focus on a control
    // that is clipped away, where keys would change what nobody sees: it
    // goes on to the next control shown (once the layout has settled).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || now->window() != this) return;
        QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(now)] {
            if (w && w == QApplication::focusWidget() && !ShownToUser(w)) FocusNextInReadingOrder(this, true);
        });
    });
    Session.StartArgs = start.Args;
    FormCreate();
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    Safe([&] { FormDestroy(); });
    // The overview's window reads its graph as it goes: it goes before the
    // graph, which is a member and so freed before the child windows.
    delete OverviewView;
    OverviewView = nullptr;
    FileExistsForm = nullptr;
    DisplaySetupForm = nullptr;
    AboutForm = nullptr;
    ProgressForm = nullptr;
    MultiFileFrm = nullptr;
    if (MainForm == this) MainForm = nullptr;
}

// ---- controls ----------------------------------------------------------------

void TMainForm::BuildControls()
{
    BuildMenus();
    auto* central = new QWidget(this);
    auto* v = BareLayout<QVBoxLayout>(central, 0);
    MainNotebook = Named(new QStackedWidget(central), "MainNotebook");
    v->addWidget(MainNotebook, 1);
    setCentralWidget(central);

    // "Empty": the logo page.
    QWidget* empty = NamedPage(MainNotebook, "Empty");
    auto* ev = BareLayout<QVBoxLayout>(empty);
    EmptyPanel = Named(new QFrame(empty), "EmptyPanel");
    ev->addWidget(EmptyPanel);
    VoskPanel = Named(new QFrame(EmptyPanel), "VoskPanel");
    VoskPanel->resize(360, 150);
    VoskPanel->setFrameShape(QFrame::Panel);
    VoskPanel->setFrameShadow(QFrame::Raised);
    auto* logo = new QLabel(QStringLiteral("Kestrovan"), VoskPanel);
    QFont lf = logo->font();
    lf.setPointSize(28);
    lf.setBold(true);
    logo->setFont(lf);
    logo->setGeometry(20, 20, 320, 60);
    logo->setAlignment(Qt::AlignCenter);
    auto* sub = new QLabel(QStringLiteral("Transient recorder"), VoskPanel);
    sub->setGeometry(20, 80, 320, 24);
    sub->setAlignment(Qt::AlignCenter);
    VersionLabel = Named(new QLabel(QStringLiteral("6.5.2 b02"), VoskPanel), "VersionLabel");
    VersionLabel->setGeometry(20, 110, 320, 24);
    VersionLabel->setAlignment(Qt::AlignCenter);
    EmptyPanel->installEventFilter(this);

    BuildSetupPage(NamedPage(MainNotebook, "ChannelSetup"));
    BuildDisplayPage(NamedPage(MainNotebook, "Display"));
    BuildMeasureControls();
    BuildStorePage(NamedPage(MainNotebook, "Store"));
    BuildAnalysePages();
    connect(MainNotebook, &QStackedWidget::currentChanged, this, [this] { Safe([&] { MainNotebookPageChanged(); }); });
    BuildStatusLine();
    v->addWidget(findChild<QFrame*>(QStringLiteral("StatusBarPanel")));

    StartTimer = new QTimer(this);
    StartTimer->setInterval(10);
    StartTimer->setSingleShot(false);
    connect(StartTimer, &QTimer::timeout, this, [this] { Safe([&] { StartTimerTimer(); }); });
    GetDataTimer = new QTimer(this);
    GetDataTimer->setInterval(50);
    SetupScreen->BuildTimers(this);
}

void TMainForm::BuildMenus()
{
    MainCoolBar = addToolBar(QStringLiteral("MainCoolBar"));
    MainCoolBar->setObjectName(QStringLiteral("MainCoolBar"));
    MainCoolBar->setMovable(false);
    MeasurePopupMenu = new QMenu(QStringLiteral("&File"), this);
    NewsetupItem = Item(MeasurePopupMenu, "Newsetup", "&New Setup");
    LoadsetupMenuItem = Item(MeasurePopupMenu, "LoadsetupMenuItem", "&Load Setup");
    SavesetupItem = Item(MeasurePopupMenu, "Savesetup", "&Save Setup");
    SavesetupasItem = Item(MeasurePopupMenu, "Savesetupas", "Save Setup &As...");
    MeasurePopupMenu->addSeparator();
    for (int i = 0; i < 4; ++i) {
        RecentMenus[size_t(i)] = Item(MeasurePopupMenu, ("Recent" + std::to_string(i + 1) + "Menu").c_str(), "", i);
        RecentMenus[size_t(i)]->setVisible(false);
        connect(RecentMenus[size_t(i)], &QAction::triggered, this, [this, i] { Safe([&] { LoadRecentFile(i); }); });
    }
    MeasurePopupMenu->addSeparator();
    Exit2 = Item(MeasurePopupMenu, "Exit2", "E&xit");
    connect(Exit2, &QAction::triggered, this, [this] { Safe([&] { Exit2Click(); }); });
    connect(NewsetupItem, &QAction::triggered, this, [this] { Safe([&] { NewsetupClick(); }); });
    connect(LoadsetupMenuItem, &QAction::triggered, this, [this] { Safe([&] { LoadsetupMenuItemClick(); }); });
    connect(SavesetupItem, &QAction::triggered, this, [this] { Safe([&] { SavesetupClick(); }); });
    connect(SavesetupasItem, &QAction::triggered, this, [this] { Safe([&] { SavesetupasClick(); }); });

    SystemPopupMenu = new QMenu(QStringLiteral("&System"), this);
    DisplaySetup2 = Item(SystemPopupMenu, "DisplaySetup2", "&General setup", 0);
    VoskComConfig2 = Item(SystemPopupMenu, "VoskComConfig2", "&Com port setup", 0);
    HardwareSetup2 = Item(SystemPopupMenu, "HardwareSetup2", "&Hardware setup", 0);
    Sibling->BuildMenuItem(SystemPopupMenu);
    VoskTerminal1 = Item(SystemPopupMenu, "VoskTerminal1", "Com &terminal", 0);
    VoskTestScan3 = Item(SystemPopupMenu, "VoskTestScan3", "&Scan modules", 0);
    FillRackMenuItem = Item(SystemPopupMenu, "FillRackMenuItem", "Vosk - &Fill Rack", 0);
    SystemPopupMenu->addSeparator();
    GHDesignItem = Item(SystemPopupMenu, "GHDesignItem", "Global header design", 0);
    connect(DisplaySetup2, &QAction::triggered, this, [this] { Safe([&] { DisplaySetup2Click(); }); });
    connect(VoskComConfig2, &QAction::triggered, this, [this] { Safe([&] { VoskComConfig2Click(); }); });
    connect(VoskTerminal1, &QAction::triggered, this, [this] { Safe([&] { VoskTerminal1Click(); }); });
    connect(VoskTestScan3, &QAction::triggered, this, [this] { Safe([&] { VoskTestScan3Click(); }); });
    connect(FillRackMenuItem, &QAction::triggered, this, [this] { Safe([&] { OpenFillRackForm(*this, 1, 0); }); });
    connect(HardwareSetup2, &QAction::triggered, this, [this] { Safe([&] { HardwareSetup2Click(); }); });
    // The header design form comes with its own work.
    GHDesignItem->setEnabled(false);

    HelpPopupMenu = new QMenu(QStringLiteral("&Help"), this);
    About1 = Item(HelpPopupMenu, "About1", "&About");
    connect(About1, &QAction::triggered, this, [this] { Safe([&] { Commands->About1Click(); }); });

    MeasureToolButton = ToolButton(MainCoolBar, "MeasureToolButton", "     Measure     ", int(TMainMode::Measure));
    RecordToolButton = ToolButton(MainCoolBar, "RecordToolButton", "Record", int(TMainMode::Record), false);
    AnalyseToolButton = ToolButton(MainCoolBar, "AnalyseToolButton", "Analyse", int(TMainMode::Analyse));
    // Recording and the analyse page come with the record road.
    EnableButton(RecordToolButton, false);
    EnableButton(AnalyseToolButton, false);
    MainCoolBar->addSeparator();
    // Alt and the underlined letter open the menus.
    FileMenuButton = ToolButton(MainCoolBar, "FileMenuButton", "&File", 0, false);
    FileMenuButton->setMenu(MeasurePopupMenu);
    FileMenuButton->setPopupMode(QToolButton::InstantPopup);
    SystemMenuButton = ToolButton(MainCoolBar, "SystemMenuButton", "&System", 0, false);
    SystemMenuButton->setMenu(SystemPopupMenu);
    SystemMenuButton->setPopupMode(QToolButton::InstantPopup);
    HelpMenuButton = ToolButton(MainCoolBar, "HelpMenuButton", "&Help", 0, false);
    HelpMenuButton->setMenu(HelpPopupMenu);
    HelpMenuButton->setPopupMode(QToolButton::InstantPopup);
    connect(MeasureToolButton, &QToolButton::clicked, this, [this] {
        Safe([&] { ChangeMainMenu(MeasureToolButton, TMainMode::Measure); });
        ShowPageButtons();
    });

    addToolBarBreak();
    OptionsToolBar = addToolBar(QStringLiteral("OptionsToolBar"));
    OptionsToolBar->setObjectName(QStringLiteral("OptionsToolBar"));
    OptionsToolBar->setMovable(false);
    ChannelsToolButton = ToolButton(OptionsToolBar, "ChannelsToolButton", "    Channels    ", 1);
    DisplayScopeButton = ToolButton(OptionsToolBar, "DisplayScopeButton", "Preview", 2);
    DisplayToolButton = DisplayScopeButton;
    TriggerToolButton = ToolButton(OptionsToolBar, "TriggerToolButton", "Trigger", 3);
    CursorsToolButton = ToolButton(OptionsToolBar, "CursorsToolButton", "Cursors", 4);
    MeasureDataToolButton = ToolButton(OptionsToolBar, "MeasureDataToolButton", "Measure", 5);
    PrintToolButton = ToolButton(OptionsToolBar, "PrintToolButton", "&Print", 10);
    ExportToolButton = ToolButton(OptionsToolBar, "ExportToolButton", "&Export", 11);
    OptionsToolBar->addSeparator();
    ClipToolButton = ToolButton(OptionsToolBar, "ClipToolButton", "Clipboard", 0, false);
    ShowButton(PrintToolButton, false);
    ShowButton(ExportToolButton, false);
    OptionsToolBar->setVisible(false);
    // A click toggles a check button by itself; what is down afterwards is
    // what the window's mode and page say, whatever the handler did.
    connect(ChannelsToolButton, &QToolButton::clicked, this, [this] {
        Safe([&] { ChannelsToolButtonClick(); });
        ShowPageButtons();
    });
    for (QToolButton* b : {DisplayScopeButton, TriggerToolButton, CursorsToolButton, MeasureDataToolButton, ExportToolButton})
        connect(b, &QToolButton::clicked, this, [this, b] {
            Safe([&] { SetScreenClick(b->property("Tag").toInt()); });
            ShowPageButtons();
        });
    connect(PrintToolButton, &QToolButton::clicked, this, [this] {
        Safe([&] { PrintToolButtonClick(); });
        ShowPageButtons();
    });
    connect(ClipToolButton, &QToolButton::clicked, this, [this] { Safe([&] { Commands->ClipToolButtonClick(); }); });

    DisplaysPopupMenu = new QMenu(this);
    // The first item holds the place of the frame set's item ("Scope"),
    // which the set puts there.
    DisplaysPopupMenu->addSeparator();
    Fullscreen1 = Item(DisplaysPopupMenu, "Fullscreen1", "Full screen");
    Fullscreen1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    Fullscreen1->setShortcutContext(Qt::WidgetShortcut);   // Ctrl+F goes through FormKeyDown
    connect(Fullscreen1, &QAction::triggered, this, [this] { Safe([&] { Fullscreen1Click(); }); });
    ScopePopup = new QMenu(this);
    ChOnOffPopupMenu = new QMenu(this);
    SelectAllChMenuItem = Item(ChOnOffPopupMenu, "SelectAllChMenuItem", "Select all channels", 0);
    DeselectAllChMenuItem = Item(ChOnOffPopupMenu, "DeselectAllChMenuItem", "Deselect all channels", 1);
}

void TMainForm::BuildStatusLine()
{
    auto* bar = Named(new QFrame(this), "StatusBarPanel");
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(1, 1, 1, 1);
    h->setSpacing(2);
    SysTimePanel = StatusPanel(bar, "SysTimePanel");
    SysTimePanel->setFixedWidth(28);
    TimeInfoPanel = StatusPanel(bar, "TimeInfoPanel");
    TimeInfoPanel->setMinimumWidth(320);
    StoringInfoPanel = StatusPanel(bar, "StoringInfoPanel");
    StoringInfoPanel->setMinimumWidth(160);
    StoringInfoPanel->installEventFilter(this);
    RemotePanel = StatusPanel(bar, "RemotePanel");
    {
        // Not to be overlooked: remote control drives the recorder.
        QPalette p = RemotePanel->palette();
        p.setColor(QPalette::Window, QColor(255, 200, 120));
        p.setColor(QPalette::WindowText, Qt::black);
        RemotePanel->setPalette(p);
    }
    RemotePanel->hide();
    ErrMsgLabel = StatusPanel(bar, "ErrMsgLabel");
    QPalette p = ErrMsgLabel->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    ErrMsgLabel->setPalette(p);
    h->addWidget(SysTimePanel);
    h->addWidget(TimeInfoPanel);
    h->addWidget(StoringInfoPanel);
    h->addWidget(RemotePanel);
    h->addWidget(ErrMsgLabel, 1);
}

void TMainForm::ShowMainPage(const char* name)
{
    ShowPage(MainNotebook, name);
}

void TMainForm::ShowMeasurePage(const char* name)
{
    ShowPage(MeasureNotebook, name);
}

std::string TMainForm::MainPageName() const
{
    QWidget* w = MainNotebook->currentWidget();
    return w ? w->objectName().toStdString() : std::string();
}

void TMainForm::ShowButton(QToolButton* b, bool visible)
{
    if (!b) return;
    if (auto* a = qobject_cast<QAction*>(b->property("kvAction").value<QObject*>()))
        a->setVisible(visible);
    else
        b->setVisible(visible);
}

void TMainForm::EnableButton(QToolButton* b, bool enabled)
{
    if (!b) return;
    // A tool bar's widget takes the enabled state of its action.
    if (auto* a = qobject_cast<QAction*>(b->property("kvAction").value<QObject*>())) a->setEnabled(enabled);
    b->setEnabled(enabled);
}

void TMainForm::SetDown(QToolButton* b, bool down)
{
    if (!b) return;
    b->setCheckable(true);
    b->setChecked(down);
}

// ---- events --------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // The first show is the first activation: there may be no window manager
    // to activate the window.
    if (!FirstActivation) Safe([&] { FormActivate(); });
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    if (closed_) {
        e->accept();
        return;
    }
    bool ok = true;
    Safe([&] { ok = FormClose(); });
    if (!ok) {
        e->ignore();
        return;
    }
    closed_ = true;
    e->accept();
}

bool TMainForm::focusNextPrevChild(bool next)
{
    return FocusNextInReadingOrder(this, next) || QMainWindow::focusNextPrevChild(next);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(event);
            bool handled = false;
            Safe([&] { handled = FormKeyDown(k->key(), k->modifiers()); });
            if (handled) return true;
        }
    }
    if (watched == DisplayPanel && event->type() == QEvent::Resize) {
        // The frames fill the display panel.
        for (QObject* o : DisplayPanel->children())
            if (auto* f = dynamic_cast<TDisplayFrame*>(o)) f->setGeometry(0, 0, DisplayPanel->width(), DisplayPanel->height());
    }
    if (watched == EmptyPanel && event->type() == QEvent::Resize) Safe([&] { EmptyPanelResize(); });
    if (watched == SetupLabelsPanel && event->type() == QEvent::Resize) {
        const int x = ScaledPixels(433);
        CardSetupPanel->setGeometry(x, 1, std::max(10, SetupLabelsPanel->width() - x - 2), 32);
        ScalePaintBox->setGeometry(0, 0, CardSetupPanel->width(), 32);
    }
    if (watched == StoringInfoPanel && event->type() == QEvent::MouseButtonRelease)
        Safe([&] { StoringInfoPanelClick(); });
    return QMainWindow::eventFilter(watched, event);
}

// ---- what the host interfaces answer from the window --------------------------------

bool TMainForm::DrawCurrentFrame()
{
    if (!CurrentFrame) return false;
    CurrentFrame->DrawData();
    return true;
}

void TMainForm::SetStatusColor(uint32_t color)
{
    QPalette p = SysTimePanel->palette();
    p.setColor(QPalette::Window, ToQColor(color));
    SysTimePanel->setPalette(p);
}

bool TMainForm::IsTickRunning()
{
    return ControllerThread && !ControllerThread->Stopped;
}

bool TMainForm::OverviewVisible()
{
    return OverviewView && OverviewView->isVisible();
}

TChannelCursorPanel* TMainForm::ChannelCursorPanel(int k)
{
    return Commands->ChannelCursorPanel(k);
}

void TMainForm::ZoomChanged(TScopeGraph*)
{
    Guarded("MainForm.ZoomChanged", [&] { Commands->ShowZoomFactor(); });
}

std::string TMainForm::VersionText()
{
    return VersionLabel->text().toStdString();
}

int32_t TMainForm::RemotePort() const
{
    return Session.CommandLinePort >= 0 ? Session.CommandLinePort : Settings.RemoteControlPort;
}

int32_t TMainForm::RemoteListeningPort() const
{
    return TcpIpServer && TcpIpServer->Active() ? TcpIpServer->BoundPort() : 0;
}

} // namespace kv
