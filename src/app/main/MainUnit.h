#pragma once
// TMainForm: the main window and the conductor of the program. It owns the
// current driver, the module bus master, the acquisition tick, the load
// engines and the display frames, the session (the state without widgets)
// and the parts that hold the window's areas, and serves every unit that
// needs the program around it through one host object (TMainFormHosts).
// Its members are private: the program block, the tests and the benchmarks
// start the operations in the public section; tests reach the rest through
// their own accessor (tests/support/WindowAccess.h).
//
// Its operations are spread over one source file per area:
//   MainFormControls.h     the controls the window builds itself and its dialog runs
//   MainUnit.cpp           the form's frame: menus, tool bars, status line, events
//   MainFormPages.cpp      the notebook pages, with the parts' controls in their places
//   MainFormHosts.cpp      the host interfaces of the units and parts the form conducts
//   MainFormHostsRemote.cpp what remote control asks of the window
//   MainFormCreate.cpp     creation, Setup.ini, first activation, StartTimer
//   MainFormDaq.cpp        driver selection, the current data set
//   MainFormModes.cpp      modes, pages, menus and the caption
//   MainFormSystem.cpp     display channels, keys, System menu, closing, errors
//   MainFormScreens.cpp    screen selection, export page, general settings
//   MainFormRecord.cpp     acquisition states, the record road's buttons
//   MainFormStoring.cpp    card frames, snapshots, remote mode, load progress
//   MainFormSetupFiles.cpp screen buttons, full screen, setup files
// and the parts, each a class of its own that builds and owns its controls
// and reaches the window only through the host interface its header names:
//   MainFormSetupScreen    the channel setup screen (MainFormSetupScreenStoring.cpp
//                          the storing settings above its rows)
//   MainFormCommands       the channel, scaling and sampling commands
//                          (their controls; MainFormCommandsChannels.cpp and
//                          MainFormCommandsSampling.cpp the handlers)
//   MainFormMath           the math list, trend and value log
//   MainFormAnalyse        the analyse page
//   MainFormSibling        the sibling product link and its branches
//   MainFormPrintHardware.cpp the print button and preview, the hardware setup
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QMainWindow>

#include "DaqObjects/DaqType.h"
#include "app/remote/ScopeServerProto.h"
#include "app/main/AnalyseRules.h"
#include "app/main/MainFormAnalyse.h"
#include "app/main/MainFormCommands.h"
#include "app/main/MainFormControls.h"
#include "app/main/MainFormHosts.h"
#include "app/main/MainFormMath.h"
#include "app/main/MainFormSetupScreen.h"
#include "app/main/MainFormModuleForms.h"
#include "app/main/MainFormSibling.h"
#include "app/session/MainSession.h"
#include "app/settings/MainSettings.h"
#include "graphs/MainDisplayUnit.h"
#include "graphs/OverviewControl.h"
#include "platform/Exception.h"

class QAction;
class QToolButton;

