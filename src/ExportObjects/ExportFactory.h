#pragma once
// The exporters the export page offers, one descriptor each: its number,
// its text in the list of file types, its extension, what it needs, and the
// factory that makes it for one run. The export page goes through this
// table alone; nothing else asks which exporter it has, and every run tells
// its outcome the same way, the sibling-file writer's too.
//
// A new exporter: its unit under ExportObjects and one row in
// ExportFactory.cpp (a new number, at the end of the list).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kv {

class TGData;

// The file types by number: the row of the export page's list and the
// value stored as [General] DefaultExport, so a number never changes.
enum TExportFileIndex : int32_t {
    exFlexPro = 0, exExcel = 1, exMarlowin = 2, exDiadem = 3, exMatlab = 4,
    exUnv = 5, exAti = 6, exText = 7, exMagali = 8,
};

// What one run is given.
struct TExportJob {
    TGData* Data = nullptr;      // the recalled data set (the sibling writer's source)
    std::string TargetFile;      // the file of a file export
    std::string SourceFile;      // the data file open for analysis (some headers name it)
    std::string TemplateFile;    // FlexPro, Excel: the template (.fps, .xps)
    // Post-processing through TemplateFile (FlexPro, Excel), not a file export.
    bool TemplateRun = false;
    bool EditTemplate = false;   // a template run that fills the template itself
};

// One exporter, made for one run.
class TExportRun {
public:
    virtual ~TExportRun() = default;
    // False when an outside library it needs cannot be loaded: then it must
    // not run.
    virtual bool Available() { return true; }
    // Exports [start, stop] (ms relative to the trigger). True when it went
    // well; otherwise ErrorText says why (the first failure). A failure
    // that repeats within the run is reported once, then once more with
    // its count when the run ends.
    bool Run(float start, float stop);

    std::string ErrorText;
    // After a template run: the outside program's child window to maximise
    // (FlexPro's output); empty for all of them.
    std::string OutputWindow;

protected:
    // The export itself; sets ErrorText when it returns false.
    virtual bool execute(float start, float stop) = 0;
};

struct TExportOptions {
    // Its file export fills a copy of the first FlexPro template's
    // database; without a template nothing runs, and nothing is said.
    bool NeedsTemplate = false;
    // The message-table key of the warning shown when an outside library it
    // needs is missing (then nothing runs).
    const char* LibraryMissing = nullptr;
    // After a template run the window of the outside program whose caption
    // begins with this is placed over the main window.
    const char* WindowCaption = nullptr;
    // Whether the outside program it drives is there, asked without
    // starting it; none: the exporter's own Available().
    bool (*Present)() = nullptr;
};

struct TExportFileType {
    int32_t Index;          // TExportFileIndex; none (-1) for the clipboard
    const char* Text;       // as the list shows it: "Text (*.txt)"
    const char* Extension;  // ".txt": the four characters before the text's ")"
    TExportOptions Options;
    std::unique_ptr<TExportRun> (*Make)(const TExportJob& job);

    // The mask of the existing-files list: "*.txt".
    std::string Mask() const { return std::string("*") + Extension; }
};

// The file types, in the order of their numbers.
extern const std::array<TExportFileType, 9> kExportFileTypes;
// The clipboard export: not a file type, so not in the list.
extern const TExportFileType kClipboardExport;
// The file type of a number; none for a number without one.
const TExportFileType* FindExportFileType(int32_t index);
// Whether an export of the type can run on this machine: the outside
// program or library it needs is there (a FlexPro export also needs a
// template, which the export page knows).
bool ExportCanRun(const TExportFileType& type);

// The extension of a list text: the four characters before its ")" (empty
// when there are none).
constexpr std::string_view ListTextExtension(std::string_view text)
{
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos || close < 4)
        return {};
    return text.substr(close - 4, 4);
}

} // namespace kv
