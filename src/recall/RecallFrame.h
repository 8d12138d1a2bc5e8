#pragma once
// The export page of the Analyse mode: post-processing in FlexPro or Excel
// through a template, export to a file of one of nine types, or to the
// clipboard. One exporter per run, driven over the whole recorded window.
#include <QFrame>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "ExportObjects/ExportFactory.h"
#include "recall/ExportKind.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace kv {

class TScopeData;

// Base of the print side panel: fills its parent and starts hidden.
class TPropertyFrame : public QFrame {
public:
    explicit TPropertyFrame(QWidget* parent = nullptr);
    virtual void PropertyChanged() {}
};

// What the frame takes from the main window.
struct TRecallEnvironment {
    TScopeData* Data = nullptr;    // the main window's data set (file open for analysis)
    std::string ProgramFolder;     // holds "Scripts"
    std::string DataFolder;        // first folder of the file export
    // The main window's place on the screen, for the FlexPro window.
    std::function<QRect()> MainWindowGeometry;
    // The data file open for analysis (empty when none is).
    std::function<std::string()> AnalysedFileName;
    // Message boxes: a warning or an error with OK, a warning with Yes/No.
    std::function<void(const std::string& text)> ShowWarning;
    std::function<void(const std::string& text)> ShowError;
    std::function<bool(const std::string& text)> AskYesNo;
    // After a FlexPro run: finds the first top-level window whose caption
    // begins with windowPrefix, moves it over geometry on top and shows it,
    // maximises its children whose caption begins with childPrefix (all when
    // empty); false when no window was found. This platform has no window
    // search across programs: without a handler nothing is placed.
    std::function<bool(const std::string& windowPrefix, const std::string& childPrefix, const QRect& geometry)>
        PlaceWindow;
};

// The extension of a file-type text: the four characters before its ")".
std::string ExportTypeExtension(const std::string& typeText);
// The typed name with the type's extension unless it ends in "." and three
// characters.
std::string ExportTargetName(const std::string& typed, const std::string& typeText);
// The first free user template: "Uscript" + 4 digits (plain digits from 1000).
std::string NextUserTemplateNumber(const std::string& scriptsFolder, const std::string& ext);

// The frame's pages; None shows none.
enum class TRecallScreen : int32_t { None = 0, FlexPro = 2, Excel = 3, FileExport = 4 };

class TRecallFrame : public QWidget {
public:
    explicit TRecallFrame(const TRecallEnvironment& env, QWidget* parent = nullptr);
    // The main window's data set, whenever it switches (live or recalled).
    void SetDataSet(TScopeData* dataSet) { env_.Data = dataSet; }

    void ShowScreen(TRecallScreen page);
    // Reports and returns.
    void SetDisplay();
    // True when the export ran and went well; a failure is shown under the
    // page (ExportStatusLabel) with its reason in LastExportError.
    // Reports and returns.
    bool ExportData(TExportKind mode, bool edit);
    bool ExportFile(int fileType, bool noQuestion);
    // True when the template was made and its first (edit) run went well.
    bool CreateTempLate(TExportKind mode, const std::string& name, const std::string& description,
                        const std::string& outputScript);
    void DelateTempLate(TExportKind mode);

    // Reports and returns.
    void NamesListBoxClick();
    void DescriptionsListBoxClick();
    // Reports and returns.
    void ExcelNamesListBoxClick();
    void ExcelDesListBoxClick();
    void NamesListBoxDblClick();
    void ExcelNamesListBoxDblClick();
    void FileTypeListBoxClick();
    void FileExportFileListClick();

    // The main window's settings steps: the default type at start, and
    // "Export data" (stores the selected type, then exports in mode).
    void ReadDefaultExport(const std::string& settingsFile);
    // The file type the page starts on: the stored one when its export can
    // run here, else the first in the list that can.
    void SelectDefaultExport(int32_t stored);
    // The mode the page starts on: post-processing in FlexPro or Excel when
    // its program is there and a template is selected, else the file export.
    TExportKind FirstExportMode() const;
    // Whether an export of the file type can run here now.
    bool FileTypeCanRun(const TExportFileType& type) const;
    bool ExportDataClick(TExportKind mode, const std::string& settingsFile);

    // The folder of the file export and its existing-files list.
    void SetExportFolder(const std::string& folder);
    const std::string& ExportFolder() const { return exportFolder_; }
    void RefreshFileList();
    std::string ScriptsFolder() const;
    // An Excel template is selected, its file and its workbook are there.
    bool ExcelTemplateReady() const;

    std::string TargetFile;
    // Why the last export failed (empty after one that went well or did
    // not run); the exporter's own text.
    std::string LastExportError;
    float RangeStart = 0.0f;
    float RangeEnd = 0.0f;

    QFrame* FlexProPanel;
    QFrame* ExcelPanel;
    QFrame* FileExportPanel;
    QLabel* FlexproLabel;
    QLabel* MSExcelLabel;
    QLabel* FileExportLabel;
    QListWidget* NamesListBox;
    QListWidget* DescriptionsListBox;
    QListWidget* FpsFileListBox;
    QListWidget* ExcelNamesListBox;
    QListWidget* ExcelDesListBox;
    QListWidget* ExcelFileListBox;
    QLineEdit* FileNameEdit;
    QListWidget* FileTypeListBox;
    QComboBox* FileExportDriveList;
    QListWidget* FileExportDirectoryList;
    QListWidget* FileExportFileList;
    QLabel* ExportStatusLabel;

private:
    void exportFailed(const std::string& why);
    // Makes the exporter of type for job, with the file open for analysis
    // as its source, and runs it over [start, stop]: true when it went
    // well, else LastExportError says why.
    // placeWindow: afterwards the outside program's window goes over the
    // main window (a FlexPro template run).
    bool runExport(const TExportFileType& type, TExportJob job, float start, float stop,
                   bool placeWindow = false);
    TExportJob templateJob(QListWidget* files, bool edit) const;
    void clearOutcome();
    void showOutcome(bool done);
    void fillTemplates(QListWidget* files, const char* mask, const char* section, QListWidget* names,
                       QListWidget* descriptions);
    void syncSelection(QListWidget* from, QListWidget* partner, QListWidget* files);
    std::string selectedFile(QListWidget* files) const;
    // A template is selected in files and its file is there.
    bool templateSelected(QListWidget* files) const;
    // A double click in a template list: the template run of mode, or the
    // box missingKey when no template file is selected.
    void runSelectedTemplate(const char* logName, QListWidget* files, TExportKind mode, const char* missingKey);
    void warn(const std::string& key);
    void fail(const std::string& key);
    void showError(const std::string& text);
    bool ask(const std::string& key);

    TRecallEnvironment env_;
    std::string exportFolder_;
    std::string fileMask_ = "*.fpd";
};

} // namespace kv
