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

// Puts the program's main window together, routes its clicks, keys, resizes and closing to
// handlers, and takes it apart again. The constructor makes the host object, then the parts that
// hold references to it, then the controls, and runs FormCreate last; the destructor follows its
// own written order backwards through these dependencies. Menu and tool button handlers run inside
// Safe, so a failure ends there and not in Qt's event loop. Pages are found by object name, and
// buttons carry their page or mode number in a property. The small methods at the end answer the
// host interfaces from the window's current state.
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

// Makes a button owned by the bar. The tag is kept as the dynamic property "Tag", which the shared
// click handler of the page buttons reads back as an int to know which page was asked for.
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
    // Stored as a plain QObject pointer, the type ShowButton and EnableButton read back before
    // they cast it to QAction. A button without this property yields null there, and they then act
    // on the button alone.
    b->setProperty("kvAction", QVariant::fromValue(static_cast<QObject*>(a)));
    return b;
}

// The menu owns the action. The tag travels as the action's data, not as the "Tag" property that
// tool buttons use.
QAction* Item(QMenu* menu, const char* name, const char* caption, int tag = 0)
{
    QAction* a = Named(menu->addAction(QString::fromLatin1(caption)), name);
    a->setData(tag);
    return a;
}

// A sunken label for the status line. The background fill is needed because SetStatusColor changes
// only the palette's Window colour, which a label does not paint by itself.
QLabel* StatusPanel(QWidget* parent, const char* name)
{
    auto* l = Named(new QLabel(parent), name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    return l;
}


} // namespace

// The order matters: the parts take a reference to *Hosts, so it must exist first, and
// BuildControls already calls into Sibling and SetupScreen, so the parts come before the controls.
// FormCreate runs when the controls, signal connections and start arguments are in place.
TMainForm::TMainForm(const TStartInfo& start, QWidget* parent) : QMainWindow(parent)
{
    // Set before anything else is built, so code that runs during construction and goes through
    // the global already finds this window.
    MainForm = this;
    Hosts = std::make_unique<TMainFormHosts>(*this);
    Sibling = std::make_unique<TMainFormSibling>(Session, *Hosts);
    Math = std::make_unique<TMainFormMath>(Session, *Hosts);
    SetupScreen = std::make_unique<TMainFormSetupScreen>(Session, *Hosts);
    Analyse = std::make_unique<TMainFormAnalyse>(Session, *Hosts);
    Commands = std::make_unique<TMainFormCommands>(Session, *Hosts);
    // The two questions of the setup file commands go through function objects in ui_, so whoever
    // can reach ui_ may put another answer in place of the dialogs.
    ui_.ChooseSetupFile = [this](bool save, const std::string& folder, const std::string& name) {
        return SetupFileDialog(save, folder, name);
    };
    ui_.ConfirmOverwrite = [this](const std::string& name) { return SetupOverwriteQuestion(name); };
    Session.ProgramFolder = start.ProgramFolder;
    // Only queued at this point; an empty note is left out so that no blank message is queued.
    if (!start.FolderNote.empty()) Session.StartNotes.push_back(start.FolderNote);
    Named(this, "MainForm");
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
        // A null widget means the application has lost the focus, and another window() means a
        // dialog or a popup has it; neither is this window's concern.
        if (!now || now->window() != this) return;
        // The widget may be deleted or lose the focus before the zero timer fires. QPointer turns
        // null in the first case, and the comparison with focusWidget() catches the second, so
        // focus the user has already moved is left alone.
        QTimer::singleShot(0, this, [this, w = QPointer<QWidget>(now)] {
            if (w && w == QApplication::focusWidget() && !ShownToUser(w)) FocusNextInReadingOrder(this, true);
        });
    });
    // FormCreate takes no arguments, so the command line has to be in the session before it is
    // called.
    Session.StartArgs = start.Args;
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The filter goes first: the application would otherwise keep sending events to eventFilter
    // while the members it uses are being freed.
    qApp->removeEventFilter(this);
    // An exception leaving a destructor would end the program, so a failing FormDestroy is caught
    // and the freeing below still takes place.
    Safe([&] { FormDestroy(); });
    // What goes when is said here, not by the order of the members: the
    // sibling link first, while the window is whole; the overview's window
    // before the graph it reads; then the parts and the record road's
    // connections (they end before the controls they bind), the driver,
    // the servers, the display frames, the load engines, the bus and the
    // tick; the object that answers their host interfaces last. The
    // controls go with the window's widget tree after all of them.
    Sibling.reset();
    // Deleting a child widget also takes it out of its parent, so the widget tree does not free it
    // a second time. The null keeps OverviewVisible valid afterwards.
    delete ui_.OverviewView;
    ui_.OverviewView = nullptr;
    // Only the global pointers are cleared; the forms themselves are not deleted here.
    FileExistsForm = nullptr;
    DisplaySetupForm = nullptr;
    AboutForm = nullptr;
    ProgressForm = nullptr;
    MultiFileFrm = nullptr;
    // A window made later may have put itself in the global, and that entry must survive the end
    // of this one.
    if (MainForm == this) MainForm = nullptr;
    Math.reset();
    SetupScreen.reset();
    Commands.reset();
    Analyse.reset();
    RoadContext.reset();
    // Cleared before the session releases the driver, so that nobody reaches a departing driver
    // through this pointer.
    Daq = nullptr;
    Session.ReleaseDriver();
    LiveDataRefusals.reset();
    RemoteControl.reset();
    TcpIpServer.reset();
    Overview.reset();
    // The external events go from the last to the first, the reverse of their order in the array.
    for (auto it = ExtEvents.rbegin(); it != ExtEvents.rend(); ++it) it->reset();
    DisplayFramesList.clear();
    RecentFiles.reset();
    LoadEngine2.reset();
    LoadEngine.reset();
    Modules.reset();
    RS485Timer.reset();
    ControllerThread.reset();
    Hosts.reset();
}

