#include "ExportObjects/ExportFactory.h"

#include "ExportObjects/AtiComm.h"
#include "ExportObjects/ClipBrdComm.h"
#include "ExportObjects/DiademComm.h"
#include "ExportObjects/ExcelAutomation.h"
#include "ExportObjects/ExcelComm.h"
#include "ExportObjects/ExportFile.h"
#include "ExportObjects/FlexProAutomation.h"
#include "ExportObjects/FlexProComm.h"
#include "ExportObjects/MagaliComm.h"
#include "ExportObjects/MarlowinExport.h"
#include "ExportObjects/MatlabComm.h"
#include "ExportObjects/TextFileComm.h"
#include "ExportObjects/UnvComm.h"
#include "Objects/Utils.h"

namespace kv {

bool TExportRun::Run(float start, float stop)
{
    ErrorText.clear();
    bool done = false;
    {
        // A full disk fails every row of a text export alike: the log gets
        // the failure once, and how often it came.
        TReportMerge merge("in this export");
        done = execute(start, stop);
    }
    if (!done && ErrorText.empty())
        ErrorText = "nothing was exported";
    return done;
}

namespace {

// An exporter of the export driver; its outcome is the driver's.
template <class T>
class TDriverRun : public TExportRun {
public:
    explicit TDriverRun(const TExportJob& job)
    {
        Exporter.ExportFileName = job.TargetFile;
        // The headers' "File name" line names the recalled file, not nothing.
        Exporter.SourceFileName = ExtractFileName(job.SourceFile);
        Exporter.SourceFile = job.SourceFile;
    }
    T Exporter;

protected:
    bool execute(float start, float stop) override
    {
        if (Exporter.Export(start, stop))
            return true;
        ErrorText = Exporter.ErrorText;
        return false;
    }
};

template <class T>
std::unique_ptr<TExportRun> MakeDriverRun(const TExportJob& job)
{
    return std::make_unique<TDriverRun<T>>(job);
}

// FlexPro and Excel: the template, and whether the run edits it.
template <class T>
void TakeTemplate(T& exporter, const TExportJob& job)
{
    exporter.TemplateFile = job.TemplateFile;
    exporter.EditTemplate = job.EditTemplate ? 1 : 0;
}

class TFlexProRun : public TDriverRun<TFlexProComm> {
public:
    explicit TFlexProRun(const TExportJob& job) : TDriverRun(job)
    {
        Exporter.FileMode = !job.TemplateRun;
        TakeTemplate(Exporter, job);
    }

protected:
    bool execute(float start, float stop) override
    {
        const bool done = TDriverRun::execute(start, stop);
        OutputWindow = Exporter.OutputName;
        if (!OutputWindow.empty() && OutputWindow[0] == '\\')
            OutputWindow.erase(0, 1);
        return done;
    }
};

class TExcelRun : public TDriverRun<TExcelComm> {
public:
    explicit TExcelRun(const TExportJob& job) : TDriverRun(job)
    {
        Exporter.NewWorkbook = !job.TemplateRun;
        TakeTemplate(Exporter, job);
    }
};

class TMatlabRun : public TDriverRun<TMatlabComm> {
public:
    using TDriverRun::TDriverRun;
    bool Available() override { return Exporter.LibrariesAvailable(); }
};

class TAtiRun : public TDriverRun<TAtiComm> {
public:
    using TDriverRun::TDriverRun;
    bool Available() override { return Exporter.Available != 0; }
};

// The sibling product's data file: its own writer, not the export driver.
class TSiblingRun : public TExportRun {
public:
    explicit TSiblingRun(const TExportJob& job)
    {
        Writer.DataSet = job.Data;
        Writer.FileName = job.TargetFile;
    }
    TVoskExport Writer;

protected:
    bool execute(float, float) override
    {
        Writer.ExportData();
        // A file without data was reported as such, not as an export.
        if (Writer.DataBytes > 0 && Writer.ErrorText.empty())
            return true;
        ErrorText = Writer.ErrorText;
        return false;
    }
};

template <class T>
std::unique_ptr<TExportRun> Make(const TExportJob& job)
{
    return std::make_unique<T>(job);
}

} // namespace

// The header's extern declaration gives the table external linkage.
constexpr std::array<TExportFileType, 9> kExportFileTypes{{
    {exFlexPro, "Flexpro (*.fpd)", ".fpd",
     {.NeedsTemplate = true, .WindowCaption = "FlexPro", .Present = FlexProAvailable}, Make<TFlexProRun>},
    {exExcel, "Excel (*.xls)", ".xls", {.Present = ExcelAvailable}, Make<TExcelRun>},
    {exMarlowin, "Marlowin5 (*.dat)", ".dat", {}, Make<TSiblingRun>},
    {exDiadem, "DIAdem (*.dat)", ".dat", {}, MakeDriverRun<TDiademComm>},
    {exMatlab, "Matlab (*.mat)", ".mat", {.LibraryMissing = "RecallMatlabError"}, Make<TMatlabRun>},
    {exUnv, "Universal file format 58 (*.unv)", ".unv", {}, MakeDriverRun<TUnvComm>},
    {exAti, "iDEAS time history (*.ati)", ".ati", {.LibraryMissing = "RecallATIError"}, Make<TAtiRun>},
    {exText, "Text (*.txt)", ".txt", {}, MakeDriverRun<TTextFileComm>},
    {exMagali, "Magali (*.cnf)", ".cnf", {}, MakeDriverRun<TMagaliCommExport>},
}};

namespace {

// The stored numbers are the places in the list, and each extension is the
// one its text shows.
constexpr bool TableHolds()
{
    for (size_t i = 0; i < kExportFileTypes.size(); ++i) {
        const TExportFileType& t = kExportFileTypes[i];
        if (t.Index != int32_t(i) || ListTextExtension(t.Text) != t.Extension)
            return false;
    }
    return true;
}
static_assert(TableHolds(), "an export file type out of its place, or an extension its text does not show");

} // namespace

const TExportFileType kClipboardExport{-1, "Clipboard", "", {}, MakeDriverRun<TClipComm>};

const TExportFileType* FindExportFileType(int32_t index)
{
    if (index < 0 || index >= int32_t(kExportFileTypes.size()))
        return nullptr;
    return &kExportFileTypes[size_t(index)];
}

bool ExportCanRun(const TExportFileType& type)
{
    if (type.Options.Present)
        return type.Options.Present();
    return type.Make(TExportJob{})->Available();
}

} // namespace kv
