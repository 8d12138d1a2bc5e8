// The main window's controls, its globals and the host interfaces through
// which the units it conducts reach it.
#include "app/main/MainUnit.h"
#include "app/main/MainFormModuleForms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QGridLayout>
#include <QVBoxLayout>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/forms/CardAcqFrameUnit.h"
#include "DaqObjects/forms/CardSetupFrameUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "ExportObjects/LoadEngine.h"
#include "GlobalHeader/DesignDirObject.h"
#include "MathObjects/ScopeMathUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/commands/MathListUnit.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/remote/TcpIpUnit.h"
#include "graphs/DisplayFrames.h"
#include "graphs/GraphWidget.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "modules/bus/RS485Thread.h"
#include "modules/bus/VoskModules.h"
#include "platform/Thread.h"
#include "platform/widgets/PaintBox.h"
#include "platform/widgets/ScaleToScreen.h"
#include "recall/FileListView.h"
#include "recall/RecallFrame.h"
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
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromLatin1(caption));
    b->setProperty("Tag", tag);
    b->setCheckable(checkable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A tool button takes no focus: a focused one is drawn like a pressed
    // one, and the focus would jump there when a page's control goes.
    b->setFocusPolicy(Qt::NoFocus);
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
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    return l;
}

QWidget* Page(QStackedWidget* book, const char* name)
{
    auto* w = new QWidget(book);
    w->setObjectName(QString::fromLatin1(name));
    book->addWidget(w);
    return w;
}

// Runs a handler from a Qt signal: nothing may leave the event.
template <class F>
void Safe(F&& f)
{
    try {
        f();
    } catch (...) {
        HandleUncaughtException();
    }
}

} // namespace