// ---- controls ----------------------------------------------------------------

void TMainForm::BuildControls()
{
    BuildMenus();
    auto* central = new QWidget(this);
    auto* v = BareLayout<QVBoxLayout>(central, 0);
    // The stretch of 1 gives the notebook the spare height; the status line added below it keeps
    // its own height.
    ui_.MainNotebook = Named(new QStackedWidget(central), "MainNotebook");
    v->addWidget(ui_.MainNotebook, 1);
    setCentralWidget(central);

    // "Empty": the logo page.
    QWidget* empty = NamedPage(ui_.MainNotebook, "Empty");
    auto* ev = BareLayout<QVBoxLayout>(empty);
    ui_.EmptyPanel = Named(new QFrame(empty), "EmptyPanel");
    ev->addWidget(ui_.EmptyPanel);
    ui_.VoskPanel = Named(new QFrame(ui_.EmptyPanel), "VoskPanel");
    // This panel is in no layout, so its position has to be set by code. Its labels are placed by
    // hand: 20 pixels on the left, 320 of width and 20 on the right make up the 360.
    ui_.VoskPanel->resize(360, 150);
    ui_.VoskPanel->setFrameShape(QFrame::Panel);
    ui_.VoskPanel->setFrameShadow(QFrame::Raised);
    auto* logo = new QLabel(QStringLiteral("Kestrovan"), ui_.VoskPanel);
    QFont lf = logo->font();
    lf.setPointSize(28);
    lf.setBold(true);
    logo->setFont(lf);
    logo->setGeometry(20, 20, 320, 60);
    logo->setAlignment(Qt::AlignCenter);
    auto* sub = new QLabel(QStringLiteral("Transient recorder"), ui_.VoskPanel);
    sub->setGeometry(20, 80, 320, 24);
    sub->setAlignment(Qt::AlignCenter);
    // VersionText returns the text of this label, so a change here also changes the version that
    // the host interfaces report.
    ui_.VersionLabel = Named(new QLabel(QStringLiteral("6.5.2 b02"), ui_.VoskPanel), "VersionLabel");
    ui_.VersionLabel->setGeometry(20, 110, 320, 24);
    ui_.VersionLabel->setAlignment(Qt::AlignCenter);
    ui_.EmptyPanel->installEventFilter(this);

    BuildSetupPage(NamedPage(ui_.MainNotebook, "ChannelSetup"));
    BuildDisplayPage(NamedPage(ui_.MainNotebook, "Display"));
    BuildMeasureControls();
    BuildStorePage(NamedPage(ui_.MainNotebook, "Store"));
    BuildAnalysePages();
    // Connected after the pages are added: the first addWidget already changes the current page,
    // and MainNotebookPageChanged would otherwise run on a half-built window.
    connect(ui_.MainNotebook, &QStackedWidget::currentChanged, this, [this] { Safe([&] { MainNotebookPageChanged(); }); });
    BuildStatusLine();
    // BuildStatusLine keeps the frame in a local variable, so it is fetched by object name; the
    // name here and the one given there must stay the same.
    v->addWidget(findChild<QFrame*>(QStringLiteral("StatusBarPanel")));

    // Fires every 10 ms once started, again and again until something stops it; it is not started
    // here.
    ui_.StartTimer = new QTimer(this);
    ui_.StartTimer->setInterval(10);
    ui_.StartTimer->setSingleShot(false);
    connect(ui_.StartTimer, &QTimer::timeout, this, [this] { Safe([&] { StartTimerTimer(); }); });
    // Only made and given its interval in this method; its timeout is neither connected nor
    // started here.
    ui_.GetDataTimer = new QTimer(this);
    ui_.GetDataTimer->setInterval(50);
    SetupScreen->BuildTimers(this);
}

