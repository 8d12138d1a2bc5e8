#pragma once
// TMainForm: the main window and the conductor of the program. It owns the
// current driver, the module bus master, the acquisition tick, the load
// engines and the display frames, and serves every unit that needs the
// program around it through the host interfaces below.
//
// Its operations are spread over one source file per area:
//   MainUnit.cpp           the form's controls and the host interfaces
//   MainFormCreate.cpp     creation, Setup.ini, first activation, StartTimer
//   MainFormDaq.cpp        driver selection
//   MainFormModes.cpp      modes, pages, menus and the caption
//   MainFormSystem.cpp     display channels, keys, System menu, closing, errors
//   MainFormScreens.cpp    screen selection, export page, general settings
//   MainFormRecord.cpp     acquisition states, card frame events, snapshots
//   MainFormSetupFiles.cpp screen buttons, full screen, setup files
//   MainFormSetupScreen.cpp the channel setup screen
//   MainFormChannels.cpp   channel, scaling and sampling commands
//   MainFormMath.cpp       math list, measure logging
//   MainFormAnalyse.cpp    the analyse page
//   MainFormPrintHardware.cpp the print button and preview, the hardware setup
//   MainFormSibling.cpp    the sibling product link and its branches
#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QMainWindow>

#include "DaqObjects/ControllerTimer.h"
#include "DaqObjects/DaqType.h"
#include "DaqObjects/LiveDataUnit.h"
#include "app/remote/ScopeServerProto.h"
#include "app/main/AnalyseRules.h"
#include "app/settings/MainSettings.h"
#include "app/sibling/ControllerUnit.h"
#include "graphs/MainDisplayUnit.h"
#include "graphs/OverviewControl.h"
#include "platform/Exception.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPainter;
class QRect;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QListWidget;
class QScrollBar;
class QUrl;
class QPoint;
class QTreeWidgetItem;

