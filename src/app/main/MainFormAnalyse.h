#pragma once
// The main window's analyse page: the folder tree and the file browser, the
// selected file's information and setup list, the overview's range and the
// load progress, and the global header dialog. The part builds and owns the
// browser, the folder tree and the page control under them ("Settings",
// "Events", "Data header"); what it needs of the window is TAnalyseHost.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/AnalyseRules.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QListWidget;
class QObject;
class QPainter;
class QRect;
class QScrollArea;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace kv {

class TContainerForm;
class TDirObject;
class TDisplayFrame;
class TDisplayFrames;
class TLoadEngine2;
class TMainSession;
class TMarlowinFileListView;
class TOverviewGraph;

// What the analyse part uses of the window.
class TAnalyseHost {
public:
    virtual ~TAnalyseHost() = default;
    // The window, for the part's boxes and dialogs.
    virtual QWidget* Window() = 0;
    // The reader of the file analysed (and of the browser's previews).
    virtual TLoadEngine2& FileReader() = 0;
    virtual TOverviewGraph* OverviewGraph() = 0;
    // The display frame set of the window (its first) and its current frame.
    virtual TDisplayFrames* FrameSet() = 0;
    virtual TDisplayFrame* CurrentFrame() = 0;
    virtual void SetCurrentFrame(TDisplayFrame* Frame) = 0;
    // The group whose blocks load now (the load progress counts by it).
    virtual void SetLoadingGroup(int32_t Index) = 0;
    virtual void ResetLoadProgress() = 0;
    // The opened record on the display: the first screen, its channels.
    virtual void ShowRecord() = 0;
    // The zoom read-out after a zoom reset, the graph not painted for it.
    virtual void ShowResetZoom() = 0;
    // The cursors page of the analysed file, its button down.
    virtual void ShowCursorsPage() = 0;
    // The storing page's file name (the name without folder and extension).
    virtual void ShowStoringFileName(const std::string& Name) = 0;
};

// The part's controls.
struct TAnalyseControls {
    TMarlowinFileListView* FileListView = nullptr;
    // The selected file's setup: under the browser, or filling the channel
    // table's page.
    QTabWidget* AnalysePageControl = nullptr;
    QTreeWidget* SetupListView = nullptr;
    QLabel* InfoSampleRateLabel = nullptr;
    QLabel* InfoDateTimeLabel = nullptr;
    QLabel* InfoTrig1Label = nullptr;
    QLabel* InfoChCountLabel = nullptr;
    QScrollArea* QuickViewScrollBox = nullptr;
    QFrame* QuickViewDirPanel = nullptr;
    QListWidget* EventsListBox = nullptr;
    // The header dialog's modal run; tests answer it.
    std::function<int(TContainerForm& Form)> ExecHeaderDialog;
};

class TMainFormAnalyse {
public:
    TMainFormAnalyse(TMainSession& Session, TAnalyseHost& Host);
    ~TMainFormAnalyse();
    TMainFormAnalyse(const TMainFormAnalyse&) = delete;
    TMainFormAnalyse& operator=(const TMainFormAnalyse&) = delete;

    // ---- building (in the window's order of creation) ------------------------
    // The page control under the browser's place on the data-file page.
    void BuildPageControl(QWidget* BrowserPage, QBoxLayout* Column);
    // The browser on the reader and the folder tree in their panels.
    void BuildBrowser(QWidget* FilePanel, QWidget* FolderPanel);
    // The file's information tabs and the browser's events bound.
    void ConnectAnalysePage();

    // ---- what the window asks ---------------------------------------------------
    // The page control onto a page of the main notebook: under the browser
    // on the data-file page, filling the channel table's page.
    void PlacePageControl(QWidget* Page);
    // The data-file page shown: its folder tree refreshed when the folders
    // changed, else the browser's reading resumed where opening a file
    // stopped it.
    void ShowBrowser();
    // The browser's worker stopped (leaving the page, closing).
    void StopBrowsing();
    // The folder tree opened at a folder.
    void ExpandFolder(const std::string& Folder);

    void UpdateProgress();
    // Reports and returns.
    void OverviewMoved();
    void DirTreeClick();
    void DataDirChanged();
    void FileListSelectItem(bool Selected);
    void AnalysesListViewDblClick();
    void LoadFileInfo();
    // Reports and returns.
    void ShowAnalysisSetUp();
    void ShowEmptyAnalysisSetup();
    void SetupColumnList();
    void GetItemX1X2(int32_t Column, int32_t& X1, int32_t& X2);
    void SetupListViewDrawItem(QPainter* Painter, const QRect& Rect, int Index, bool Selected);
    bool ShowGlobalHeaderDialog(bool Force, bool After);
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

    std::string BrowsedFolder;
    std::vector<TSetupListRow> SetupRows;

private:
    friend struct TMainFormTestAccess;
    TMainSession& session_;
    TAnalyseHost& host_;
    TAnalyseControls ui_;
    QWidget* browserPage_ = nullptr;
    std::unique_ptr<TDirObject> dirObject_;
    // The controls' signal connections end with the part.
    std::unique_ptr<QObject> context_;
};

} // namespace kv
