#pragma once
// The main window's own controls: the widgets TMainForm builds
// (BuildControls) and wires to its handlers (menus, tool bars, the
// notebooks and the pages' frames, the storing and export pages, the status
// line), its timers, and the modal runs of its dialogs that tests answer in
// their own way. The window holds this list privately (ui_); the controls of
// an area are its part's (TSetupScreenControls, TCommandsControls,
// TMathControls, TAnalyseControls, TSiblingControls). The widgets belong to
// the window's widget tree.
#include <array>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;

namespace kv {

class TFileExistsForm;
class TGlobalHeaderForm;
class TGraphWidget;
class TPaintBox;
class TPreviewFrame;
class TPrintPropsFrame;
class TRecallFrame;
class TTrigSetupFrame;

struct TMainFormControls {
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
    QFrame* DummySetupPanel = nullptr;
    QFrame* SetupLabelsPanel = nullptr;
    QFrame* CardSetupPanel = nullptr;
    TPaintBox* ScalePaintBox = nullptr;
    QScrollArea* SetupScroll = nullptr;
    QWidget* SetupFrame1 = nullptr;   // the card setup frames' column
    // Display page
    QFrame* BackPanel = nullptr;
    QFrame* DisplayPanel = nullptr;   // holds the display frames
    QFrame* MenuOptionsPanel = nullptr;
    QProgressBar* LoadProgressBar = nullptr;
    QStackedWidget* MeasureNotebook = nullptr;
    QWidget* TriggerPage = nullptr;
    TTrigSetupFrame* TrigSetupFrame1 = nullptr;
    // Store page
    QFrame* CardAcqPanel = nullptr;
    TPaintBox* AcqScalePaintBox = nullptr;
    QPushButton* AbortButton = nullptr;
    // Analyse, print, export and channel-table pages
    QFrame* FileListPanel = nullptr;
    QFrame* DirContainerPanel = nullptr;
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
    // Sampling, scale, averaging and zoom controls of the display page
    // Status line
    QLabel* SysTimePanel = nullptr;
    QLabel* TimeInfoPanel = nullptr;
    QLabel* StoringInfoPanel = nullptr;
    QLabel* ErrMsgLabel = nullptr;

    // Panels: the scaling column's and the cursor column's, the overview
    // graph's window.
    TGraphWidget* OverviewView = nullptr;

    // Timers (created disabled).
    QTimer* StartTimer = nullptr;
    QTimer* GetDataTimer = nullptr;
    // Watches a recording started by remote control until the record road
    // has handled its end (the recording flag falls), then tells remote
    // control, which gives the user's naming back.
    QTimer* RemoteRecordWatch = nullptr;

    // ---- dialogs ---------------------------------------------------------------
    // The setup dialogs: the file chosen (empty: cancelled) and the
    // overwrite question (the window's own dialogs unless a test answers).
    std::function<std::string(bool Save, const std::string& Folder, const std::string& Name)> ChooseSetupFile;
    std::function<bool(const std::string& FileName)> ConfirmOverwrite;
    // The file-exists dialog's modal run; tests answer it.
    std::function<int(TFileExistsForm& Form)> ExecFileExistsDialog;
    // The header designer's modal run; tests answer it.
    std::function<int(TGlobalHeaderForm& Form)> ExecHeaderDesigner;
    // The save-file dialog, replaceable in tests: caption, filter, start
    // file, default extension; empty when cancelled.
    std::function<std::string(const std::string&, const std::string&, const std::string&, const std::string&)>
        SaveFileDialog;
};

} // namespace kv