namespace kv {

class TCardAcqFrame;
class TCardSetupFrame;
class TChannelCursorPanel;
class TChannelPanel;
class TChannelSetupPanel;
class TCommonDaq;
class TDirObject;
struct TGHDesignerHost;
class TDisplayFrames;
class TEvent;
class TExtEvent;
class TGraphWidget;
class TLoadEngine;
class TLoadEngine2;
class TMarlowinFileListView;
class TMathSetupFrame;
class TMathListModel;
class TChannelSetupForm;
class TTechGraph;
class TTechGraphWidget;
class TTwoParamMathFrame;
class THScopeButton;
class TVScopeButton;
class TStream64;
class TScopeCalc;
class TMemoryStream64;
class TMsgStrings;
class TPaintBox;
class TPreviewFrame;
class TPrintPropsFrame;
class TRecallFrame;
class TRecentFiles;
class TRS485Timer;
class TScopeData;
class TShowTimer;
class TTrigSetupFrame;
class TVoskModules;
class TVoskModule;
class TChannelGroup;
class TChannelData;
class TFileExistsForm;
class TDisplaySetupForm;
class TAboutForm;
class TMultiFileFrm;
class TExportProgressForm;
class TStream64;
struct TSetupStream;
class TContainerForm;
class TGlobalHeaderForm;
namespace remote {
class TTcpIpServer;
class TProtocol;
}

// How the program was started: the program folder and the command line.
struct TStartInfo {
    std::string ProgramFolder;           // no trailing "/"
    std::vector<std::string> Args;       // after the program name
    std::string FolderNote;              // said once at start when not empty
};

class TMainForm : public QMainWindow,
                  public TControllerHost,
                  public TAcqStatusDisplay,
                  public TDisplayHost,
                  public TOverviewHost,
                  public TLiveDataHost,
                  public remote::TScopeServerHost {
public:
    explicit TMainForm(const TStartInfo& start, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- creation, settings, first activation ----------------------------
    void FormCreate();
    void ReadIniFile();
    void FormActivate();
    void StartTimerTimer();
    // Creates the settings file with every default when it does not exist.
    void MakeDefaultSettings();

    // ---- driver selection -------------------------------------------------
    void ChangeDaq();
    void InitDio();
    void InitChannelFormats();
    void SelectDataSet(bool Live);

    // ---- modes and menus -------------------------------------------------
    // Sender's tag: 0 empty, 1 measure, 2 record, 10 analyse. Sender is the
    // control that asked (MeasureToolButton matters).
    void ChangeMainMenu(QObject* Sender, int32_t Tag);
    void ChangeMeasureMenu(int32_t Page);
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
    void SetAcqState(int32_t NewState);
    void SaveMeasureSnapshot();
    void RestoreMeasureSnapshot();
    // With Refusal given, the refusal's text goes there instead of a box.
    bool CheckCardSettings(std::string* Refusal = nullptr);
    void CardRateChanged(TCardSetupFrame* Sender);
    void RefreshCardFrames();
    float GetMaxPostTime();
    void MaxRecordLengthCheckBoxClick();
    void AutoRearmCBClick();
    void AcqScalePaintBoxPaint(TPaintBox* Sender, TCanvas& Canvas);
    void BoardClick(TCardSetupFrame* Sender);
    void AssignTriggerChannel();
    void SetremonteMode(bool On);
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
    bool RecordingBusy() const { return AcqState == 3 || Recording != 0; }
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
    void ScreenChanged(int N) override;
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
    // The setup dialogs: the file chosen (empty: cancelled) and the
    // overwrite question; tests put their own answers here.
    std::function<std::string(bool Save, const std::string& Folder, const std::string& Name)> ChooseSetupFile =
        [this](bool save, const std::string& folder, const std::string& name) {
            return SetupFileDialog(save, folder, name);
        };
    std::function<bool(const std::string& FileName)> ConfirmOverwrite = [this](const std::string& name) {
        return SetupOverwriteQuestion(name);
    };
    std::string SetupFileDialog(bool Save, const std::string& Folder, const std::string& Name);
    bool SetupOverwriteQuestion(const std::string& FileName);

    // ---- remote control (TScopeServerHost) ---------------------------------
    void SetRemoteRecordFlag(bool On) override { RemoteRecord = On; }
    void SetupCommand(remote::TRemoteSetupCommand Command) override;
    void SetMaxRecordLength(bool On) override;
    std::string GetSetupName() override;
    void EnterMeasureMode() override;
    void EnterEmptyMode() override;
    void SetScreenButton(int32_t Tag) override { SetScreenClick(Tag); }
    std::string GetDataFolder() override { return DataDir; }
    bool IsRecording() override { return Recording != 0; }
    int32_t GetDriverState() override;
    std::string StartRemoteRecording() override;
    void AbortRecording() override;
    std::string LastRecordingFailure() override;
    // Watches a recording started by remote control until the record road
    // has handled its end (the recording flag falls), then tells remote
    // control, which gives the user's naming back.
    QTimer* RemoteRecordWatch = nullptr;

    // ---- setup screen -----------------------------------------------------
    void CreateChannelPanels(QWidget* Parent, TChannelGroup* Group);
    void SetupFrameInitiate();
    void SetupFrameSetDisplay();
    void SetupFrameSetDisplayLine(int32_t K);
    void SetupFrameSetModuleName(int32_t Row);
    void SetupFrameSetScreen(int32_t N);
    void CloseSetup();
    void StartModuleCheck();
    void StopModuleCheck();
    void ModuleChecking(int32_t Row);
    void ModuleChecked(int32_t Row);
    void ShowTimerTimer();
    void RS232TimerTimer();
    void ShowSetupLockedMessage();
    void ShowZeroState(int32_t K);
    // Row events (Row: the row's index, that is the channel's in the data set).
    void PrintChannels(int32_t Row, QWidget* Box);
    void UseKeyPressed(int32_t Row);
    void SetAName(int32_t Row);
    void SetText(int32_t Row);
    void SetModule(int32_t Row);
    void SetZero(int32_t Row, bool Left);
    void SetChannel(int32_t Row);
    // Storing settings.
    void SetupFrameCopyFileName();
    void FileNameButtonClick();
    void FileNameEditChange();
    void SetupFrameSetStoreButtons();

    // ---- channel, scaling and sampling commands ---------------------------
    void SamplingTypeComboBoxChange();
    int32_t ApplyLiveSampleRate(int32_t Rate);
    void UpdateTimeAxis();
    void UpdateChannelPanels(TScopeGraph* Graph) override;
    void ShowChannelDivisions();
    void ArrangeCursorPanels();
    void ShowSamplingInfo() override;
    void ShowZoomFactor();
    void RefreshReviewState() override;
    void RestartTest();
    void ClipToolButtonClick();
    void About1Click();
    // Channel popups of the setup screen.
    void SelectAllChMenuItemClick(int32_t Tag);
    void ChannelLabelContextPopup(int32_t Tag);
    void ChannelLabelMouseUp(int32_t Tag, const QPoint& GlobalPos);
    void CopyChannelSetupMenuItemClick();
    void PasteChannelSetupMenuItemClick();
    void CopyChannelSetup(TChannelData* Target);
    void ZeroallAUTOchannels1Click();
    void ResetallAUTOchannels1Click();
    // Display channels and the active channel's scale.
    void ChannelRangeChange(int32_t Tag);
    void SetOnOffClick(int32_t Tag);
    void ChannelPanelClick(int32_t Tag);
    void ScaleActiveChannel(double Factor);
    void ShiftActiveChannel(double Delta);
    void Button2Click();
    void ScaleSetZeroButtonClick();
    void SRealYScalingCheckBoxClick();
    // Sampling.
    void LiveSampleRateComboBoxChange();
    void SampleRateScopeButtonMouseDown(int32_t Delta);
    void LiveTraceSizeComboBoxChange();
    void SamplesScopeButtonMouseDown(int32_t Delta);
    void PreviewTimeComboBoxChange();
    void HScopeButton1MouseDown(int32_t Delta);
    // Averaging, review, zoom.
    void AverageComboBoxChange();
    void SAveResetButtonClick();
    void BlocksSpinEditChange();
    void ReviewButtonClick();
    void ReviewScrollBarChange();
    void ShowReviewState();
    void ZoomScopeButtonRightMouseDown();
    void ZoomScopeButtonLeftMouseDown();

    // ---- math list, measure logging ---------------------------------------
    void NewDataHandler();
    void PrepareMathItems() override;
    void StopLogging();
    TScopeCalc* NewMathItem(uint8_t Kind);
    void ResetMathList();
    void UpdateTrend(bool Paint);
    void WriteMsrMth(TStream64& Stream);
    void ReadMsrMth(TStream64* Stream);
    void AddChMathButtonClick(uint8_t Kind);
    // FromList: the list's double click at X (the first 20 pixels are the
    // shown box, which does not open the channel).
    void EditMathButtonClick(bool FromList = false, int X = 0);
    void DeleteMathButtonClick();
    void MathOkPanelClick();
    void MathListBoxMouseDown(int X, int Y);
    void TrendXButtonLeftMouseDown();
    void TrendXButtonRightMouseDown();
    void TrendPanelResize();
    void StoreLogButtonClick();
    void LogFileButtonClick();
    void TrendFileNameEditChange();
    void ShowLogFileName();
    void Manual1Click();
    void Halvenorhomepage1Click();

    // ---- analyse page -----------------------------------------------------
    void UpdateProgress() override;
    void OverviewMoved() override;
    void DirTreeClick();
    void DataDirChanged();
    void FileListSelectItem(bool Selected);
    void AnalysesListViewDblClick();
    void LoadFileInfo();
    void ShowAnalysisSetUp();
    void ShowEmptyAnalysisSetup();
    void SetupColumnList();
    void GetItemX1X2(int32_t Column, int32_t& X1, int32_t& X2);
    void SetupListViewDrawItem(QPainter* Painter, const QRect& Rect, int Index, bool Selected);
    bool ShowGlobalHeaderDialog(bool Force, bool After);
    void ConnectAnalysePage();
    // GLHEADER of the open file into the global header (none: empty).
    void ReadFileHeader();
    void SelectBrowserItem(const std::string& Caption);
    // The browser's selected file opened for analysis; false without one.
    bool OpenSelectedBrowserFile();
    // The load engine's file name set and LoadFileInfo run, with the
    // browser's worker stopped and the load lock taken first.
    void OpenForAnalysis(const std::string& FileName);
    // The file a browser row names.
    std::string BrowserEntryName(QTreeWidgetItem* Item) const;
    // The header dialog's modal run; tests answer it.
    std::function<int(TContainerForm& Form)> ExecHeaderDialog;
    // The multi-file dialog's modal run; tests answer it.
    std::function<int(TMultiFileFrm& Form)> ExecMultiFileDialog;
    // The file-exists dialog's modal run; tests answer it.
    std::function<int(TFileExistsForm& Form)> ExecFileExistsDialog;
    // The header designer's modal run; tests answer it.
    std::function<int(TGlobalHeaderForm& Form)> ExecHeaderDesigner;

    // ---- sibling product link ---------------------------------------------
    // At creation: sibling mode from the settings; where the sibling cannot
    // run, one warning and the program's own mode.
    void StartSiblingLink();
    void SiblingErrorEvent(const std::string& Text);
    void VQSetupPanelResize();
    void Marlowinsetup1Click();
    // The linked sibling in sibling mode, else none.
    TMarlowinApp* SiblingApp() const;
    // The window the sibling's setup window docks into. Nothing on this
    // platform docks a foreign window: the panel is not made native and
    // this only names it to the sibling.
    TWindowHandle VQSetupPanelHandle() const;
    // The sibling branches of the other areas.
    void PlaceSiblingCardFrame(TCardSetupFrame* Frame, int32_t Index);
    void SiblingDriverSelected();
    void SiblingEnterSetup();
    void SiblingLeaveSetup();
    void SiblingReadBack();
    void SiblingNewSetup();
    void SiblingChannelsUsed(int32_t First, int32_t Count, bool Used);
    std::string SiblingVersionText();
    void CloseSiblingLink();
    // The application is told to end (a sibling missing or too old).
    void TerminateApplication();

    // ---- TControllerHost, TAcqStatusDisplay --------------------------------
    TCommonDaq* CurrentDaq() override { return Daq; }
    bool DrawCurrentFrame() override;
    void StopRemoteAcquisition() override {}
    void SetStatusColor(uint32_t Color) override;
    void RepaintStatus() override;
    void SetRefreshText(const std::string& Text) override;

    // ---- TDisplayHost -------------------------------------------------------
    TScopeData* CurrentDataSet() override { return Data; }
    TTrigger* GlobalTrigger() override;
    TScopeCalc* EditedMathItem() override;
    bool IsTickRunning() override;
    bool DriverSecondLevel() override;
    int MainMode() override { return MainMode_; }
    void SetActiveDisplay(TDisplayFrame* Frame) override;
    void DriverSetPreTrigTime() override;
    TOverviewGraph* OverviewGraph() override { return Overview.get(); }
    bool OverviewVisible() override;
    TChannelCursorPanel* ChannelCursorPanel(int K) override;
    QWidget* CursorPanelFollower() override;
    QWidget* MainPanel() override;
    void ShowDisplaysMenu(const QPoint& At) override;
    void ZoomChanged(TScopeGraph* Graph) override;
    void SetFrameOfKind(int Kind, TDisplayFrame* Frame) override;

    // ---- TOverviewHost ------------------------------------------------------
    void SetActiveInCurrentFrame(TVisualControl* Graph) override;

    // ---- TLiveDataHost ------------------------------------------------------
    std::string VersionText() override;
    bool TickRunning() override;
    TCommonDaq* Driver() override { return Daq; }
    TGData* DataSet() override;
    void FullControl(bool Start) override;

    // ---- what other units read ---------------------------------------------
    const std::string& ProgramFolder() const { return ProgramFolder_; }
    const std::string& SettingsPath() const { return IniFileName; }
    const std::string& DataFolder() const { return DataDir; }
    int32_t RemotePort() const;
    // The port the remote-control server listens on (0 when it does not).
    int32_t RemoteListeningPort() const;

    // ---- state ---------------------------------------------------------------
    // Program and settings
    std::string ProgramFolder_;
    std::string IniFileName;          // Setup.ini or the "/I" file
    std::string SiblingIniFileName;   // Setup6.ini
    std::string StartSetupName;       // "/S" file
    int32_t CommandLinePort = -1;     // "/P" port; -1 none
    std::string DataDir;              // ends with "/"
    bool SiblingMode = false;
    std::string LogFileName;          // the value log
    TMainSettings Settings;
    bool FirstActivation = false;
    bool FullScreen = false;
    std::vector<std::string> StartNotes;
    std::vector<std::string> StartArgs;

    // Owned objects
    std::unique_ptr<TControllerThread> ControllerThread;
    std::unique_ptr<TRS485Timer> RS485Timer;
    std::unique_ptr<TVoskModules> Modules;
    std::unique_ptr<TLoadEngine> LoadEngine;
    std::unique_ptr<TLoadEngine2> LoadEngine2;
    std::unique_ptr<TRecentFiles> RecentFiles;
    std::vector<std::unique_ptr<TDisplayFrames>> DisplayFramesList;
    std::array<TChannelSetupPanel*, 64> ChannelSetupPanels{};
    std::array<TChannelCursorPanel*, 64> ChannelCursorPanels{};
    std::array<std::unique_ptr<TExtEvent>, 8> ExtEvents;
    TMarlowinFileListView* FileListView = nullptr;
    std::unique_ptr<TDirObject> DirObject;
    std::unique_ptr<TOverviewGraph> Overview;
    TGraphWidget* OverviewView = nullptr;
    std::unique_ptr<remote::TTcpIpServer> TcpIpServer;
    std::unique_ptr<remote::TRemoteControl> RemoteControl;
    QTimer* StartTimer = nullptr;
    QTimer* GetDataTimer = nullptr;
    QTimer* ShowTimer = nullptr;
    QTimer* RS232Timer = nullptr;
    int32_t RS232Counter = 0;

    // Driver
    TCommonDaq* Daq = nullptr;                 // owned through OwnedDaq
    std::unique_ptr<TCommonDaq> OwnedDaq;
    int32_t DaqType = kDaqSimulated;            // [General] DaqType
    std::vector<TCardAcqFrame*> CardAcqFrames;
    std::vector<TCardSetupFrame*> CardSetupFrames;
    TScopeData* Data = nullptr;

    // Modes
    int32_t MainMode_ = 0;
    int32_t MeasurePage = 0;
    int32_t AnalysePage = 0;
    int32_t AcqState = 0;
    uint8_t Recording = 0;
    uint8_t HeaderFilled = 0;
    uint8_t SetupEditable = 1;
    uint8_t Logging = 0;
    uint8_t AutoRearm = 0;
    uint8_t DirRefresh = 1;
    std::unique_ptr<TMemoryStream64> HeaderSnapshot;
    std::unique_ptr<TMemoryStream64> TriggerSnapshot;
    std::unique_ptr<TMemoryStream64> FrameSnapshot;
    std::unique_ptr<TMemoryStream64> SetupSnapshot;
    std::string SetupFileName;
    int32_t ScreenIndex = -1;

    // Record road and remote control
    bool RemoteMode = false;
    bool RecordStarted = false;
    bool HeaderAnswered = false;
    bool RemoteRecord = false;
    bool NeverAskOverwrite = false;
    bool ZoomGuard = false;
    int32_t CurrentGroupIndex = 0;
    TCardSetupFrame* PopupCardFrame = nullptr;
    // The road's own mode switches while a recording runs (its end, Abort,
    // a start rolled back) pass the refusal.
    int32_t RoadSwitching = 0;
    // The file the last recording was stored into.
    std::string LastStoredFile;
    // Why the last recording did not start or was cut short (empty when it
    // was stored whole); remote control's RECF answers it.
    std::string LastRecordFailure;
    // The error line of a report made during the action still running (cleared
    // by the next pass of the event loop).
    std::string FreshError;
    // A remote REC is starting the recording: a failed start goes to the
    // peer, not into a box that would hold its reply.
    bool RemoteStarting = false;
    // The first error reported while the recording ran.
    std::string RecordError;
    // Sets LastRecordFailure once per recording (the first error reported
    // during it added) and writes it to the error log unless that error is.
    void RecordCutShort(const std::string& Why);
    // What the recording turned off, turned on again at its end.
    std::vector<QAction*> RecordLockedActions;
    // The record road's signal connections end with this object, before
    // the window's controls go (a list clears itself as it goes).
    std::unique_ptr<QObject> RoadContext;
    // Analyse page
    std::string BrowsedFolder;
    QLabel* InfoSampleRateLabel = nullptr;
    QLabel* InfoDateTimeLabel = nullptr;
    QLabel* InfoTrig1Label = nullptr;
    QLabel* InfoChCountLabel = nullptr;
    QScrollArea* QuickViewScrollBox = nullptr;
    QFrame* QuickViewDirPanel = nullptr;
    QListWidget* EventsListBox = nullptr;
    std::vector<TSetupListRow> SetupRows;

    // Screens and exports
    int32_t ExportKind = 0;
    std::array<TDisplayFrame*, 11> FramesOfKind{};
    TDisplayFrame* CurrentFrame = nullptr;

    // Channels
    TChannelData* CopiedChannel = nullptr;
    int32_t MenuChannelIndex = 0;

    // Setup screen
    std::vector<TChannelPanel*> ChannelRows;
    int32_t ChannelPanelCount = 0;
    bool Rebuilding = false;
    int32_t SetupSubScreen = 1;
    std::unique_ptr<TShowTimer> ModuleCheckThread;

    // Math list and value log
    std::unique_ptr<TMathListModel> MathModel;
    bool EditingGuard = false;
    // The channel setup dialog, made once with the window and reused; tests
    // may show it their own way (ExecChannelSetupForm).
    TChannelSetupForm* ChannelSetupForm = nullptr;
    std::function<int(TChannelSetupForm&)> ExecChannelSetupForm;

    // Dialogs and the desktop's opener, replaceable in tests: a save-file
    // dialog (caption, filter, start file, default extension; empty when
    // cancelled) and the opener of a document or address.
    std::function<std::string(const std::string&, const std::string&, const std::string&, const std::string&)>
        SaveFileDialog;
    std::function<bool(const QUrl&)> OpenUrl;
    // The program that opens the manual, started without a shell.
    std::function<bool(const std::string& program, const std::string& file)> StartProgram;

    // ---- controls ----------------------------------------------------------
    QToolBar* MainCoolBar = nullptr;
    QToolButton* MeasureToolButton = nullptr;
    QToolButton* RecordToolButton = nullptr;
    QToolButton* AnalyseToolButton = nullptr;
    QToolButton* FileMenuButton = nullptr;
    QToolButton* SystemMenuButton = nullptr;
    QToolButton* HelpMenuButton = nullptr;
    QMenu* MeasurePopupMenu = nullptr;
    QMenu* SystemPopupMenu = nullptr;
    QMenu* HelpPopupMenu = nullptr;
    QMenu* DisplaysPopupMenu = nullptr;
    QMenu* ScopePopup = nullptr;
    QMenu* ChOnOffPopupMenu = nullptr;
    QAction* NewsetupItem = nullptr;
    QAction* LoadsetupMenuItem = nullptr;
    QAction* SavesetupItem = nullptr;
    QAction* SavesetupasItem = nullptr;
    std::array<QAction*, 4> RecentMenus{};
    QAction* Exit2 = nullptr;
    QAction* DisplaySetup2 = nullptr;
    QAction* VoskComConfig2 = nullptr;
    QAction* HardwareSetup2 = nullptr;
    QAction* Marlowinsetup1 = nullptr;
    QAction* VoskTerminal1 = nullptr;
    QAction* VoskTestScan3 = nullptr;
    QAction* FillRackMenuItem = nullptr;
    QAction* GHDesignItem = nullptr;
    QAction* About1 = nullptr;
    QAction* Fullscreen1 = nullptr;
    QAction* SelectAllChMenuItem = nullptr;
    QAction* DeselectAllChMenuItem = nullptr;

    QToolBar* OptionsToolBar = nullptr;
    QToolButton* ChannelsToolButton = nullptr;
    QToolButton* DisplayScopeButton = nullptr;
    QToolButton* DisplayToolButton = nullptr;   // the display button of the set
    QToolButton* TriggerToolButton = nullptr;
    QToolButton* CursorsToolButton = nullptr;
    QToolButton* MeasureDataToolButton = nullptr;
    QToolButton* PrintToolButton = nullptr;
    QToolButton* ExportToolButton = nullptr;
    QToolButton* ClipToolButton = nullptr;

    QStackedWidget* MainNotebook = nullptr;
    QFrame* EmptyPanel = nullptr;
    QFrame* VoskPanel = nullptr;
    QLabel* VersionLabel = nullptr;
    // ChannelSetup page
    QFrame* SettingsPanel = nullptr;
    QFrame* DummySetupPanel = nullptr;
    QLabel* FileDirLabel = nullptr;
    QLineEdit* FileNameEdit = nullptr;
    QPushButton* FileNameButton = nullptr;
    QPushButton* FileDetailsButton = nullptr;
    QCheckBox* MaxRecordLengthCheckBox = nullptr;
    QCheckBox* MultiFileCheckBox = nullptr;
    QPushButton* MFSettingsButton = nullptr;
    QCheckBox* AutoRearmCB = nullptr;
    QFrame* SetupLabelsPanel = nullptr;
    QFrame* CardSetupPanel = nullptr;
    TPaintBox* ScalePaintBox = nullptr;
    QScrollArea* SetupScroll = nullptr;
    QWidget* SetupFrame1 = nullptr;   // the card setup frames' column
    QFrame* VQSetupPanel = nullptr;
    // Display page
    QFrame* BackPanel = nullptr;
    QFrame* DisplayPanel = nullptr;   // holds the display frames
    QFrame* MenuOptionsPanel = nullptr;
    QFrame* PreviewTimePanel = nullptr;
    QLabel* SampleRateLabel = nullptr;
    QComboBox* SamplingTypeComboBox = nullptr;
    QComboBox* LiveSampleRateComboBox = nullptr;
    QComboBox* LiveTraceSizeComboBox = nullptr;
    QComboBox* PreviewTimeComboBox = nullptr;
    QFrame* TimeZoomPanel = nullptr;
    QLineEdit* ScopeZoomEdit = nullptr;
    QProgressBar* LoadProgressBar = nullptr;
    QStackedWidget* MeasureNotebook = nullptr;
    QFrame* ChannelRangesPanel = nullptr;
    QScrollArea* ChannelsScrollBox = nullptr;
    QWidget* ChannelsScrollContent = nullptr;
    QFrame* ChanelScalePanel = nullptr;
    QWidget* TriggerPage = nullptr;
    TTrigSetupFrame* TrigSetupFrame1 = nullptr;
    QFrame* ScopeCursorPanel = nullptr;
    QFrame* ScopeCursorTPanel = nullptr;
    QScrollArea* ScopeCursorScrollBox = nullptr;
    QWidget* ScopeCursorContent = nullptr;
    QFrame* Panel16 = nullptr;
    QFrame* Panel32 = nullptr;
    QLabel* SDeltaTLabel = nullptr;
    QLabel* SDeltaFLabel = nullptr;
    QFrame* MeasurePanel = nullptr;
    TMathSetupFrame* MathSetupFrame1 = nullptr;
    QSpinBox* BlocksSpinEdit = nullptr;
    // Store page
    QFrame* CardAcqPanel = nullptr;
    TPaintBox* AcqScalePaintBox = nullptr;
    QPushButton* AbortButton = nullptr;
    // Analyse, print, export and channel-table pages
    QTabWidget* AnalysePageControl = nullptr;
    QFrame* FileListPanel = nullptr;
    QFrame* DirContainerPanel = nullptr;
    QTreeWidget* SetupListView = nullptr;
    QFrame* ExportPropsFrame1 = nullptr;
    TPreviewFrame* PreviewFrame1 = nullptr;
    TPrintPropsFrame* PrintPropsFrame1 = nullptr;
    std::array<QToolButton*, 4> ExportKindButtons{};
    QFrame* TemplatesPanel = nullptr;
    QPushButton* ExportPanel = nullptr;
    QPushButton* NewTemplatePanel = nullptr;
    QPushButton* EditTemplatePanel = nullptr;
    QPushButton* DeleteTemplatePanel = nullptr;
    TRecallFrame* RecallFrame1 = nullptr;
    QFrame* ExportHost = nullptr;   // holds the recall frame
    // Setup screen rows and their popups
    QObject* RowEvents = nullptr;
    QMenu* CopyChannelSetupPopupMenu = nullptr;
    QAction* CopyChannelSetupMenuItem = nullptr;
    QAction* PasteChannelSetupMenuItem = nullptr;
    QAction* ZeroallAUTOchannels1 = nullptr;
    QAction* ResetallAUTOchannels1 = nullptr;
    // Sampling, scale, averaging and zoom controls of the display page
    THScopeButton* SampleRateScopeButton = nullptr;
    THScopeButton* SamplesScopeButton = nullptr;
    THScopeButton* HScopeButton1 = nullptr;
    THScopeButton* ZoomScopeButton = nullptr;
    TVScopeButton* ScopeScaleButton = nullptr;
    TVScopeButton* VScopeButton1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* ScaleSetZeroButton = nullptr;
    QCheckBox* SRealYScalingCheckBox = nullptr;
    QFrame* AveragePanel = nullptr;
    QComboBox* AverageComboBox = nullptr;
    QPushButton* SAveResetButton = nullptr;
    QLabel* MaxAveCountLabel = nullptr;
    QFrame* ReviewPanel = nullptr;
    QToolButton* ReviewButton = nullptr;
    QScrollBar* ReviewScrollBar = nullptr;
    // Math list, trend and value log
    QStackedWidget* TrendNotebook = nullptr;
    TTwoParamMathFrame* TwoParamMathFrame1 = nullptr;
    QFrame* TrendPanel = nullptr;
    TTechGraph* TrendGraph = nullptr;   // owned by its view
    TTechGraphWidget* TrendGraphView = nullptr;
    QFrame* TrendZoomPanel = nullptr;
    THScopeButton* TrendXButton = nullptr;
    QStackedWidget* TrendControlNotebook = nullptr;
    QPushButton* AddChMathButton = nullptr;
    QPushButton* AddForMathButton = nullptr;
    QPushButton* EditMathButton = nullptr;
    QPushButton* DeleteMathButton = nullptr;
    QPushButton* MathOkPanel = nullptr;
    QListWidget* MathListBox = nullptr;
    QToolButton* StoreLogButton = nullptr;
    QLineEdit* TrendFileNameEdit = nullptr;
    QPushButton* LogFileButton = nullptr;
    QAction* Manual1 = nullptr;
    QAction* Halvenorhomepage1 = nullptr;
    QLabel* RegLine5Label = nullptr;
    // Status line
    QLabel* SysTimePanel = nullptr;
    QLabel* TimeInfoPanel = nullptr;
    QLabel* StoringInfoPanel = nullptr;
    QLabel* ErrMsgLabel = nullptr;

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
    void FreeCardFrames();
    void ClearDisplayChannelLists();
    std::vector<std::string> earlyProblems_;
    bool closed_ = false;
    bool closedDown_ = false;
    // Reports of the sibling link's creation, which runs before the
    // application's handler exists.
    std::vector<std::string> siblingProblems_;
    QObject* vqResizeHook_ = nullptr;

public:
    // Last, so that it goes first: the link stops and releases the sibling
    // while the window is whole.
    std::unique_ptr<TController> SiblingLink;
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