TMainForm::TMainForm(const TStartInfo& start, QWidget* parent) : QMainWindow(parent)
{
    MainForm = this;
    ProgramFolder_ = start.ProgramFolder;
    if (!start.FolderNote.empty()) StartNotes.push_back(start.FolderNote);
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Kestrovan"));
    resize(1024, 720);
    BuildControls();
    // The form's key preview: every key of the window passes FormKeyDown first.
    qApp->installEventFilter(this);
    StartArgs = start.Args;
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
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    MainNotebook = new QStackedWidget(central);
    MainNotebook->setObjectName(QStringLiteral("MainNotebook"));
    v->addWidget(MainNotebook, 1);
    setCentralWidget(central);

    // "Empty": the logo page.
    QWidget* empty = Page(MainNotebook, "Empty");
    auto* ev = new QVBoxLayout(empty);
    ev->setContentsMargins(0, 0, 0, 0);
    EmptyPanel = new QFrame(empty);
    EmptyPanel->setObjectName(QStringLiteral("EmptyPanel"));
    ev->addWidget(EmptyPanel);
    VoskPanel = new QFrame(EmptyPanel);
    VoskPanel->setObjectName(QStringLiteral("VoskPanel"));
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
    VersionLabel = new QLabel(QStringLiteral("6.5.2 b02"), VoskPanel);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    VersionLabel->setGeometry(20, 110, 320, 24);
    VersionLabel->setAlignment(Qt::AlignCenter);
    EmptyPanel->installEventFilter(this);

    BuildSetupPage(Page(MainNotebook, "ChannelSetup"));
    BuildDisplayPage(Page(MainNotebook, "Display"));
    BuildMeasureControls();
    BuildStorePage(Page(MainNotebook, "Store"));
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
    ShowTimer = new QTimer(this);
    ShowTimer->setInterval(100);
    connect(ShowTimer, &QTimer::timeout, this, [this] { Safe([&] { ShowTimerTimer(); }); });
    RS232Timer = new QTimer(this);
    RS232Timer->setInterval(100);
    connect(RS232Timer, &QTimer::timeout, this, [this] { Safe([&] { RS232TimerTimer(); }); });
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
    Marlowinsetup1 = Item(SystemPopupMenu, "Marlowinsetup1", "Marlowin setup", 0);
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
    connect(Marlowinsetup1, &QAction::triggered, this, [this] { Safe([&] { Marlowinsetup1Click(); }); });
    Marlowinsetup1->setVisible(false);
    // The header design form comes with its own work.
    for (QAction* a : {GHDesignItem})
        a->setEnabled(false);

    HelpPopupMenu = new QMenu(QStringLiteral("&Help"), this);
    About1 = Item(HelpPopupMenu, "About1", "&About");
    connect(About1, &QAction::triggered, this, [this] { Safe([&] { About1Click(); }); });

    MeasureToolButton = ToolButton(MainCoolBar, "MeasureToolButton", "     Measure     ", 1);
    RecordToolButton = ToolButton(MainCoolBar, "RecordToolButton", "Record", 2, false);
    AnalyseToolButton = ToolButton(MainCoolBar, "AnalyseToolButton", "Analyse", 10);
    // Recording and the analyse page come with the record road.
    EnableButton(RecordToolButton, false);
    EnableButton(AnalyseToolButton, false);
    MainCoolBar->addSeparator();
    FileMenuButton = ToolButton(MainCoolBar, "FileMenuButton", "File", 0, false);
    FileMenuButton->setMenu(MeasurePopupMenu);
    FileMenuButton->setPopupMode(QToolButton::InstantPopup);
    SystemMenuButton = ToolButton(MainCoolBar, "SystemMenuButton", "System", 0, false);
    SystemMenuButton->setMenu(SystemPopupMenu);
    SystemMenuButton->setPopupMode(QToolButton::InstantPopup);
    HelpMenuButton = ToolButton(MainCoolBar, "HelpMenuButton", "Help", 0, false);
    HelpMenuButton->setMenu(HelpPopupMenu);
    HelpMenuButton->setPopupMode(QToolButton::InstantPopup);
    connect(MeasureToolButton, &QToolButton::clicked, this, [this] {
        Safe([&] { ChangeMainMenu(MeasureToolButton, 1); });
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
    connect(ClipToolButton, &QToolButton::clicked, this, [this] { Safe([&] { ClipToolButtonClick(); }); });

    DisplaysPopupMenu = new QMenu(this);
    Fullscreen1 = Item(DisplaysPopupMenu, "Fullscreen1", "Full screen");
    Fullscreen1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));
    Fullscreen1->setShortcutContext(Qt::WidgetShortcut);   // Ctrl+F goes through FormKeyDown
    connect(Fullscreen1, &QAction::triggered, this, [this] { Safe([&] { Fullscreen1Click(); }); });
    DisplaysPopupMenu->addSeparator();
    ScopePopup = new QMenu(this);
    ChOnOffPopupMenu = new QMenu(this);
    SelectAllChMenuItem = Item(ChOnOffPopupMenu, "SelectAllChMenuItem", "Select all channels", 0);
    DeselectAllChMenuItem = Item(ChOnOffPopupMenu, "DeselectAllChMenuItem", "Deselect all channels", 1);
}

