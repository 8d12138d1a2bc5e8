// The main window's creation, its settings file and its first activation.
#include <QComboBox>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QAction>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/ScopeDaq.h"
#include "DaqObjects/TcpIpDaq.h"
#include "DaqObjects/forms/ConnectFormUnit.h"
#include "DaqObjects/forms/TriggerSetupUnit.h"
#include "ExportObjects/CommObject.h"
#include "ExportObjects/ExportProgressUnit.h"
#include "ExportObjects/LoadEngine.h"
#include "GlobalHeader/DesignDirObject.h"
#include "GlobalHeader/GHDataUnit.h"
#include "GlobalHeader/GHResources.h"
#include "MathObjects/ConnObjects.h"
#include "MathObjects/SpecCalcUnit.h"
#include "MathObjects/forms/MathSetupUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/LoadUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Streams.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "app/globals/GlobalObjectsUnit.h"
#include "app/main/MainFormParts.h"
#include "app/commands/SetupScreenRules.h"
#include "app/remote/TcpIpUnit.h"
#include "app/settings/GeneralSetup.h"
#include "app/settings/ProgramPlaces.h"
#include "graphs/DisplayFrames.h"
#include "graphs/GraphWidget.h"
#include "graphs/widgets/ScopeSetupUnit.h"
#include "modules/bus/BusWidgetsUi.h"
#include "modules/bus/ComPortSetupForm.h"
#include "modules/bus/RS485Thread.h"
#include "modules/bus/RmxModules.h"
#include "modules/bus/VoskModules.h"
#include "modules/records/DaqModules.h"
#include "platform/Codec.h"
#include "platform/FolderFiles.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "recall/FileListView.h"
#include "recall/FileNameData.h"
#include "recall/RecallFrame.h"
#include "recall/RecentFiles.h"