// Builds the menus first, because the tool buttons further down take them as their popups. The
// order of the calls is the order on screen.
void TMainForm::BuildMenus()
{
    ui_.MainCoolBar = Named(addToolBar(QStringLiteral("MainCoolBar")), "MainCoolBar");
    ui_.MainCoolBar->setMovable(false);
    ui_.MeasurePopupMenu = new QMenu(QStringLiteral("&File"), this);
    ui_.NewsetupItem = Item(ui_.MeasurePopupMenu, "Newsetup", "&New Setup");
    ui_.LoadsetupMenuItem = Item(ui_.MeasurePopupMenu, "LoadsetupMenuItem", "&Load Setup");
    ui_.SavesetupItem = Item(ui_.MeasurePopupMenu, "Savesetup", "&Save Setup");
    ui_.SavesetupasItem = Item(ui_.MeasurePopupMenu, "Savesetupas", "Save Setup &As...");
    ui_.MeasurePopupMenu->addSeparator();
    for (int i = 0; i < 4; ++i) {
        // The items start hidden and without a caption. Names count from 1 and tags from 0: i = 2
        // gives "Recent3Menu" with tag 2, and its click calls LoadRecentFile(2).
        ui_.RecentMenus[size_t(i)] = Item(ui_.MeasurePopupMenu, ("Recent" + std::to_string(i + 1) + "Menu").c_str(), "", i);
        ui_.RecentMenus[size_t(i)]->setVisible(false);
        // The index is captured by value; a reference would point to a loop variable that is gone
        // by the time of the click.
        connect(ui_.RecentMenus[size_t(i)], &QAction::triggered, this, [this, i] { Safe([&] { LoadRecentFile(i); }); });
    }
    ui_.MeasurePopupMenu->addSeparator();
    ui_.Exit2 = Item(ui_.MeasurePopupMenu, "Exit2", "E&xit");
    connect(ui_.Exit2, &QAction::triggered, this, [this] { Safe([&] { Exit2Click(); }); });
    connect(ui_.NewsetupItem, &QAction::triggered, this, [this] { Safe([&] { NewsetupClick(); }); });
    connect(ui_.LoadsetupMenuItem, &QAction::triggered, this, [this] { Safe([&] { LoadsetupMenuItemClick(); }); });
    connect(ui_.SavesetupItem, &QAction::triggered, this, [this] { Safe([&] { SavesetupClick(); }); });
    connect(ui_.SavesetupasItem, &QAction::triggered, this, [this] { Safe([&] { SavesetupasClick(); }); });

    ui_.SystemPopupMenu = new QMenu(QStringLiteral("&System"), this);
    ui_.DisplaySetup2 = Item(ui_.SystemPopupMenu, "DisplaySetup2", "&General setup", 0);
    ui_.VoskComConfig2 = Item(ui_.SystemPopupMenu, "VoskComConfig2", "&Com port setup", 0);
    ui_.HardwareSetup2 = Item(ui_.SystemPopupMenu, "HardwareSetup2", "&Hardware setup", 0);
    // The sibling part adds its own item, and the place of this call decides where it appears:
    // after the hardware setup and before the terminal.
    Sibling->BuildMenuItem(ui_.SystemPopupMenu);
    ui_.VoskTerminal1 = Item(ui_.SystemPopupMenu, "VoskTerminal1", "Com &terminal", 0);
    ui_.VoskTestScan3 = Item(ui_.SystemPopupMenu, "VoskTestScan3", "&Scan modules", 0);
    ui_.FillRackMenuItem = Item(ui_.SystemPopupMenu, "FillRackMenuItem", "Vosk - &Fill Rack", 0);
    ui_.SystemPopupMenu->addSeparator();
    ui_.GHDesignItem = Item(ui_.SystemPopupMenu, "GHDesignItem", "Global header design", 0);
    connect(ui_.DisplaySetup2, &QAction::triggered, this, [this] { Safe([&] { DisplaySetup2Click(); }); });
    connect(ui_.VoskComConfig2, &QAction::triggered, this, [this] { Safe([&] { VoskComConfig2Click(); }); });
    connect(ui_.VoskTerminal1, &QAction::triggered, this, [this] { Safe([&] { VoskTerminal1Click(); }); });
    connect(ui_.VoskTestScan3, &QAction::triggered, this, [this] { Safe([&] { VoskTestScan3Click(); }); });
    connect(ui_.FillRackMenuItem, &QAction::triggered, this, [this] { Safe([&] { OpenFillRackForm(*this, TFillRackMode::WholeRack, 0); }); });
    connect(ui_.HardwareSetup2, &QAction::triggered, this, [this] { Safe([&] { HardwareSetup2Click(); }); });
    // The header design form comes with its own work.
    ui_.GHDesignItem->setEnabled(false);

    ui_.HelpPopupMenu = new QMenu(QStringLiteral("&Help"), this);
    ui_.About1 = Item(ui_.HelpPopupMenu, "About1", "&About");
    connect(ui_.About1, &QAction::triggered, this, [this] { Safe([&] { Commands->About1Click(); }); });

    ui_.MeasureToolButton = ToolButton(ui_.MainCoolBar, "MeasureToolButton", "     Measure     ", int(TMainMode::Measure));
    // Not checkable, so a click does not leave it pressed by itself; SetDown can still give it the
    // pressed look.
    ui_.RecordToolButton = ToolButton(ui_.MainCoolBar, "RecordToolButton", "Record", int(TMainMode::Record), false);
    ui_.AnalyseToolButton = ToolButton(ui_.MainCoolBar, "AnalyseToolButton", "Analyse", int(TMainMode::Analyse));
    // Recording and the analyse page come with the record road.
    EnableButton(ui_.RecordToolButton, false);
    EnableButton(ui_.AnalyseToolButton, false);
    ui_.MainCoolBar->addSeparator();
    // Alt and the underlined letter open the menus.
    ui_.FileMenuButton = ToolButton(ui_.MainCoolBar, "FileMenuButton", "&File", 0, false);
    ui_.FileMenuButton->setMenu(ui_.MeasurePopupMenu);
    // With InstantPopup a press opens the menu at once, so these three buttons need no click
    // handler.
    ui_.FileMenuButton->setPopupMode(QToolButton::InstantPopup);
    ui_.SystemMenuButton = ToolButton(ui_.MainCoolBar, "SystemMenuButton", "&System", 0, false);
    ui_.SystemMenuButton->setMenu(ui_.SystemPopupMenu);
    ui_.SystemMenuButton->setPopupMode(QToolButton::InstantPopup);
    ui_.HelpMenuButton = ToolButton(ui_.MainCoolBar, "HelpMenuButton", "&Help", 0, false);
    ui_.HelpMenuButton->setMenu(ui_.HelpPopupMenu);
    ui_.HelpMenuButton->setPopupMode(QToolButton::InstantPopup);
    // ShowPageButtons stands outside Safe, so the buttons are set right even when the mode change
    // fails or is refused. Without it the clicked button would keep the state Qt has just toggled.
    connect(ui_.MeasureToolButton, &QToolButton::clicked, this, [this] {
        Safe([&] { ChangeMainMenu(ui_.MeasureToolButton, TMainMode::Measure); });
        ShowPageButtons();
    });

    // Starts a new row, so the page buttons stand below the mode and menu buttons instead of
    // beside them.
    addToolBarBreak();
    ui_.OptionsToolBar = Named(addToolBar(QStringLiteral("OptionsToolBar")), "OptionsToolBar");
    ui_.OptionsToolBar->setMovable(false);
    ui_.ChannelsToolButton = ToolButton(ui_.OptionsToolBar, "ChannelsToolButton", "    Channels    ", int(TMeasurePage::ChannelSetup));
    ui_.DisplayScopeButton = ToolButton(ui_.OptionsToolBar, "DisplayScopeButton", "Preview", int(TMeasurePage::Scaling));
    // Two names for one button: whatever is done through either pointer changes the same control.
    ui_.DisplayToolButton = ui_.DisplayScopeButton;
    ui_.TriggerToolButton = ToolButton(ui_.OptionsToolBar, "TriggerToolButton", "Trigger", int(TMeasurePage::Trigger));
    ui_.CursorsToolButton = ToolButton(ui_.OptionsToolBar, "CursorsToolButton", "Cursors", int(TMeasurePage::Cursors));
    ui_.MeasureDataToolButton = ToolButton(ui_.OptionsToolBar, "MeasureDataToolButton", "Measure", int(TMeasurePage::Measure));
    // The tags of Print and Export are TAnalysePage values, while the five page buttons before
    // them carry TMeasurePage values. Both are reduced to plain int, so a tag alone does not tell
    // which of the two enumerations it belongs to.
    ui_.PrintToolButton = ToolButton(ui_.OptionsToolBar, "PrintToolButton", "&Print", int(TAnalysePage::Print));
    ui_.ExportToolButton = ToolButton(ui_.OptionsToolBar, "ExportToolButton", "&Export", int(TAnalysePage::Export));
    ui_.OptionsToolBar->addSeparator();
    ui_.ClipToolButton = ToolButton(ui_.OptionsToolBar, "ClipToolButton", "Clipboard", 0, false);
    // Hidden through ShowButton and not with setVisible on the button, because the bar decides the
    // visibility of its widgets from their actions.
    ShowButton(ui_.PrintToolButton, false);
    ShowButton(ui_.ExportToolButton, false);
    ui_.OptionsToolBar->setVisible(false);
    // A click toggles a check button by itself; what is down afterwards is
    // what the window's mode and page say, whatever the handler did.
    connect(ui_.ChannelsToolButton, &QToolButton::clicked, this, [this] {
        Safe([&] { ChannelsToolButtonClick(); });
        ShowPageButtons();
    });
    // One handler serves these buttons and tells them apart by the "Tag" property. Print is left
    // out because it has a click handler of its own, and Channels is connected above for the same
    // reason.
    for (QToolButton* b : {ui_.DisplayScopeButton, ui_.TriggerToolButton, ui_.CursorsToolButton, ui_.MeasureDataToolButton, ui_.ExportToolButton})
        connect(b, &QToolButton::clicked, this, [this, b] {
            Safe([&] { SetScreenClick(b->property("Tag").toInt()); });
            ShowPageButtons();
        });
    connect(ui_.PrintToolButton, &QToolButton::clicked, this, [this] {
        Safe([&] { PrintToolButtonClick(); });
        ShowPageButtons();
    });
    connect(ui_.ClipToolButton, &QToolButton::clicked, this, [this] { Safe([&] { Commands->ClipToolButtonClick(); }); });

    ui_.DisplaysPopupMenu = new QMenu(this);
    // The first item holds the place of the frame set's item ("Scope"),
    // which the set puts there.
    ui_.DisplaysPopupMenu->addSeparator();
    ui_.Fullscreen1 = Item(ui_.DisplaysPopupMenu, "Fullscreen1", "Full screen");
    ui_.Fullscreen1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    ui_.Fullscreen1->setShortcutContext(Qt::WidgetShortcut);   // Ctrl+F goes through FormKeyDown
    connect(ui_.Fullscreen1, &QAction::triggered, this, [this] { Safe([&] { Fullscreen1Click(); }); });
    ui_.ScopePopup = new QMenu(this);
    ui_.ChOnOffPopupMenu = new QMenu(this);
    // Only the items are made here, with 0 for select and 1 for deselect as their tags; their
    // handlers are not connected in this method.
    ui_.SelectAllChMenuItem = Item(ui_.ChOnOffPopupMenu, "SelectAllChMenuItem", "Select all channels", 0);
    ui_.DeselectAllChMenuItem = Item(ui_.ChOnOffPopupMenu, "DeselectAllChMenuItem", "Deselect all channels", 1);
}

