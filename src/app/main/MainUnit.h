#pragma once
// TMainForm: the main window and the conductor of the program. It owns the
// current driver, the module bus master, the acquisition tick, the load
// engines and the display frames, and serves every unit that needs the
// program around it through the host interfaces below.
//
// Its operations are spread over one source file per area:
//   MainFormControls.h     the form's controls and dialog runs
//   MainUnit.cpp           the form's frame: menus, tool bars, status line, events
//   MainFormPages.cpp      the notebook pages' controls
//   MainFormHosts.cpp      the host interfaces of the units the form conducts
//   MainFormCreate.cpp     creation, Setup.ini, first activation, StartTimer
//   MainFormDaq.cpp        driver selection
//   MainFormModes.cpp      modes, pages, menus and the caption
//   MainFormSystem.cpp     display channels, keys, System menu, closing, errors
//   MainFormScreens.cpp    screen selection, export page, general settings
//   MainFormRecord.cpp     acquisition states, the record road's buttons
//   MainFormStoring.cpp    card frames, storing settings, snapshots
//   MainFormRemote.cpp     what remote control asks of the window
//   MainFormSetupFiles.cpp screen buttons, full screen, setup files
//   MainFormSetupScreen.cpp the channel setup screen (TMainFormSetupScreen)
//   MainFormChannels.cpp   channel and scaling commands (TMainFormCommands)
//   MainFormSampling.cpp   sampling, averaging, review, zoom commands (TMainFormCommands)
//   MainFormMath.cpp       math list, measure logging (TMainFormMath)
//   MainFormAnalyse.cpp    the analyse page (TMainFormAnalyse)
//   MainFormPrintHardware.cpp the print button and preview, the hardware setup
//   MainFormSibling.cpp    the sibling product link and its branches (TMainFormSibling)
// The areas with a class named are parts the window owns, each with its
// routines and its state; the window builds their controls and binds them.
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