namespace kv {
namespace {

// The settings accept as DefaultExport exactly the numbers of the export
// page's file types.
static_assert(kLastDefaultExport + 1 == int32_t(std::tuple_size_v<decltype(kExportFileTypes)>),
              "[General] DefaultExport and the export file types disagree (app/settings/MainSettings.h)");

} // namespace

// Wraps each text in an Exception that is never thrown, so one problem does not keep the next from
// being reported. An empty list does nothing.
void TMainForm::ReportStartProblems(const std::vector<std::string>& problems, const char* logName)
{
    for (const std::string& p : problems) {
        Exception e(p);
        FormatExceptionText(e, logName);
    }
}

// Builds the window in a fixed order, as later steps use what earlier ones made. When the early
// settings fail, nothing below is built, not even the exception handler. A failure inside the
// guarded block skips the steps after it.
void TMainForm::FormCreate()
{
    if (!ReadEarlySettings()) return;
    Guarded("MainForm.FormCreate", [&] {
        PrepareSession();
        // Comes before the frames and links: BuildSharedFrames dereferences the session's trigger,
        // which is set here.
        MakeProgramObjects();
        BuildSharedFrames();
        // Must precede SelectStartDriver, because ReadIniFile writes into LoadEngine, Modules,
        // RS485Timer and LiveData, and PlaceDrivers hands LiveData to the session.
        MakeLinks();
        MakeRecentFiles();
        MakeDisplayFrames();
        Commands->BuildChannelPanels();
        Commands->ArrangeCursorPanels();
        // The event objects must exist before SelectStartDriver: ReadIniFile fills in their Used
        // and Line, and InitDio gives their addresses to the driver.
        for (auto& e : ExtEvents) e = std::make_unique<TExtEvent>();
        SelectStartDriver();
        ShowStartPages();
        // A plain pointer, which TMainFormHosts::BusLock hands out unchanged. It is set only after
        // the start driver has been selected.
        ModuleLock = new std::mutex();
        // Both level callbacks reach into TrigSetupFrame1, so they are bound after
        // BuildSharedFrames has made it.
        Session.Trigger()->OnLevel1Change = [this](TTrigger* t) { ui_.TrigSetupFrame1->Level1Changed(t); };
        Session.Trigger()->OnLevel2Change = [this](TTrigger* t) { ui_.TrigSetupFrame1->Level2Changed(t); };
        Analyse->BuildBrowser(ui_.FileListPanel, ui_.DirContainerPanel);
        BuildOverview();
        StartRemoteServer();
        // DataDir is usable here because ReadIniFile, run by SelectStartDriver, has already passed
        // the configured data folder to the session.
        Session.LogFileName = Session.DataDir + "temp.txt";
        Session.Logging = false;
        InitMeasureCommands();
        BindExports();
        ConnectRecordRoad();
    });
}

// Reads the few settings that must be known before the program-wide objects are made. Problems
// with single keys do not stop the start: they are kept in earlyProblems_ until MakeProgramObjects
// can report them. Only an exception makes the result false.
bool TMainForm::ReadEarlySettings()
{
    // This part runs before the application's handler exists: a failure
    // goes to stderr and FormCreate goes no further.
    try {
        // Only the name is set here; FormActivate loads the design from it.
        GlobalHeaderDesignFile = Session.ProgramFolder + "/Data.gh";
        ShowMainPage("Empty");
        MsgStrings();
        // Taken before IniFileName is read below, so whatever the command line changes in the
        // session is already in force for the settings reader.
        Session.TakeCommandLine();
        TIniFile ini(Session.IniFileName);
        TMainSettingsReader r(ini, Session.ProgramFolder);
        r.ReadEarly(Settings);
        earlyProblems_ = r.Problems;
        // A file that is there but no settings file: one report, the
        // defaults hold.
        if (const std::string why = Session.SettingsFileProblem(); !why.empty())
            earlyProblems_.insert(earlyProblems_.begin(), why);
        // Needs UseMarlowinSetup from ReadEarly. The link's own Problems are collected and
        // reported in MakeProgramObjects.
        Sibling->StartSiblingLink(Settings.UseMarlowinSetup);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Kestrovan: %s\n", e.what());
        return false;
    }
    return true;
}

// Installs the exception handler first, so that failures in the folder and mode setup below
// already reach AppExceptionHandler. The session then starts with empty modes and pages.
void TMainForm::PrepareSession()
{
    SetApplicationExceptionHandler([this](const Exception& e) { AppExceptionHandler(e); });
    for (const std::string& n : Session.StartNotes) std::fprintf(stderr, "Kestrovan: %s\n", n.c_str());
    std::fprintf(stderr, "Kestrovan: program folder %s, settings %s\n", Session.ProgramFolder.c_str(),
                 Session.IniFileName.c_str());
    Session.MakeProgramFolders();
    Session.SetMainMode(TMainMode::Empty);
    Session.SetMeasurePage(TMeasurePage::None);
    Session.SetAnalysePage(TAnalysePage::None);
    // No real screen has this index, so no screen counts as selected yet.
    Session.ScreenIndex = -1;
    TIniFile ini(Session.IniFileName);
    // Read directly with false as the default for a missing key. ReadIniFile later starts from a
    // copy of Settings, so the value is carried along unless its reader sets the key itself.
    Settings.EnableAlgoDue = ini.ReadBool("General", "EnableAlgoDue", false);
}

// Creates the global objects and hands them to the session. InitiateGlobals has to come first,
// since the data sets, trigger, math list and buffer manager used below are globals.
void TMainForm::MakeProgramObjects()
{
    InitiateGlobals();
    Session.SetDataSets(LiveScopeData, AnalyseScopeData);
    Session.SetTrigger(kv::GlobalTrigger);
    Session.SetMathList(kv::MathList);
    kv::GlobalCalcArray->Active = true;
    // Bound to the data set that is current at this moment; selecting another set later does not
    // move this callback.
    Session.Data->OnNewData = [this] { Math->NewDataHandler(); };
    // The three sizes come from the early settings. ReadIniFile puts the same values back after
    // its own reading, so Settings keeps agreeing with the pool configured here.
    GlobalBufferManager->SetBlockSize(Settings.DBSize);
    GlobalBufferManager->SetInfoLength(Settings.IBSize);
    GlobalBufferManager->SetReducedLength(Settings.RBSize);
    // The early problems can be reported now because PrepareSession has installed the
    // application's handler.
    ReportStartProblems(earlyProblems_, "MainForm.FormCreate");
    for (const std::string& p : Sibling->Problems) AppExceptionHandler(Exception(p));
    // The query captures nothing and looks MainForm up on each call, so it answers false while
    // there is no main window.
    BindMeasureModeQuery([] { return MainForm && MainForm->Session.MainMode == TMainMode::Measure; });
    // The header's folder tree names the data folder and says when the
    // folders changed: the analyse page's tree is filled anew.
    GlobalHeaderData->SettingsFileName = Session.IniFileName;
    GlobalHeaderData->OnDataDirChanged = [this](const std::string& folder) {
        // The folder is changed before the refresh flag is raised, so a tree filled because of the
        // flag reads the new folder.
        Session.SetDataFolder(folder);
        Session.Road.DirRefresh = true;
    };
    GlobalHeaderData->OnFoldersChanged = [this] { Session.Road.DirRefresh = true; };
}

void TMainForm::BuildSharedFrames()
{
    // The controls that need the program-wide objects.
    ui_.TrigSetupFrame1 = new TTrigSetupFrame(*Session.Trigger(), ui_.TriggerPage);
    // Asked for at each use instead of stored, because ReplaceDriver can exchange the driver
    // during the frame's life.
    ui_.TrigSetupFrame1->DriverSource = [this] { return Session.Driver(); };
    ui_.TriggerPage->layout()->addWidget(ui_.TrigSetupFrame1);
    ui_.TrigSetupFrame1->SourceComboBox->setCurrentIndex(1);
    TRecallEnvironment env;
    // The set that is current now; DataSetShown passes later changes to the frame through
    // SetDataSet.
    env.Data = Session.Data;
    env.ProgramFolder = Session.ProgramFolder;
    env.MainWindowGeometry = [this] { return geometry(); };
    // MakeLinks creates LoadEngine2 only after this frame, so until then the answer is an empty
    // name.
    env.AnalysedFileName = [this] { return LoadEngine2 ? LoadEngine2->FileName : std::string(); };
    env.ShowWarning = [this](const std::string& t) { QMessageBox::warning(this, "Warning", QString::fromStdString(t)); };
    env.ShowError = [this](const std::string& t) { QMessageBox::critical(this, "Error", QString::fromStdString(t)); };
    env.AskYesNo = [this](const std::string& t) {
        // Only the Yes button gives true; No and closing the box both count as a refusal.
        return QMessageBox::warning(this, "Warning", QString::fromStdString(t), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    ui_.RecallFrame1 = new TRecallFrame(env, ui_.ExportHost);
    auto* eh = BareLayout<QVBoxLayout>(ui_.ExportHost);
    eh->addWidget(ui_.RecallFrame1);
}

// Makes the controller thread, the live-data link, the bus modules and the two load engines. They
// start with defaults here; ReadIniFile gives them their configured values afterwards.
void TMainForm::MakeLinks()
{
    // The same host object is passed twice because it fills two roles: it controls the acquisition
    // and it displays the status.
    ControllerThread = std::make_unique<TControllerThread>(Hosts.get(), Hosts.get());
    LiveData = new TLiveData(Hosts.get());
    LiveDataRefusals = std::make_unique<remote::TErrorGate>();
    LiveDataRefusals->Log = [this](const std::string& t) { LogError(t); };
    LiveData->OnPeerRefused = [this](const std::string& address) {
        // The text is built here and captured by value, since address is only a reference and may
        // be gone when the queued call runs. Queuing also means that LiveDataRefusals is used in
        // the window's own thread, whichever thread reports the refusal.
        const std::string text = "Live-data server: connection from " + address +
                                 " refused (not in [General] RemoteAllowedHosts)";
        // Dropped with the window when it has gone meanwhile.
        QMetaObject::invokeMethod(
            this, [this, text] { LiveDataRefusals->Report(text, text, false); }, Qt::QueuedConnection);
    };
    Modules = std::make_unique<TVoskModules>(this);
    Modules->DriverSource = [this] { return Session.Driver(); };
    Modules->Ui = WidgetBusUi(this);
    TModuleBusSettings bus;
    // Starts from default bus settings; the poll priority follows in ReadIniFile.
    RS485Timer = TThread::Create<TRS485Timer>(Modules.get(), bus);
    LoadEngine = std::make_unique<TLoadEngine>();
    LoadEngine2 = std::make_unique<TLoadEngine2>();
    LoadEngine2->OnProgress = [this](TLoadEngine2*, int32_t p) { LoadProgress(p); };
    FullScreen = false;
}

// The count and file name are set before the list is loaded, and the menu items are linked before
// the menu is updated, because each call works with what was set before it.
void TMainForm::MakeRecentFiles()
{
    RecentFiles = std::make_unique<TRecentFiles>();
    RecentFiles->MaxCount = 4;
    RecentFiles->IniFileName = Session.IniFileName;
    RecentFiles->LoadRecentList();
    // The bound 4 matches MaxCount above and is used unchecked as an index into both arrays, so
    // all of them must change together.
    for (int i = 0; i < 4; ++i) RecentFiles->MenuItems[size_t(i)] = ui_.RecentMenus[size_t(i)];
    RecentFiles->UpdateRecentMenu();
}

// Makes the one frame set of the start. Button, menus and kind are filled in before AddFrame, so
// the first frame is added to a complete set.
void TMainForm::MakeDisplayFrames()
{
    CurrentFrame = nullptr;
    auto set = std::make_unique<TDisplayFrames>(Hosts.get());
    set->ToolButton = ui_.DisplayScopeButton;
    set->PopupMenu = ui_.ScopePopup;
    set->Kind = 0;
    set->KindName = "Scope";
    set->Menu = ui_.DisplaysPopupMenu;
    set->AddFrame();
    // FrameSet and DataSetShown use the front entry of this list, so this set has to stay first.
    // After the move, the local pointer is empty.
    DisplayFramesList.push_back(std::move(set));
}

// The order is fixed: ReadIniFile supplies DaqType, PlaceDrivers gives the session the buffers and
// links a driver needs, and ChangeDaq then replaces the driver.
void TMainForm::SelectStartDriver()
{
    ReadIniFile();
    PlaceDrivers();
    ChangeDaq();
    // With no driver, or one whose hardware was not found, the user is sent to the hardware setup.
    // The driver is asked for again below because that choice may have replaced it.
    if (!Session.Driver() || !Session.Driver()->Found) HardwareSetup2Click();
    if (TCommonDaq* daq = Session.Driver()) {
        std::string name;
        daq->GetCardName(name);
        ui_.StoringInfoPanel->setText(QString::fromStdString(name + "  "));
        std::fprintf(stderr, "Kestrovan: driver %s\n", name.c_str());
    } else {
        std::fprintf(stderr, "Kestrovan: no driver for DaqType %d\n", DaqType);
    }
}

// Needs the frames from BuildSharedFrames and the settings read by SelectStartDriver.
void TMainForm::ShowStartPages()
{
    ui_.SetupFrame1->hide();
    ui_.RecallFrame1->SetDisplay();
    // The page opens on an export that can run here (FlexPro cannot);
    // the file type once the templates are known.
    ui_.RecallFrame1->SelectDefaultExport(Settings.DefaultExport);
    const TExportKind exportMode = ui_.RecallFrame1->FirstExportMode();
    // setChecked does not emit clicked, so the click handler is called directly on the next line.
    // Both take the same mode, which keeps the button and the page in step.
    ui_.ExportKindButtons[size_t(exportMode)]->setChecked(true);
    FlexProToolButtonClick(exportMode);
    SetupMenu();
    Session.SetupEditable = true;
    ui_.PrintPropsFrame1->show();
    ui_.ExportPropsFrame1->show();
}

// Until this has run Overview is null, which is why ClearDisplayChannelLists and DataSetShown test
// it: the start driver is selected earlier.
void TMainForm::BuildOverview()
{
    Overview = std::make_unique<TOverviewGraph>(Hosts.get());
    ui_.OverviewView = new TGraphWidget(Overview.get(), ui_.BackPanel);
    ui_.OverviewView->setFixedHeight(35);
    // The cast is unchecked, so BackPanel must keep a QVBoxLayout. Index 0 puts the overview above
    // the panel's other contents.
    static_cast<QVBoxLayout*>(ui_.BackPanel->layout())->insertWidget(0, ui_.OverviewView);
    ui_.OverviewView->hide();
    Overview->OnMove = [this](TOverviewGraph*) { Analyse->OverviewMoved(); };
}

// Gives the exporters plain pointers to the engines, which the window goes on owning, so it runs
// after MakeLinks. Data is the current set; DataSetShown rebinds it when another is selected.
void TMainForm::BindExports()
{
    TExportEnvironment xe;
    xe.Data = Session.Data;
    xe.LoadEngine2 = LoadEngine2.get();
    xe.LoadEngine = LoadEngine.get();
    xe.VersionText = VersionText();
    xe.ProgramFolder = Session.ProgramFolder;
    // An exporter's error box is a failure the user must know of: logged too.
    xe.ShowError = [this](const std::string& t) {
        LogError(t);
        ShowExportErrorBox(this, t);
    };
    xe.ShowMessage = [this](const std::string& t) { ShowExportMessageBox(this, t); };
    xe.CreateProgressForm = ExportProgressFactory(this);
    BindExportEnvironment(xe);
}

void TMainForm::StartRemoteServer()
{
    // The measure snapshots exist before any remote client can ask for them.
    Session.TriggerSnapshot = std::make_unique<TMemoryStream64>();
    Session.FrameSnapshot = std::make_unique<TMemoryStream64>();
    Session.HeaderSnapshot = std::make_unique<TMemoryStream64>();
    // Trapped on its own: a port that cannot be taken is reported once and
    // the program runs on without remote control.
    const int32_t port = RemotePort();
    RemoteControl = std::make_unique<remote::TRemoteControl>(*Hosts, *kv::GlobalFileNameData, VersionText());
    // This inner guard keeps a listener failure away from FormCreate's own guard, so the export
    // and record steps after it still run.
    Guarded("MainForm.FormCreate", [&] {
        try {
            TcpIpServer = std::make_unique<remote::TTcpIpServer>();
            TcpIpServer->SetPort(port);
            TcpIpServer->OnGetProtocol = [this](remote::TTcpIpServer*, std::unique_ptr<remote::TProtocol>& p) {
                GrtProtocol(p);
            };
            TcpIpServer->ShowError = [this](const std::string& t) {
                QMessageBox::critical(this, "Error", QString::fromStdString(t));
            };
            TcpIpServer->LogError = [this](const std::string& t) { LogError(t); };
            TcpIpServer->LogConnect = [](const std::string& t) { std::fprintf(stderr, "Kestrovan: %s\n", t.c_str()); };
            // The setting is in seconds and the server wants milliseconds: 30 becomes 30000.
            TcpIpServer->IdleTimeoutMs = Settings.RemoteIdleTimeout * 1000;
            TcpIpServer->AllowedHosts = Settings.RemoteAllowedHosts;
            // Last of the setup, since a client may connect as soon as the server is active and
            // must find the handlers, timeout and host list in place.
            TcpIpServer->SetActive(true);
            std::fprintf(stderr, "Kestrovan: remote control listens on port %d for %s\n", TcpIpServer->BoundPort(),
                         TAllowedHosts(Settings.RemoteAllowedHosts).Text().c_str());
        } catch (const std::exception& e) {
            std::string why = e.what();
            // The listener's own text names the port already: only its reason.
            const std::string own = "Cannot listen on port " + std::to_string(port) + ": ";
            // For port 80, "Cannot listen on port 80: Permission denied" is cut to "Permission
            // denied", and the next statement builds "cannot listen on port 80: Permission
            // denied". A text with another beginning is kept whole.
            if (why.starts_with(own)) why.erase(0, own.size());
            Exception x(Format("cannot listen on port %d: %s", {port, why}));
            // The hint is for ordinary users on ports 1 to 1023: port 80 gets it, while 1024, port
            // 0 and a process running as root do not.
            if (port > 0 && port < 1024 && ::geteuid() != 0)
                x.Message += " (ports below 1024 need: sudo setcap cap_net_bind_service=+ep <program>, or /P <port>)";
            throw x;
        }
    });
}

// Reads the settings file and spreads the values over the window, session, links and trigger.
// Everything it writes to must exist, except RecallFrame1, which is tested.
void TMainForm::ReadIniFile()
{
    Guarded("MainForm.ReadIniFile", [&] {
        TIniFile ini(Session.IniFileName);
        TMainSettingsReader r(ini, Session.ProgramFolder);
        // The early keys stay as the creation read them.
        TMainSettings s = Settings;
        r.ReadIniFile(s);
        // The buffer manager was sized and the sibling link started with these early values;
        // taking newly read ones would make Settings disagree with the running objects.
        s.DBSize = Settings.DBSize;
        s.IBSize = Settings.IBSize;
        s.RBSize = Settings.RBSize;
        s.UseMarlowinSetup = Settings.UseMarlowinSetup;
        Settings = s;
        ReportStartProblems(r.Problems, "MainForm.ReadIniFile");

        Commands->SetSamplingType(Settings.SamplingTypeIndex);
        if (ui_.RecallFrame1) ui_.RecallFrame1->SelectDefaultExport(Settings.DefaultExport);
        // Must come before the two file names below, which are built from the session's DataDir.
        Session.TakeDataFolder(Settings.DataDir);
        Session.Data->FileName = Session.DataDir + "Test.KVd";
        GlobalFileNameData->FixedName = Session.Data->FileName;
        // The storing page's folder from the start: the naming settings take
        // their folder from it before the page was ever shown.
        SetupScreen->ShowStoringFolder(FileFolder(Session.Data->FileName));

        // Only stores the type; the driver is replaced when ChangeDaq is called.
        DaqType = Settings.DaqType;
        const bool right = Settings.SettingsMenu;
        if (auto* h = dynamic_cast<QBoxLayout*>(ui_.MenuOptionsPanel->parentWidget()->layout())) {
            // Removed first so that the insert index counts without the panel: with one neighbour
            // left at 0, index 1 puts the panel to its right and index 0 to its left. If the
            // parent has no box layout, the panel stays where it is.
            h->removeWidget(ui_.MenuOptionsPanel);
            h->insertWidget(right ? 1 : 0, ui_.MenuOptionsPanel);
        }
        if (auto* h = dynamic_cast<QBoxLayout*>(ui_.ExportPropsFrame1->parentWidget()->layout())) {
            h->removeWidget(ui_.ExportPropsFrame1);
            h->insertWidget(right ? 1 : 0, ui_.ExportPropsFrame1);
        }
        LoadEngine->MemReloadSize = Settings.MemReloadSize;
        UseVYRP10VOut = Settings.UseVYRP10VOut;
        UseAD10VforVYRP = Settings.UseAD10VforVYRP;
        UseRmxNames = int16_t(Settings.UseRmxNames);
        {
            // A device path chosen in the COM port dialog wins over COM n.
            TComPortSetup port = TComPortSetup::Read(TIniFile(Session.IniFileName));
            // The number comes from the main settings, the rest of the port setup from the file as
            // just read; PortName settles which of them applies.
            port.ComPort = Settings.ComPort;
            Modules->PortName = port.PortName();
        }
        RS485Timer->SetPollPriority(Settings.ComPriority);
        for (int n = 0; n < 8; ++n) {
            // The objects are changed in place and not replaced, because the driver may hold their
            // addresses. InitDio uses events 0 to 5 as inputs and 6 and 7 as outputs.
            ExtEvents[size_t(n)]->Used = Settings.ExtEvents[size_t(n)].Used;
            ExtEvents[size_t(n)]->Line = Settings.ExtEvents[size_t(n)].Line;
        }
        LiveData->SetServerPort(Settings.ServerPort);
        LiveData->SetMaxConnections(Settings.MaxConnections);
        // Only remembered here; FormActivate starts the server, and it also acts on AutoConnect.
        LiveData->StartServerFlag = Settings.StartServer;
        LiveData->SetClientPort(Settings.ClientPort);
        LiveData->SetClientHost(Settings.ClientHost);
        LiveData->AllowFullControl = Settings.AllowFullControl;
        // It drives the display too ("AQ"): the same hosts as remote control.
        LiveData->AllowedHosts = Settings.RemoteAllowedHosts;
        LiveData->AutoConnect = Settings.AutoConnect;
        LiveData->FullControl = Settings.FullControl;
        Session.Trigger()->HWTrig = Settings.HWTrig;
        kv::GlobalCalcArray->HistorySize = Settings.AveDepth;
        kv::GlobalCalcArray->Blocks = Settings.StopAfter;
        Commands->ShowAveragingBlocks(Settings.StopAfter);
        Session.Trigger()->HoldOff = Settings.HoldOff;
        ApplyProcessPriority(Settings.Priority);
    });
}

// Does the start work that waits for the first activation, and does it once.
void TMainForm::FormActivate()
{
    if (FirstActivation) return;
    // Set before the work, so an activation caused by a dialog opened below returns at once. A
    // failed first run is not repeated either.
    FirstActivation = true;
    Guarded("MainForm.FormActivate", [&] {
        ui_.RecallFrame1->SetExportFolder(Session.DataDir);
        if (!Session.SiblingMode) Modules->OpenComPort();
        EmptyPanelResize();
        for (auto& s : DisplayFramesList) s->SetScreen();
        // One start-up setup at most: "/S" wins over AutoLoad, and neither
        // loads while the storing type is not 0.
        const bool autoLoad = Settings.AutoLoadEnabled && FileExists(Settings.AutoLoadFileName);
        // A "/S" name takes this branch even when the storing type is not 0; then no setup loads
        // at all, as AutoLoad is tried only without such a name.
        if (!Session.StartSetupName.empty()) {
            if (Settings.StoringType == 0) {
                // Both names are set before LoadSetup, which is not given a file name as an
                // argument.
                Session.SetupFileName = Session.StartSetupName;
                Session.Data->SetupName = Session.StartSetupName;
                LoadSetup(false);
            }
        } else if (autoLoad && Settings.StoringType == 0) {
            Session.SetupFileName = Settings.AutoLoadFileName;
            Session.Data->SetupName = Settings.AutoLoadFileName;
            LoadSetup(false);
        }
        if (LiveData->StartServerFlag) {
            // Trapped on its own so that a server that cannot start costs one message and the rest
            // of the activation still runs.
            try {
                LiveData->StartServer();
            } catch (const std::exception& e) {
                QMessageBox::critical(this, "Error",
                                      QString::fromStdString(Format("%s: \n\r%s", {MsgStrings().GetMsg("CantStartServer"),
                                                                                  std::string(e.what())})));
            }
        }
        Session.SetupSnapshot = std::make_unique<TMemoryStream64>();
        Session.SetupSnapshot->SetPosition(0);
        // A saved automatic connection that fails leaves the user at the
        // hardware setup, where another source or server can be chosen.
        TCommonDaq* daq = Session.Driver();
        if (daq && daq->NetworkClient() && LiveData->AutoConnect)
            if (TLiveClient* client = daq->LiveClient(); client && !ShowConnectForm(*client, this))
                HardwareSetup2Click();
        // The timer loads the AutoLoad setup once more when the window is on
        // screen (not over a "/S" setup), then starts the acquisition.
        if (autoLoad && Settings.StoringType == 0) ui_.StartTimer->start();
        SaveMeasureSnapshot();
        // Dereferences HeaderSnapshot, which StartRemoteServer created during FormCreate.
        LoadGlobalHeaderDesign(*GlobalHeaderData, GlobalHeaderDesignFile, Session.DataDir, *Session.HeaderSnapshot);
    });
}

void TMainForm::StartTimerTimer()
{
    // Stopped first, so the timer cannot fire again while a setup loads or a message box is open.
    ui_.StartTimer->stop();
    Guarded("MainForm.StartTimerTimer", [&] {
        if (Session.StartSetupName.empty()) {
            Session.SetupFileName = Settings.AutoLoadFileName;
            Session.Data->SetupName = Settings.AutoLoadFileName;
            LoadSetup(false);
        }
        // Stands outside the test above, so AutoStart also applies after a "/S" setup, which is
        // not loaded again here.
        if (Settings.AutoStart) {
            ScreenChanged(0);
            ShowPageButtons();
        }
    });
}

} // namespace kv