// Leaves the finished frame as a child of the window; BuildControls then puts it into the central
// layout below the notebook.
void TMainForm::BuildStatusLine()
{
    auto* bar = Named(new QFrame(this), "StatusBarPanel");
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(1, 1, 1, 1);
    h->setSpacing(2);
    // This narrow panel serves as the status light: SetStatusColor changes its background.
    ui_.SysTimePanel = StatusPanel(bar, "SysTimePanel");
    ui_.SysTimePanel->setFixedWidth(28);
    ui_.TimeInfoPanel = StatusPanel(bar, "TimeInfoPanel");
    ui_.TimeInfoPanel->setMinimumWidth(320);
    ui_.StoringInfoPanel = StatusPanel(bar, "StoringInfoPanel");
    ui_.StoringInfoPanel->setMinimumWidth(160);
    ui_.StoringInfoPanel->installEventFilter(this);
    ui_.ErrMsgLabel = StatusPanel(bar, "ErrMsgLabel");
    QPalette p = ui_.ErrMsgLabel->palette();
    // A label draws its text in the WindowText colour, so this makes messages red without touching
    // the background.
    p.setColor(QPalette::WindowText, Qt::red);
    ui_.ErrMsgLabel->setPalette(p);
    h->addWidget(ui_.SysTimePanel);
    h->addWidget(ui_.TimeInfoPanel);
    h->addWidget(ui_.StoringInfoPanel);
    // The error panel alone has a stretch, so it takes the width the other three leave and long
    // messages get the most room.
    h->addWidget(ui_.ErrMsgLabel, 1);
}