class TMainForm : public QMainWindow, public TMainFormControls {
public:
    explicit TMainForm(const TStartInfo& start, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- creation, settings, first activation ----------------------------
    void FormCreate();
    void ReadIniFile();
    void FormActivate();
    void StartTimerTimer();

    // ---- driver selection -------------------------------------------------
    void ChangeDaq();
    void InitDio();
    void InitChannelFormats();
    void SelectDataSet(bool Live);

    // ---- modes and menus -------------------------------------------------
    // Sender is the control that asked (MeasureToolButton matters).
    void ChangeMainMenu(QObject* Sender, TMainMode Mode);
    void ChangeMeasureMenu(int32_t Page);
    // The tool bar, buttons and panels of the measure mode.
    void ShowMeasureModeControls();
    void ChangeAnalyseMenu(int32_t Page);
    // The file's page control onto a page of MainNotebook: under the
    // browser on "Analyse", filling "AnalyseChannels".
    void PlaceAnalysePageControl(QWidget* Page);
    void SetupMenu();
    // Exactly the buttons of the current mode and page are down; a click
    // that changed nothing (a refused switch) is undone this way too.
    void ShowPageButtons();
    void SetCaption();
    void UpdateStoringControls();

    // ---- display channels, keys, System menu, closing, errors -------------
    void SetActiveDisplay(TVisualControl* Graph);
    void SetDisplayChannels();
    // The scaling column's panels as wide as its scroll box.
    void FitChannelSetupPanels();
    bool FormKeyDown(int Key, Qt::KeyboardModifiers Shift);
    void VoskComConfig2Click();
    void VoskTerminal1Click();
    void VoskTestScan3Click();
    void HardwareSetup2Click();
    void PrintToolButtonClick();
    void Exit2Click();
    void StoringInfoPanelClick();
    void StartStoring(bool Flag);
    // While the data set stores: the storing-information hook gets the data
    // set's most recent event, and the eighth external event's output line
    // follows it (on for "storing began", off for "storing ended").
    void ChangeStoringInfo();
    std::function<void(TEvent* Event)> OnStoringInfo;   // optional
    // Marks the start (kind 1) or the end (kind 2) of storing in the data
    // set's event list, then ChangeStoringInfo.
    void MarkStoring(uint8_t Kind);
    void LockModule(TVoskModule* Module, bool Lock);
    void LockActiveModules(bool Lock);
    // False when closing is refused.
    bool FormClose();
    void AppExceptionHandler(const Exception& E);
    // A failure the user must act on (a recording that cannot start or was
    // cut short, a failed export): one error box; the ErrorLog.txt line is
    // written too unless the reporter wrote it already.
    void TellFailure(const std::string& Text, bool Logged);
    // The ErrorLog.txt line (and stderr) of a failure shown otherwise.
    void LogError(const std::string& Text);

    // ---- screen selection, export page, general settings -----------------
    void SetScreen(int32_t Index);
    void FlexProToolButtonClick(int32_t Tag);
    void ShowExportScreen();
    void ExportPanelClick();
    void NewTemplatePanelClick();
    void EditTemplatePanelClick();
    void DeleteTemplatePanelClick();
    void DisplaySetup2Click();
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
    void MaxRecordLengthCheckBoxClick();
    void AutoRearmCBClick();
    void AcqScalePaintBoxPaint(TPaintBox* Sender, TCanvas& Canvas);
    void BoardClick(TCardSetupFrame* Sender);
    void AssignTriggerChannel();
    void SetremonteMode(bool On);
    // The status line's remote panel: the connected clients' addresses.
    void ShowRemotePeers(const std::vector<std::string>& Addresses);
    void MainNotebookPageChanged();
    void GrtProtocol(std::unique_ptr<remote::TProtocol>& Protocol);
    void LoadProgress(int32_t Progress);
    // What the global header's designer takes from the window.
    TGHDesignerHost HeaderDesignerHost();
    // The record road's controls bound (once, at creation).
    void ConnectRecordRoad();
    void RecordToolButtonClick(QObject* Sender);
    void GetDataTimerTimer();
    void AbortButtonClick();
    void AnalyseToolButtonClick(QObject* Sender);
    void MeasureToolButtonClick(QObject* Sender);
    void MultiFileCheckBoxClick();
    void MFSettingsButtonClick();
    void FileDetailsButtonClick();
    void GHDesignItemClick();
    void TrigSetupFrame1SourceComboBoxChange();
    void TrigSetupFrame1TrigBoardComboBoxChange();
    void TrigSetupFrame1NormPanelClick();
    // A recording runs (storing, or its end not handled yet): what would
    // leave or disturb it is refused.
    bool RecordingBusy() const { return Session.Road.Busy(); }
    // Ends a running recording with its file closed and kept (the program
    // is told to end).
    void EndRecordingForExit();
    void StartRecordingState();
    void LockRecordActions(bool Lock);
    bool RecordingEnded();
    // The status line's storing panel during a recording: the driver's state
    // in the words of the acquisition frames.
    void ShowStoringState();
    // The end of storing: the header after recording (when asked), CHSETUP
    // written again, the file closed and the driver cleared, whatever fails.
    void FinishStoring(bool WithHeaderDialog);
    void RecordingDone();
    void ShowNextFileName();

    // ---- screen buttons, full screen, setup files ------------------------
    void SetScreenClick(int32_t Tag);
    void ScreenChanged(int N);
    void ChannelsToolButtonClick();
    void ToggleFullScreen(bool On);
    void SetFullScreenMode(bool On);
    void Fullscreen1Click();
    void EmptyPanelResize();
    // True when the setup was loaded; a failure is reported.
    bool LoadSetup(bool Interactive);
    // StopFirst: the module check and the driver stop once the file has
    // been found good, before anything is applied.
    void ReadSetupFile(bool StopFirst = false);
    void WriteSetupFile();
    void LoadRecentFile(int32_t Tag);
    void NewsetupClick();
    void LoadsetupMenuItemClick();
    void SavesetupClick();
    void SavesetupasClick();
    // The streams of a setup file with their writers, checks and readers.
    std::vector<TSetupStream> SetupStreams();
    std::string SetupFileDialog(bool Save, const std::string& Folder, const std::string& Name);
    bool SetupOverwriteQuestion(const std::string& FileName);

    // The current driver's state (done without a driver).
    TCardState GetDriverState();

    // ---- what the host interfaces answer from the window (Hosts) ------------
    virtual bool DrawCurrentFrame();
    void SetStatusColor(uint32_t Color);
    bool IsTickRunning();
    bool OverviewVisible();
    // Channel cursor panel k (1..64) or none.
    TChannelCursorPanel* ChannelCursorPanel(int K);
    void ZoomChanged(TScopeGraph* Graph);
    std::string VersionText();

    // ---- what other units read ---------------------------------------------
    const std::string& ProgramFolder() const { return Session.ProgramFolder; }
    const std::string& SettingsPath() const { return Session.IniFileName; }
    const std::string& DataFolder() const { return Session.DataDir; }
    int32_t RemotePort() const;
    // The port the remote-control server listens on (0 when it does not).
    int32_t RemoteListeningPort() const;

    // ---- state ---------------------------------------------------------------
    // First, so that it goes last: what it answers for goes before it.
    std::unique_ptr<TMainFormHosts> Hosts;
    TMainSettings Settings;
    bool SiblingMode = false;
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
    std::unique_ptr<TDirObject> DirObject;
    std::unique_ptr<TOverviewGraph> Overview;
    std::unique_ptr<remote::TTcpIpServer> TcpIpServer;
    std::unique_ptr<remote::TRemoteControl> RemoteControl;
    // The clients of remote control now connected, as the panel shows them.
    std::vector<std::string> RemotePeers;
    // The live-data server's refused hosts, logged once each (counted).
    std::unique_ptr<remote::TErrorGate> LiveDataRefusals;
    int32_t RS232Counter = 0;

    // Driver
    // The session's driver (Session.Driver()), as the window last heard of
    // it: set when the driver goes and when it has changed.
    TCommonDaq* Daq = nullptr;
    int32_t DaqType = kDaqSimulated;            // [General] DaqType
    std::vector<TCardAcqFrame*> CardAcqFrames;
    std::vector<TCardSetupFrame*> CardSetupFrames;
    TScopeData* Data = nullptr;

    // The state without widgets: modes and pages, setup file, snapshots,
    // export kind, remote mode and the record road.
    TMainSession Session;
    // The display guard while the state machine resets the preview zoom.
    bool ZoomGuard = false;
    int32_t CurrentGroupIndex = 0;
    TCardSetupFrame* PopupCardFrame = nullptr;
    // The error line of a report made during the action still running (cleared
    // by the next pass of the event loop).
    std::string FreshError;
    // Why a recording was cut short, once per recording (Session.Road).
    void RecordCutShort(const std::string& Why);
    // What the recording turned off, turned on again at its end.
    std::vector<QAction*> RecordLockedActions;
    // The record road's signal connections end with this object, before
    // the window's controls go (a list clears itself as it goes).
    std::unique_ptr<QObject> RoadContext;

    // Screens and exports
    std::array<TDisplayFrame*, 11> FramesOfKind{};
    TDisplayFrame* CurrentFrame = nullptr;

    // The parts with an area's routines and state: the analyse page, the
    // channel, scaling and sampling commands, the channel setup screen (its
    // module check thread), the math list and value log.
    std::unique_ptr<TMainFormAnalyse> Analyse;
    std::unique_ptr<TMainFormCommands> Commands;
    std::unique_ptr<TMainFormSetupScreen> SetupScreen;
    std::unique_ptr<TMainFormMath> Math;

    // Shows a named page of MainNotebook / MeasureNotebook.
    void ShowMainPage(const char* Name);
    void ShowMeasurePage(const char* Name);
    std::string MainPageName() const;
    // A pressed look for a checkable tool button.
    static void SetDown(QToolButton* Button, bool Down);
    static void ShowButton(QToolButton* Button, bool Visible);
    static void EnableButton(QToolButton* Button, bool Enabled);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab: the controls the page shows, in reading order.
    bool focusNextPrevChild(bool next) override;

private:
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
    void BuildMathControls();
    void BindChannelPanels();
    void InitMeasureCommands();
    void WriteCloseSettings();
    void StartRemoteServer();
    void ReportStartProblems(const std::vector<std::string>& problems, const char* logName);
    // The window's side of a driver replacement: before the driver goes,
    // and when the new one is in place (its card frames).
    void ConnectDriverSignals();
    void DriverGoing();
    void DriverChanged();
    void BuildCardFrames();
    void FreeCardFrames();
    void ClearDisplayChannelLists();
    std::vector<std::string> earlyProblems_;
    bool closed_ = false;
    bool closedDown_ = false;

public:
    // Last, so that it goes first: the link stops and releases the sibling
    // while the window is whole.
    std::unique_ptr<TMainFormSibling> Sibling;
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
