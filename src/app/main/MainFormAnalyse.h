#pragma once
// The main window's analyse page: the file browser, the selected file's
// information and setup list, the overview's range and the load progress,
// and the global header dialog. The window builds the pages; this part adds
// the file's information tabs, binds the browser and serves them.
#include <cstdint>
#include <string>
#include <vector>

#include "app/main/AnalyseRules.h"

class QPainter;
class QRect;
class QTreeWidgetItem;

namespace kv {

class TMainForm;

class TMainFormAnalyse {
public:
    explicit TMainFormAnalyse(TMainForm& Form);
    TMainFormAnalyse(const TMainFormAnalyse&) = delete;
    TMainFormAnalyse& operator=(const TMainFormAnalyse&) = delete;

    void UpdateProgress();
    void OverviewMoved();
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

    std::string BrowsedFolder;
    std::vector<TSetupListRow> SetupRows;

private:
    TMainForm& f_;
};

} // namespace kv