void TMainForm::BuildSetupPage(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    SettingsPanel = new QFrame(page);
    SettingsPanel->setObjectName(QStringLiteral("SettingsPanel"));
    SettingsPanel->setFixedHeight(63);
    auto* g = new QHBoxLayout(SettingsPanel);
    g->addWidget(new QLabel(QStringLiteral("File directory"), SettingsPanel));
    FileDirLabel = new QLabel(SettingsPanel);
    FileDirLabel->setObjectName(QStringLiteral("FileDirLabel"));
    FileDirLabel->setMinimumWidth(160);
    g->addWidget(FileDirLabel);
    FileNameButton = new QPushButton(QStringLiteral("..."), SettingsPanel);
    FileNameButton->setFixedWidth(28);
    g->addWidget(FileNameButton);
    FileNameEdit = new QLineEdit(SettingsPanel);
    FileNameEdit->setObjectName(QStringLiteral("FileNameEdit"));
    g->addWidget(FileNameEdit);
    FileDetailsButton = new QPushButton(QStringLiteral("File details ..."), SettingsPanel);
    FileDetailsButton->setEnabled(false);
    g->addWidget(FileDetailsButton);
    MaxRecordLengthCheckBox = new QCheckBox(QStringLiteral("Use maximum record length"), SettingsPanel);
    g->addWidget(MaxRecordLengthCheckBox);
    MultiFileCheckBox = new QCheckBox(QStringLiteral("Multi file"), SettingsPanel);
    MultiFileCheckBox->setEnabled(false);
    g->addWidget(MultiFileCheckBox);
    MFSettingsButton = new QPushButton(QStringLiteral("Set multifile options"), SettingsPanel);
    MFSettingsButton->setEnabled(false);
    g->addWidget(MFSettingsButton);
    AutoRearmCB = new QCheckBox(QStringLiteral("Auto rearm"), SettingsPanel);
    g->addWidget(AutoRearmCB);
    g->addStretch(1);
    connect(MaxRecordLengthCheckBox, &QCheckBox::clicked, this, [this] { Safe([&] { MaxRecordLengthCheckBoxClick(); }); });
    connect(AutoRearmCB, &QCheckBox::clicked, this, [this] { Safe([&] { AutoRearmCBClick(); }); });
    v->addWidget(SettingsPanel);
    DummySetupPanel = new QFrame(page);
    DummySetupPanel->setObjectName(QStringLiteral("DummySetupPanel"));
    DummySetupPanel->setFixedHeight(1);
    v->addWidget(DummySetupPanel);

    SetupLabelsPanel = new QFrame(page);
    SetupLabelsPanel->setObjectName(QStringLiteral("SetupLabelsPanel"));
    SetupLabelsPanel->setFixedHeight(34);
    SetupLabelsPanel->setFrameShape(QFrame::Panel);
    SetupLabelsPanel->setFrameShadow(QFrame::Raised);
    struct Caption {
        const char* top;
        const char* unit;
        int x;
    };
    for (const Caption& c : {Caption{"Name", "", 8}, Caption{"Sample rate", "[kHz]", 92},
                             Caption{"Record length", "[ms]", 177}, Caption{"Pre time", "[ms]", 262},
                             Caption{"Post time", "[ms]", 347}}) {
        // Over the edits of the card frames, which are laid out at 120 dpi.
        auto* a = new QLabel(QString::fromLatin1(c.top), SetupLabelsPanel);
        a->setGeometry(ScaledPixels(c.x), 1, ScaledPixels(84), 16);
        auto* b = new QLabel(QString::fromLatin1(c.unit), SetupLabelsPanel);
        b->setGeometry(ScaledPixels(c.x), 16, ScaledPixels(84), 16);
        for (QLabel* l : {a, b}) {
            QFont f = l->font();
            f.setPointSize(7);
            l->setFont(f);
        }
    }
    CardSetupPanel = new QFrame(SetupLabelsPanel);
    CardSetupPanel->setObjectName(QStringLiteral("CardSetupPanel"));
    CardSetupPanel->setGeometry(ScaledPixels(433), 1, 400, 32);
    ScalePaintBox = new TPaintBox(CardSetupPanel);
    ScalePaintBox->setObjectName(QStringLiteral("ScalePaintBox"));
    ScalePaintBox->setGeometry(0, 0, 400, 32);
    ScalePaintBox->OnPaint = [this](TPaintBox* s, TCanvas& c) { Safe([&] { AcqScalePaintBoxPaint(s, c); }); };
    SetupLabelsPanel->installEventFilter(this);
    v->addWidget(SetupLabelsPanel);

    SetupScroll = new QScrollArea(page);
    SetupScroll->setObjectName(QStringLiteral("SetupScroll"));
    SetupScroll->setWidgetResizable(true);
    SetupFrame1 = new QWidget();
    SetupFrame1->setObjectName(QStringLiteral("SetupFrame1"));
    auto* sv = new QVBoxLayout(SetupFrame1);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    sv->addStretch(1);
    SetupScroll->setWidget(SetupFrame1);
    v->addWidget(SetupScroll, 1);
    VQSetupPanel = new QFrame(page);
    VQSetupPanel->setObjectName(QStringLiteral("VQSetupPanel"));
    VQSetupPanel->hide();
    v->addWidget(VQSetupPanel);
}