namespace kv {

class TAboutForm;
class TCardAcqFrame;
class TCardSetupFrame;
class TCommonDaq;
enum TCardState : uint8_t;
class TDirObject;
class TDisplayFrames;
class TDisplaySetupForm;
class TEvent;
class TExportProgressForm;
class TExtEvent;
class TFileExistsForm;
class TLoadEngine;
class TLoadEngine2;
class TMultiFileFrm;
class TPaintBox;
class TRecentFiles;
class TRS485Timer;
class TScopeData;
class TVoskModule;
class TVoskModules;
struct TGHDesignerHost;
struct TSetupStream;
namespace remote {
class TErrorGate;
class TTcpIpServer;
class TProtocol;
}

// How the program was started: the program folder and the command line.
struct TStartInfo {
    std::string ProgramFolder;           // no trailing "/"
    std::vector<std::string> Args;       // after the program name
    std::string FolderNote;              // said once at start when not empty
};

class TMainForm : public QMainWindow {
public:
    // The window as the program block, the tests and the benchmarks drive
    // it: the operations its users start and what they read of it. The rest
    // of its operations are its own (below); its parts and the units it
    // conducts reach them through its host object.
    explicit TMainForm(const TStartInfo& start, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- creation, settings, first activation ----------------------------
    void FormCreate();
    // Reports and returns.
    void ReadIniFile();
    void FormActivate();
    void StartTimerTimer();

    // ---- driver selection -------------------------------------------------
    // Reports and returns.
    void ChangeDaq();
    void SelectDataSet(bool Live);

    // ---- modes and menus -------------------------------------------------
    // Sender is the control that asked (MeasureToolButton matters).
    // Reports and returns.
    void ChangeMainMenu(QObject* Sender, TMainMode Mode);
    // Reports and returns.
    void ChangeMeasureMenu(TMeasurePage Page);
    // Reports and returns.
    void ChangeAnalyseMenu(TAnalysePage Page);
    // Reports and returns.
    void SetCaption();

    // ---- display channels, keys, System menu, closing, errors -------------
    // Reports and returns.
    void SetActiveDisplay(TVisualControl* Graph);
    void PrintToolButtonClick();
    void StartStoring(bool Flag);
    // While the data set stores: the storing-information hook gets the data
    // set's most recent event, and the eighth external event's output line
    // follows it (on for "storing began", off for "storing ended").
    // Reports and returns.
    void ChangeStoringInfo();
    // Reports and returns.
    void LockModule(TVoskModule* Module, bool Lock);
    // False when closing is refused.
    bool FormClose();

    // ---- screen selection, export page, general settings -----------------
    // Reports and returns.
    void SetScreen(int32_t Index);
    void FlexProToolButtonClick(TExportKind Kind);
    void DisplaySetup2Click();

    // ---- acquisition states, card frames, snapshots (record road) ---------
    // Reports and returns.
    void SetremonteMode(bool On);
    void RecordToolButtonClick(QObject* Sender);
    // A recording runs (storing, or its end not handled yet): what would
    // leave or disturb it is refused.
    bool RecordingBusy() const { return Session.Road.Busy(); }
    // Ends a running recording with its file closed and kept (the program
    // is told to end).
    void EndRecordingForExit();
    bool RecordingEnded();

    // ---- screen buttons, full screen, setup files ------------------------
    void Fullscreen1Click();
    void WriteSetupFile();
    void LoadRecentFile(int32_t Tag);
    void NewsetupClick();
    void LoadsetupMenuItemClick();
    void SavesetupClick();
    // Reports and returns.
    void SavesetupasClick();
    // The streams of a setup file with their writers, checks and readers.
    std::vector<TSetupStream> SetupStreams();

    // ---- what the host interfaces answer from the window (Hosts) ------------
    bool IsTickRunning();
    // Channel cursor panel k (1..64) or none.
    TChannelCursorPanel* ChannelCursorPanel(int K);

    // ---- what other units read ---------------------------------------------
    const std::string& ProgramFolder() const { return Session.ProgramFolder; }
    const std::string& SettingsPath() const { return Session.IniFileName; }
    const std::string& DataFolder() const { return Session.DataDir; }
    // The port the remote-control server listens on (0 when it does not).
    int32_t RemoteListeningPort() const;
    std::string MainPageName() const;

protected:
    // What the acquisition tick's display step draws (a benchmark counts
    // the draws).
    virtual bool DrawCurrentFrame();
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab: the controls the page shows, in reading order.
    bool focusNextPrevChild(bool next) override;

private:
    // The window's own answering object and its host adapters reach its
    // state; so do the module forms' openers and the tests' accessor.
    friend class TMainFormHosts;
    friend class TMainPreviewHost;
    friend class TMainBoardSetupHost;
    friend struct TMainFormTestAccess;
    friend TModuleFormHost ModuleFormHost(TMainForm& Form);
    friend void OpenScanChannelsForm(TMainForm& Form);
    friend void OpenTerminalForm(TMainForm& Form);
    friend void OpenFillRackForm(TMainForm& Form, TFillRackMode Mode, int32_t ChannelIndex);

    // ---- driver selection -------------------------------------------------
    void InitDio();
    void InitChannelFormats();
    // The display frames, the overview and the exports take the session's
    // current data set.
    void DataSetShown();

    // ---- modes and menus -------------------------------------------------
    // The tool bar, buttons and panels of the measure mode.
    void ShowMeasureModeControls();
    void SetupMenu();
    // Exactly the buttons of the current mode and page are down; a click
    // that changed nothing (a refused switch) is undone this way too.
    void ShowPageButtons();

    // ---- display channels, keys, System menu, closing, errors -------------
    void SetDisplayChannels();
    bool FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void VoskComConfig2Click();
    void VoskTerminal1Click();
    void VoskTestScan3Click();
    void HardwareSetup2Click();
    void Exit2Click();
    void StoringInfoPanelClick();
    // Marks the start (kind 1) or the end (kind 2) of storing in the data
    // set's event list, then ChangeStoringInfo.
    void MarkStoring(uint8_t Kind);
    void LockActiveModules(bool Lock);
    void AppExceptionHandler(const Exception& E);
    // A failure the user must act on (a recording that cannot start or was
    // cut short, a failed export): one error box; the ErrorLog.txt line is
    // written too unless the reporter wrote it already.
    void TellFailure(const std::string& Text, bool Logged);
    // The ErrorLog.txt line (and stderr) of a failure shown otherwise.
    void LogError(const std::string& Text);

    // ---- screen selection, export page, general settings -----------------
    // Reports and returns.
    void ShowExportScreen();
    void ExportPanelClick();
    void NewTemplatePanelClick();
    void EditTemplatePanelClick();
    void DeleteTemplatePanelClick();
    void FormDestroy();

    // ---- acquisition states, card frames, snapshots (record road) ---------
    void SetAcqState(TAcqState NewState);
    void SaveMeasureSnapshot();
    void RestoreMeasureSnapshot();
    // With Refusal given, the refusal's text goes there instead of a box.
    bool CheckCardSettings(std::string* Refusal = nullptr);
    bool NoChannelUsed();
    void CardRateChanged(TCardSetupFrame* Sender);
    void RefreshCardFrames();
    float GetMaxPostTime();
    void AcqScalePaintBoxPaint(TPaintBox* Sender, TCanvas& Canvas);
    void BoardClick(TCardSetupFrame* Sender);
    void AssignTriggerChannel();
    void MainNotebookPageChanged();
    // Reports and returns.
    void GrtProtocol(std::unique_ptr<remote::TProtocol>& Protocol);
    void LoadProgress(int32_t Progress);
    // What the global header's designer takes from the window.
    TGHDesignerHost HeaderDesignerHost();
    // The record road's controls bound (once, at creation).
    void ConnectRecordRoad();
    void GetDataTimerTimer();
    void AbortButtonClick();
    void AnalyseToolButtonClick(QObject* Sender);
    void MeasureToolButtonClick(QObject* Sender);
    void FileDetailsButtonClick();
    void GHDesignItemClick();
    void TrigSetupFrame1SourceComboBoxChange();
    void TrigSetupFrame1TrigBoardComboBoxChange();
    void TrigSetupFrame1NormPanelClick();
    void StartRecordingState();
    void LockRecordActions(bool Lock);
    // The status line's storing panel during a recording: the driver's state
    // in the words of the acquisition frames.
    void ShowStoringState();
    // The end of storing: the header after recording (when asked), CHSETUP
    // written again, the file closed and the driver cleared, whatever fails.
    void FinishStoring(bool WithHeaderDialog);
    void RecordingDone();

    // ---- screen buttons, full screen, setup files ------------------------
    void SetScreenClick(int32_t Tag);
    // Reports and returns.
    void ScreenChanged(int N);
    void ChannelsToolButtonClick();
    void ToggleFullScreen(bool On);
    void SetFullScreenMode(bool On);
    void EmptyPanelResize();
    // True when the setup was loaded; a failure is reported.
    // Reports and returns.
    bool LoadSetup(bool Interactive);
    // StopFirst: the module check and the driver stop once the file has
    // been found good, before anything is applied.
    void ReadSetupFile(bool StopFirst = false);
    std::string SetupFileDialog(bool Save, const std::string& Folder, const std::string& Name);
    bool SetupOverwriteQuestion(const std::string& FileName);

    // The current driver's state (done without a driver).
    TCardState GetDriverState();

    // ---- what the host interfaces answer from the window (Hosts) ------------
    void SetStatusColor(uint32_t Color);
    bool OverviewVisible();
    void ZoomChanged(TScopeGraph* Graph);
    std::string VersionText();

    // ---- the remote port, the record road's outcome, pages and buttons -----
    int32_t RemotePort() const;
    // Why a recording was cut short, once per recording (Session.Road).
    void RecordCutShort(const std::string& Why);
    // Shows a named page of MainNotebook / MeasureNotebook.
    void ShowMainPage(const char* Name);
    void ShowMeasurePage(const char* Name);
    // A pressed look for a checkable tool button.
    static void SetDown(QToolButton* Button, bool Down);
    static void ShowButton(QToolButton* Button, bool Visible);
    static void EnableButton(QToolButton* Button, bool Enabled);

    // ---- state ---------------------------------------------------------------
    // Answers the host interfaces of the units and parts the window
    // conducts; the destructor frees it after everything that calls into it.
    std::unique_ptr<TMainFormHosts> Hosts;
    // The controls the window builds and binds itself (those of an area are
    // its part's); they belong to the window's widget tree.
    TMainFormControls ui_;
    TMainSettings Settings;
    bool FirstActivation = false;
    bool FullScreen = false;

    // Owned objects
    std::unique_ptr<TControllerThread> ControllerThread;
    std::unique_ptr<TRS485Timer> RS485Timer;
    std::unique_ptr<TVoskModules> Modules;
    std::unique_ptr<TLoadEngine> LoadEngine;
    std::unique_ptr<TLoadEngine2> LoadEngine2;
    std::unique_ptr<TRecentFiles> RecentFiles;
    std::vector<std::unique_ptr<TDisplayFrames>> DisplayFramesList;
    std::array<std::unique_ptr<TExtEvent>, 8> ExtEvents;
    std::unique_ptr<TOverviewGraph> Overview;
    std::unique_ptr<remote::TTcpIpServer> TcpIpServer;
    std::unique_ptr<remote::TRemoteControl> RemoteControl;
    // The live-data server's refused hosts, logged once each (counted).
    std::unique_ptr<remote::TErrorGate> LiveDataRefusals;

    // Driver (the session's: Session.Driver())
    int32_t DaqType = kDaqSimulated;            // [General] DaqType
    std::vector<TCardAcqFrame*> CardAcqFrames;
    std::vector<TCardSetupFrame*> CardSetupFrames;

    // The state without widgets: the current data set, modes and pages,
    // setup file, snapshots, export kind, remote mode and the record road.
    TMainSession Session;
    int32_t CurrentGroupIndex = 0;
    // The bar position of the last LoadProgress call's progress and group:
    // a load reports once a block, mostly the same percentage.
    struct TShownProgress {
        int32_t Progress = -1, Group = -1, Groups = 0, Pos = 0;
    } shownProgress_;
    TCardSetupFrame* PopupCardFrame = nullptr;
    // The error line of a report made during the action still running (cleared
    // by the next pass of the event loop).
    std::string FreshError;
    // What the recording turned off, turned on again at its end.
    std::vector<QAction*> RecordLockedActions;
    // The record road's signal connections end with this object, before
    // the window's controls go (a list clears itself as it goes).
    std::unique_ptr<QObject> RoadContext;

    // Screens and exports
    std::array<TDisplayFrame*, 11> FramesOfKind{};
    TDisplayFrame* CurrentFrame = nullptr;
    // The storing-information hook: the data set's most recent event while
    // it stores (optional; unbound in the program).
    std::function<void(TEvent* Event)> OnStoringInfo;

    // The parts with an area's routines and state: the analyse page, the
    // channel, scaling and sampling commands, the channel setup screen (its
    // module check thread), the math list and value log.
    std::unique_ptr<TMainFormAnalyse> Analyse;
    std::unique_ptr<TMainFormCommands> Commands;
    std::unique_ptr<TMainFormSetupScreen> SetupScreen;
    std::unique_ptr<TMainFormMath> Math;
    // The sibling product's link: the destructor ends it first of all, while
    // the window is whole.
    std::unique_ptr<TMainFormSibling> Sibling;


    void BuildControls();
    void BuildMenus();
    void BuildSetupPage(QWidget* page);
    void BuildDisplayPage(QWidget* page);
    void BuildStorePage(QWidget* page);
    void BuildAnalysePages();
    void BuildPrintPage(QWidget* page);
    void BuildStatusLine();
    // The controls of the channel and sampling commands and of the math
    // list, trend and value log, and their first state.
    void BuildMeasureControls();
    void InitMeasureCommands();
    void WriteCloseSettings();
    // The steps of FormCreate, in its order: the settings read before the
    // application's handler exists (false: creation goes no further), the
    // session's start state, the program-wide objects, the frames that
    // need them, the acquisition tick and the links, the recent files, the
    // display frames, the driver, the first pages, the overview, the export
    // environment.
    bool ReadEarlySettings();
    void PrepareSession();
    void MakeProgramObjects();
    void BuildSharedFrames();
    void MakeLinks();
    void MakeRecentFiles();
    void MakeDisplayFrames();
    void SelectStartDriver();
    void ShowStartPages();
    void BuildOverview();
    void BindExports();
    // Reports and returns.
    void StartRemoteServer();
    void ReportStartProblems(const std::vector<std::string>& problems, const char* logName);
    // The window's side of a driver replacement: before the driver goes,
    // and when the new one is in place (its card frames). The parts hear
    // the session themselves, after the window.
    void ConnectDriverSignals();
    // What the session puts a new driver's channels into besides its data
    // sets and trigger.
    void PlaceDrivers();
    void DriverGoing();
    void DriverChanged();
    void BuildCardFrames();
    void FreeCardFrames();
    void ClearDisplayChannelLists();
    std::vector<std::string> earlyProblems_;
    bool closed_ = false;
    bool closedDown_ = false;
};

// The one main window.
extern TMainForm* MainForm;
// The live-data link (created and freed by the main window).
extern TLiveData* LiveData;
// Serialises the module check thread's bus work with the window's own.
extern std::mutex* ModuleLock;
// The global-header design file: program folder + "/Data.gh".
extern std::string GlobalHeaderDesignFile;
// The forms the program block creates after the main window (none in tests
// that make the window alone).
extern TFileExistsForm* FileExistsForm;
extern TDisplaySetupForm* DisplaySetupForm;
extern TAboutForm* AboutForm;
extern TExportProgressForm* ProgressForm;
extern TMultiFileFrm* MultiFileFrm;

} // namespace kv