// A name that no page carries changes nothing: the page shown so far stays.
void TMainForm::ShowMainPage(const char* name)
{
    ShowPage(ui_.MainNotebook, name);
}

void TMainForm::ShowMeasurePage(const char* name)
{
    ShowPage(ui_.MeasureNotebook, name);
}

// The inverse of ShowMainPage: gives the object name of the page shown, or an empty string when
// the notebook has no current page.
std::string TMainForm::MainPageName() const
{
    QWidget* w = ui_.MainNotebook->currentWidget();
    return w ? w->objectName().toStdString() : std::string();
}

// A null button is ignored. The action is preferred where there is one, since the tool bar would
// override a visibility set on the button itself; a button outside a tool bar is shown or hidden
// directly.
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
    // Also set on the button itself, which is the only step that counts for a button without an
    // action.
    b->setEnabled(enabled);
}

// Made checkable first, because setChecked has no effect on a button that is not, such as
// RecordToolButton as it is built. Setting the state from code does not emit clicked, so no click
// handler runs again.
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
    // Closing was already agreed to, so a repeated close event is accepted without running
    // FormClose a second time.
    if (closed_) {
        e->accept();
        return;
    }
    // Starts as true so that an exception in FormClose, which Safe stops, lets the window close;
    // the user is not left with a window that cannot be closed.
    bool ok = true;
    Safe([&] { ok = FormClose(); });
    if (!ok) {
        e->ignore();
        return;
    }
    // Set only after FormClose has agreed; a refused close leaves it false, and the next attempt
    // asks again.
    closed_ = true;
    e->accept();
}