void TMainForm::BuildDisplayPage(QWidget* page)
{
    auto* h = new QHBoxLayout(page);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    MenuOptionsPanel = new QFrame(page);
    MenuOptionsPanel->setObjectName(QStringLiteral("MenuOptionsPanel"));
    MenuOptionsPanel->setFixedWidth(190);
    MenuOptionsPanel->setFrameShape(QFrame::Panel);
    MenuOptionsPanel->setFrameShadow(QFrame::Raised);
    auto* mv = new QVBoxLayout(MenuOptionsPanel);
    mv->setContentsMargins(2, 2, 2, 2);
    mv->setSpacing(2);

    PreviewTimePanel = new QFrame(MenuOptionsPanel);
    PreviewTimePanel->setObjectName(QStringLiteral("PreviewTimePanel"));
    auto* pv = new QVBoxLayout(PreviewTimePanel);
    pv->setContentsMargins(0, 0, 0, 0);
    SampleRateLabel = new QLabel(QStringLiteral("Sample rate"), PreviewTimePanel);
    pv->addWidget(SampleRateLabel);
    auto* row = new QHBoxLayout();
    LiveSampleRateComboBox = new QComboBox(PreviewTimePanel);
    LiveSampleRateComboBox->setObjectName(QStringLiteral("LiveSampleRateComboBox"));
    SamplingTypeComboBox = new QComboBox(PreviewTimePanel);
    SamplingTypeComboBox->setObjectName(QStringLiteral("SamplingTypeComboBox"));
    SamplingTypeComboBox->addItems({QStringLiteral("pts/sec"), QStringLiteral("sec/pt"), QStringLiteral("msec/div")});
    row->addWidget(LiveSampleRateComboBox, 1);
    row->addWidget(SamplingTypeComboBox);
    pv->addLayout(row);
    pv->addWidget(new QLabel(QStringLiteral("Samples / sweep time [ms]"), PreviewTimePanel));
    auto* row2 = new QHBoxLayout();
    LiveTraceSizeComboBox = new QComboBox(PreviewTimePanel);
    LiveTraceSizeComboBox->setObjectName(QStringLiteral("LiveTraceSizeComboBox"));
    LiveTraceSizeComboBox->setEditable(true);
    PreviewTimeComboBox = new QComboBox(PreviewTimePanel);
    PreviewTimeComboBox->setObjectName(QStringLiteral("PreviewTimeComboBox"));
    for (const char* n : {" 500", " 1000", " 2000", " 3000", " 4000", " 5000", " 8000", " 10000", " 20000", " 30000",
                          " 40000", " 50000", " 80000", " 100000"}) {
        LiveTraceSizeComboBox->addItem(QString::fromLatin1(n));
        PreviewTimeComboBox->addItem(QString::fromLatin1(n));
    }
    row2->addWidget(LiveTraceSizeComboBox);
    row2->addWidget(PreviewTimeComboBox);
    pv->addLayout(row2);
    connect(SamplingTypeComboBox, &QComboBox::activated, this, [this] { Safe([&] { SamplingTypeComboBoxChange(); }); });
    mv->addWidget(PreviewTimePanel);

    TimeZoomPanel = new QFrame(MenuOptionsPanel);
    TimeZoomPanel->setObjectName(QStringLiteral("TimeZoomPanel"));
    auto* zh = new QHBoxLayout(TimeZoomPanel);
    zh->setContentsMargins(0, 0, 0, 0);
    zh->addWidget(new QLabel(QStringLiteral("Zoom"), TimeZoomPanel));
    ScopeZoomEdit = new QLineEdit(QStringLiteral("1 x"), TimeZoomPanel);
    ScopeZoomEdit->setReadOnly(true);
    zh->addWidget(ScopeZoomEdit);
    TimeZoomPanel->hide();
    mv->addWidget(TimeZoomPanel);
    LoadProgressBar = new QProgressBar(MenuOptionsPanel);
    LoadProgressBar->setRange(0, 100);
    LoadProgressBar->setValue(0);
    LoadProgressBar->hide();
    mv->addWidget(LoadProgressBar);

    MeasureNotebook = new QStackedWidget(MenuOptionsPanel);
    MeasureNotebook->setObjectName(QStringLiteral("MeasureNotebook"));
    mv->addWidget(MeasureNotebook, 1);
    // "Scaling": one panel per displayed channel.
    QWidget* scaling = Page(MeasureNotebook, "Scaling");
    auto* sv = new QVBoxLayout(scaling);
    sv->setContentsMargins(0, 0, 0, 0);
    ChannelRangesPanel = new QFrame(scaling);
    ChannelRangesPanel->setObjectName(QStringLiteral("ChannelRangesPanel"));
    auto* cv = new QVBoxLayout(ChannelRangesPanel);
    cv->setContentsMargins(0, 0, 0, 0);
    ChannelsScrollBox = new QScrollArea(ChannelRangesPanel);
    ChannelsScrollBox->setObjectName(QStringLiteral("ChannelsScrollBox"));
    ChannelsScrollContent = new QWidget();
    ChannelsScrollContent->resize(170, 64 * 35);
    ChannelsScrollBox->setWidget(ChannelsScrollContent);
    cv->addWidget(ChannelsScrollBox, 1);
    ChanelScalePanel = new QFrame(ChannelRangesPanel);
    ChanelScalePanel->setObjectName(QStringLiteral("ChanelScalePanel"));
    ChanelScalePanel->setFixedHeight(60);
    cv->addWidget(ChanelScalePanel);
    sv->addWidget(ChannelRangesPanel);
    // "Trigger"
    QWidget* trig = Page(MeasureNotebook, "Trigger");
    auto* tv = new QVBoxLayout(trig);
    tv->setContentsMargins(0, 0, 0, 0);
    TriggerPage = trig;
    // "Cursors"
    QWidget* cur = Page(MeasureNotebook, "Cursors");
    auto* kv = new QVBoxLayout(cur);
    kv->setContentsMargins(0, 0, 0, 0);
    ScopeCursorPanel = new QFrame(cur);
    ScopeCursorPanel->setObjectName(QStringLiteral("ScopeCursorPanel"));
    auto* scv = new QVBoxLayout(ScopeCursorPanel);
    scv->setContentsMargins(0, 0, 0, 0);
    scv->setSpacing(0);
    // The channels' cursor values on top, as high as they need up to the
    // room there is (ArrangeCursorPanels), the cursor interval below them.
    ScopeCursorScrollBox = new QScrollArea(ScopeCursorPanel);
    ScopeCursorScrollBox->setObjectName(QStringLiteral("ScopeCursorScrollBox"));
    ScopeCursorScrollBox->setWidgetResizable(true);
    ScopeCursorScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScopeCursorContent = new QWidget();
    ScopeCursorContent->setObjectName(QStringLiteral("ScopeCursorContent"));
    auto* cursorRows = new QVBoxLayout(ScopeCursorContent);
    cursorRows->setContentsMargins(0, 0, 0, 0);
    cursorRows->setSpacing(0);
    cursorRows->addStretch(1);
    ScopeCursorScrollBox->setWidget(ScopeCursorContent);
    scv->addWidget(ScopeCursorScrollBox);
    ScopeCursorTPanel = new QFrame(ScopeCursorPanel);
    ScopeCursorTPanel->setObjectName(QStringLiteral("ScopeCursorTPanel"));
    auto* th = new QGridLayout(ScopeCursorTPanel);
    th->setContentsMargins(3, 4, 3, 4);
    SDeltaTLabel = new QLabel(ScopeCursorTPanel);
    SDeltaTLabel->setObjectName(QStringLiteral("SDeltaTLabel"));
    SDeltaFLabel = new QLabel(ScopeCursorTPanel);
    SDeltaFLabel->setObjectName(QStringLiteral("SDeltaFLabel"));
    th->addWidget(new QLabel(QStringLiteral("Delta t"), ScopeCursorTPanel), 0, 0);
    th->addWidget(SDeltaTLabel, 0, 1);
    th->addWidget(new QLabel(QStringLiteral("1/Delta t"), ScopeCursorTPanel), 1, 0);
    th->addWidget(SDeltaFLabel, 1, 1);
    th->setColumnStretch(1, 1);
    ScopeCursorTPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scv->addWidget(ScopeCursorTPanel);
    Panel16 = new QFrame(ScopeCursorPanel);
    Panel16->setFixedHeight(4);
    Panel32 = new QFrame(ScopeCursorPanel);
    Panel32->setFixedHeight(4);
    scv->addWidget(Panel16);
    scv->addWidget(Panel32);
    scv->addStretch(1);
    ScopeCursorPanel->installEventFilter(this);
    kv->addWidget(ScopeCursorPanel);
    // "Measure"
    QWidget* meas = Page(MeasureNotebook, "Measure");
    auto* msv = new QVBoxLayout(meas);
    msv->setContentsMargins(0, 0, 0, 0);
    MeasurePanel = new QFrame(meas);
    MeasurePanel->setObjectName(QStringLiteral("MeasurePanel"));
    auto* mpv = new QVBoxLayout(MeasurePanel);
    mpv->setContentsMargins(0, 0, 0, 0);
    MathSetupFrame1 = new TMathSetupFrame(MeasurePanel);
    mpv->addWidget(MathSetupFrame1);
    BlocksSpinEdit = new QSpinBox(MeasurePanel);
    BlocksSpinEdit->setObjectName(QStringLiteral("BlocksSpinEdit"));
    BlocksSpinEdit->setRange(0, 100);
    BlocksSpinEdit->setValue(30);
    mpv->addWidget(BlocksSpinEdit);
    MeasurePanel->hide();
    msv->addWidget(MeasurePanel);

    BackPanel = new QFrame(page);
    BackPanel->setObjectName(QStringLiteral("BackPanel"));
    auto* bv = new QVBoxLayout(BackPanel);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(0);
    DisplayPanel = new QFrame(BackPanel);
    DisplayPanel->setObjectName(QStringLiteral("DisplayPanel"));
    DisplayPanel->installEventFilter(this);
    bv->addWidget(DisplayPanel, 1);
    h->addWidget(MenuOptionsPanel);
    h->addWidget(BackPanel, 1);
}

void TMainForm::BuildStorePage(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    AcqScalePaintBox = new TPaintBox(page);
    AcqScalePaintBox->setObjectName(QStringLiteral("AcqScalePaintBox"));
    AcqScalePaintBox->setFixedHeight(50);
    AcqScalePaintBox->OnPaint = [this](TPaintBox* s, TCanvas& c) { Safe([&] { AcqScalePaintBoxPaint(s, c); }); };
    v->addWidget(AcqScalePaintBox);
    CardAcqPanel = new QFrame(page);
    CardAcqPanel->setObjectName(QStringLiteral("CardAcqPanel"));
    auto* cv = new QVBoxLayout(CardAcqPanel);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(0);
    cv->addStretch(1);
    v->addWidget(CardAcqPanel, 1);
    AbortButton = new QPushButton(QStringLiteral("Abort"), page);
    AbortButton->setObjectName(QStringLiteral("AbortButton"));
    AbortButton->setEnabled(false);
    v->addWidget(AbortButton, 0, Qt::AlignLeft);
}

void TMainForm::BuildAnalysePages()
{
    // The folder tree beside the browser, and below them the page control
    // of the selected file's setup, which the channel table page takes
    // over whole (PlaceAnalysePageControl).
    QWidget* analyse = Page(MainNotebook, "Analyse");
    auto* av = new QVBoxLayout(analyse);
    av->setContentsMargins(0, 0, 0, 0);
    auto* files = new QWidget(analyse);
    files->setObjectName(QStringLiteral("DataFilesPanel"));
    auto* fh = new QHBoxLayout(files);
    fh->setContentsMargins(0, 0, 0, 0);
    DirContainerPanel = new QFrame(files);
    DirContainerPanel->setObjectName(QStringLiteral("DirContainerPanel"));
    DirContainerPanel->setFixedWidth(240);
    FileListPanel = new QFrame(files);
    FileListPanel->setObjectName(QStringLiteral("FileListPanel"));
    fh->addWidget(DirContainerPanel);
    fh->addWidget(FileListPanel, 1);
    av->addWidget(files, 1);
    AnalysePageControl = new QTabWidget(analyse);
    AnalysePageControl->setObjectName(QStringLiteral("AnalysePageControl"));
    SetupListView = new QTreeWidget();
    SetupListView->setObjectName(QStringLiteral("SetupListView"));
    AnalysePageControl->addTab(SetupListView, QStringLiteral("Settings"));
    av->addWidget(AnalysePageControl);
    PlaceAnalysePageControl(analyse);

    BuildPrintPage(Page(MainNotebook, "Print"));

    QWidget* exp = Page(MainNotebook, "Export");
    auto* eh = new QHBoxLayout(exp);
    eh->setContentsMargins(0, 0, 0, 0);
    ExportPropsFrame1 = new QFrame(exp);
    ExportPropsFrame1->setObjectName(QStringLiteral("ExportPropsFrame1"));
    ExportPropsFrame1->setFixedWidth(190);
    auto* ev = new QVBoxLayout(ExportPropsFrame1);
    ev->addWidget(new QLabel(QStringLiteral("Export options"), ExportPropsFrame1));
    const char* kinds[4] = {"Flexpro (ActiveX)", "MS Excel (ActiveX)", " File export", " Clipboard"};
    for (int k = 0; k < 4; ++k) {
        auto* b = new QToolButton(ExportPropsFrame1);
        b->setText(QString::fromLatin1(kinds[k]));
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setProperty("Tag", k);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ExportKindButtons[size_t(k)] = b;
        ev->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, k] { Safe([&] { FlexProToolButtonClick(k); }); });
    }
    ev->addWidget(new QLabel(QStringLiteral("Perform export"), ExportPropsFrame1));
    ExportPanel = new QPushButton(QStringLiteral("Export data"), ExportPropsFrame1);
    ev->addWidget(ExportPanel);
    connect(ExportPanel, &QPushButton::clicked, this, [this] { Safe([&] { ExportPanelClick(); }); });
    TemplatesPanel = new QFrame(ExportPropsFrame1);
    auto* tv = new QVBoxLayout(TemplatesPanel);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(new QLabel(QStringLiteral("Template management"), TemplatesPanel));
    NewTemplatePanel = new QPushButton(QStringLiteral("New"), TemplatesPanel);
    EditTemplatePanel = new QPushButton(QStringLiteral("Edit"), TemplatesPanel);
    DeleteTemplatePanel = new QPushButton(QStringLiteral("Delete"), TemplatesPanel);
    for (QPushButton* b : {NewTemplatePanel, EditTemplatePanel, DeleteTemplatePanel}) tv->addWidget(b);
    connect(NewTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { NewTemplatePanelClick(); }); });
    connect(EditTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { EditTemplatePanelClick(); }); });
    connect(DeleteTemplatePanel, &QPushButton::clicked, this, [this] { Safe([&] { DeleteTemplatePanelClick(); }); });
    ev->addWidget(TemplatesPanel);
    ev->addStretch(1);
    eh->addWidget(ExportPropsFrame1);
    ExportHost = new QFrame(exp);
    ExportHost->setObjectName(QStringLiteral("ExportHost"));
    eh->addWidget(ExportHost, 1);

    auto* channels = new QVBoxLayout(Page(MainNotebook, "AnalyseChannels"));
    channels->setContentsMargins(0, 0, 0, 0);
}