// Tab follows the reading order of the controls shown; Qt's own focus chain is used only when that
// search moves nothing.
bool TMainForm::focusNextPrevChild(bool next)
{
    return FocusNextInReadingOrder(this, next) || QMainWindow::focusNextPrevChild(next);
}

// Installed on the application, so it sees the events of other windows and of objects that are not
// widgets too; each branch therefore checks first whom the event is for.
bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The type check makes the cast below valid: key events also pass through Qt's native window
    // objects, which are not widgets.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // Keys typed in a dialog or an open menu belong to another window() and are not taken as
        // commands of this one.
        if (w->window() == this) {
            auto* k = static_cast<QKeyEvent*>(event);
            bool handled = false;
            Safe([&] { handled = FormKeyDown(k->key(), k->modifiers()); });
            // Returning true ends the event here, so the focused control never receives a key that
            // FormKeyDown has used.
            if (handled) return true;
        }
    }
    if (watched == ui_.DisplayPanel && event->type() == QEvent::Resize) {
        // The frames fill the display panel.
        for (QObject* o : ui_.DisplayPanel->children())
            if (auto* f = dynamic_cast<TDisplayFrame*>(o)) f->setGeometry(0, 0, ui_.DisplayPanel->width(), ui_.DisplayPanel->height());
    }
    if (watched == ui_.EmptyPanel && event->type() == QEvent::Resize) Safe([&] { EmptyPanelResize(); });
    if (watched == ui_.SetupLabelsPanel && event->type() == QEvent::Resize) {
        const int x = ScaledPixels(433);
        // The card panel takes what is right of x, less 2 pixels, and never less than 10. With x =
        // 433 a width of 1000 gives 565, while a width of 440 would give 5 and is raised to 10.
        ui_.CardSetupPanel->setGeometry(x, 1, std::max(10, ui_.SetupLabelsPanel->width() - x - 2), 32);
        ui_.ScalePaintBox->setGeometry(0, 0, ui_.CardSetupPanel->width(), 32);
    }
    if (watched == ui_.StoringInfoPanel && event->type() == QEvent::MouseButtonRelease)
        Safe([&] { StoringInfoPanelClick(); });
    return QMainWindow::eventFilter(watched, event);
}