void TMainForm::PlaceAnalysePageControl(QWidget* page)
{
    QWidget* analyse = MainNotebook->findChild<QWidget*>(QStringLiteral("Analyse"), Qt::FindDirectChildrenOnly);
    auto* to = qobject_cast<QBoxLayout*>(page ? page->layout() : nullptr);
    if (!to) return;
    if (AnalysePageControl->parentWidget() != page) {
        if (QWidget* from = AnalysePageControl->parentWidget(); from && from->layout())
            from->layout()->removeWidget(AnalysePageControl);
        AnalysePageControl->setParent(page);
        to->addWidget(AnalysePageControl, page == analyse ? 0 : 1);
    }
    // Under the browser its designed height; on the channel table's page
    // all of it.
    if (page == analyse)
        AnalysePageControl->setFixedHeight(263);
    else {
        AnalysePageControl->setMinimumHeight(0);
        AnalysePageControl->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    AnalysePageControl->show();
}

void TMainForm::BuildStatusLine()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("StatusBarPanel"));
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
    ErrMsgLabel = StatusPanel(bar, "ErrMsgLabel");
    QPalette p = ErrMsgLabel->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    ErrMsgLabel->setPalette(p);
    h->addWidget(SysTimePanel);
    h->addWidget(TimeInfoPanel);
    h->addWidget(StoringInfoPanel);
    h->addWidget(ErrMsgLabel, 1);
}

void TMainForm::ShowMainPage(const char* name)
{
    if (auto* w = MainNotebook->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        MainNotebook->setCurrentWidget(w);
}

void TMainForm::ShowMeasurePage(const char* name)
{
    if (auto* w = MeasureNotebook->findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly))
        MeasureNotebook->setCurrentWidget(w);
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
    if (watched == ScopeCursorPanel && event->type() == QEvent::Resize) Safe([&] { ArrangeCursorPanels(); });
    if (watched == SetupLabelsPanel && event->type() == QEvent::Resize) {
        const int x = ScaledPixels(433);
        CardSetupPanel->setGeometry(x, 1, std::max(10, SetupLabelsPanel->width() - x - 2), 32);
        ScalePaintBox->setGeometry(0, 0, CardSetupPanel->width(), 32);
    }
    if (watched == StoringInfoPanel && event->type() == QEvent::MouseButtonRelease)
        Safe([&] { StoringInfoPanelClick(); });
    return QMainWindow::eventFilter(watched, event);
}

// ---- host interfaces -------------------------------------------------------------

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

void TMainForm::RepaintStatus()
{
    SysTimePanel->repaint();
}

void TMainForm::SetRefreshText(const std::string& text)
{
    TimeInfoPanel->setText(QString::fromStdString(text));
}