// ---- what the host interfaces answer from the window --------------------------------

bool TMainForm::DrawCurrentFrame()
{
    // Without a current frame nothing can be drawn, and false tells the caller so.
    if (!CurrentFrame) return false;
    CurrentFrame->DrawData();
    return true;
}

void TMainForm::SetStatusColor(uint32_t color)
{
    QPalette p = ui_.SysTimePanel->palette();
    p.setColor(QPalette::Window, ToQColor(color));
    ui_.SysTimePanel->setPalette(p);
}

// False before the tick's thread object is made as well as after it has stopped, so callers need
// no null check of their own.
bool TMainForm::IsTickRunning()
{
    return ControllerThread && !ControllerThread->Stopped;
}

// The overview's window may not exist, before it is built or once the destructor has deleted it;
// that counts as not visible.
bool TMainForm::OverviewVisible()
{
    return ui_.OverviewView && ui_.OverviewView->isVisible();
}

TChannelCursorPanel* TMainForm::ChannelCursorPanel(int k)
{
    return Commands->ChannelCursorPanel(k);
}

// Which graph was zoomed is ignored; the commands part is simply asked to show the zoom factor
// again.
void TMainForm::ZoomChanged(TScopeGraph*)
{
    Guarded("MainForm.ZoomChanged", [&] { Commands->ShowZoomFactor(); });
}

std::string TMainForm::VersionText()
{
    return ui_.VersionLabel->text().toStdString();
}

// A port from the command line wins over the stored setting, and 0 counts as given. With a setting
// of 5000, a CommandLinePort of -1 yields 5000 and one of 0 yields 0.
int32_t TMainForm::RemotePort() const
{
    return Session.CommandLinePort >= 0 ? Session.CommandLinePort : Settings.RemoteControlPort;
}

// Asks the running server for the port it is bound to and does not repeat RemotePort(), which is
// only the port wanted. A missing or inactive server gives 0.
int32_t TMainForm::RemoteListeningPort() const
{
    return TcpIpServer && TcpIpServer->Active() ? TcpIpServer->BoundPort() : 0;
}

} // namespace kv