TTrigger* TMainForm::GlobalTrigger()
{
    return kv::GlobalTrigger;
}

TScopeCalc* TMainForm::EditedMathItem()
{
    return MathSetupFrame1 ? MathSetupFrame1->MathItem : nullptr;
}

bool TMainForm::IsTickRunning()
{
    return ControllerThread && !ControllerThread->Stopped;
}

bool TMainForm::DriverSecondLevel()
{
    auto* sd = dynamic_cast<TScopeDaq*>(Daq);
    return sd && sd->SecondLevel;
}

void TMainForm::SetActiveDisplay(TDisplayFrame* frame)
{
    SetActiveDisplay(frame ? frame->ActiveGraph : nullptr);
}

void TMainForm::DriverSetPreTrigTime()
{
    if (auto* sd = dynamic_cast<TScopeDaq*>(Daq)) sd->SetPreTrigTime();
}

bool TMainForm::OverviewVisible()
{
    return OverviewView && OverviewView->isVisible();
}

TChannelCursorPanel* TMainForm::ChannelCursorPanel(int k)
{
    return k >= 1 && k <= 64 ? ChannelCursorPanels[size_t(k - 1)] : nullptr;
}

QWidget* TMainForm::CursorPanelFollower()
{
    return ScopeCursorTPanel;
}

void TMainForm::ShowDisplaysMenu(const QPoint& at)
{
    // "Full screen" and the frame set's screen item; also in full screen,
    // where it is the way back besides Escape.
    if (DisplaysPopupMenu) DisplaysPopupMenu->popup(at);
}

QWidget* TMainForm::MainPanel()
{
    return DisplayPanel;
}

void TMainForm::SetFrameOfKind(int kind, TDisplayFrame* frame)
{
    if (kind >= 0 && kind < int(FramesOfKind.size())) FramesOfKind[size_t(kind)] = frame;
}

void TMainForm::SetActiveInCurrentFrame(TVisualControl* graph)
{
    if (CurrentFrame) CurrentFrame->SetActive(graph);
}

std::string TMainForm::VersionText()
{
    return VersionLabel->text().toStdString();
}

bool TMainForm::TickRunning()
{
    return IsTickRunning();
}

TGData* TMainForm::DataSet()
{
    return Data;
}

void TMainForm::FullControl(bool start)
{
    SetScreen(start ? Settings.AutoStartScreen : -1);
}

int32_t TMainForm::RemotePort() const
{
    return CommandLinePort >= 0 ? CommandLinePort : Settings.RemoteControlPort;
}

int32_t TMainForm::RemoteListeningPort() const
{
    return TcpIpServer && TcpIpServer->Active() ? TcpIpServer->BoundPort() : 0;
}

} // namespace kv
