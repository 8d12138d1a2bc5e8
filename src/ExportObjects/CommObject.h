#pragma once
// The export framework: the base of every exporter, a fixed sequence of
// virtual steps, and the driver Export that walks the data file open for
// analysis group by group and block by block and feeds those steps with
// physical values. What an export takes from the main window comes in
// through TExportEnvironment.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ExportObjects/LoadEngine.h"

namespace kv {

class TGData;
class TLoadEngine2;
class TTrigger;
class TExportObject;

// The export progress form as the driver and the exporters see it: a status
// text (caption panel) and a gauge 0..100. This base holds the state only;
// the window (ExportProgressUnit) shows it.
class TExportProgress {
public:
    virtual ~TExportProgress() = default;
    // Shows the form and brings it to the front.
    virtual void Show() {}
    // Sets the status text and repaints at once.
    virtual void SetCaption(const std::string& text) { Caption = text; }
    virtual void SetProgress(int32_t percent) { Progress = percent; }

    std::string Caption = "Please wait while exporting ...";
    int32_t Progress = 0;
};

// What the exporters take from the main window; the main window binds it
// once (BindExportEnvironment) and rebinds the data set whenever it switches
// between the live and the recalled one (BindExportDataSet); every exporter
// copies it when created.
struct TExportEnvironment {
    TGData* Data = nullptr;                 // the current data set
    TLoadEngine2* LoadEngine2 = nullptr;    // the data-file reader, file open
    TLoadEngine* LoadEngine = nullptr;      // the sibling-format reader
    std::string VersionText;                // caption of the version label
    std::string ProgramFolder;              // templates, temporary files
    // A message box with the error icon and one OK button.
    std::function<void(const std::string& text)> ShowError;
    // A plain message with one OK button.
    std::function<void(const std::string& text)> ShowMessage;
    // Creates the progress form of one run (owner: the exporter). Without
    // it the run keeps a form without a window.
    std::function<std::unique_ptr<TExportProgress>(TExportObject& owner)> CreateProgressForm;
};
void BindExportEnvironment(const TExportEnvironment& env);
void BindExportDataSet(TGData* data);
const TExportEnvironment& ExportEnvironment();

// The store type and the triggers named in export headers: with S1, S2 the
// data set's first two store streams, "dynamic" when S1 is dynamic (its own
// trigger switches), else "static" (S1's triggers chosen by S2's switches).
struct TStoreTriggers {
    bool Dynamic = false;
    TTrigger* StartTrigger = nullptr;   // none when not chosen
    TTrigger* StopTrigger = nullptr;
};
TStoreTriggers ChooseStoreTriggers(const TGData& data);

// Number texts of the exporters, with the locale's decimal separator. A
// digits argument above 4 counts as 0 (no minimum exponent width).
std::string ExportGeneral(double value, int precision, int digits);
// General's text appended to out, for rows built value by value.
void AppendExportGeneral(std::string& out, double value, int precision, int digits);
// The decimal digits of Trunc(|x|), 1 below 10: the X texts' precision
// grows with them. EInvalidOp for what Trunc refuses (NaN, infinities).
int32_t IntegerDigits(double x);
std::string ExportExponent(double value, int precision, int digits);
std::string ExportFixed(double value, int precision, int digits);

class TExportObject {
public:
    TExportObject();
    virtual ~TExportObject();
    TExportObject(const TExportObject&) = delete;
    TExportObject& operator=(const TExportObject&) = delete;

    // Exports the window [start, stop] (ms relative to the trigger) of the
    // data file open in Env.LoadEngine2, described by Env.Data. True when
    // every step went well. Failures that reach the driver are shown as
    // "Error while exporting: %s"; a step reports its own. Either way
    // ErrorText holds the first failure's text (empty after success).
    bool Export(float start, float stop);
    std::string ErrorText;
    // The progress form of the current run, owned by Export (none outside it).
    TExportProgress* ExportProgressForm = nullptr;
    // The status text of the current progress form.
    void ShowExportStatus(const std::string& text);
    // The X field and one field per used channel, then EndHeader.
    void MakeStart();
    // Storing segments of the recording inside the sibling loader's window.
    int32_t CopyRealPosition();
    // The data folders an export of data holds: one per channel group with
    // stored channels (the headers' folder count).
    static int32_t ExportedFolderCount(const TGData& data);
    // The sample folded into the block (data set's block size).
    TBlockPosition NormalizePosition(TBlockPosition pair) const;
    // The data file a header names with its folder: the file open for
    // analysis (the analysed data set carries no name of its own), else
    // the data set's FileName.
    std::string DataFileName(const TGData& data) const;

    // Steps, in the order the driver calls them. A step with a log name of
    // its own reports its failure, and the driver goes on with the next.
    // Reports and returns.
    virtual void StartExport(TGData* data) = 0;
    virtual void PrepareExport(int32_t groupCount) = 0;
    virtual void StartDataFolder(const std::string& name) = 0;
    virtual void StartXField(const std::string& name, const std::string& unit) = 0;
    virtual void StartDataField(const std::string& name, const std::string& unit) = 0;
    virtual void EndHeader() = 0;
    virtual void StartValue(double x) = 0;
    virtual void StartAbsValue(double /*x*/) {}
    virtual void WriteValue(float value) = 0;
    virtual void EndValue() = 0;
    virtual void EndDataBlock() = 0;
    virtual void EndDataFolder() = 0;
    virtual void EndExport() = 0;

    double XStart = 0.0;
    std::string ExportFileName;
    std::string SourceFileName;
    // The data file open for analysis, with its folder (empty when the job
    // names none).
    std::string SourceFile;
    int32_t SampleCount = 0;
    double XDelta = 0.0;
    uint8_t EditTemplate = 0;
    int32_t SampleRate = 0;

    TExportEnvironment Env;

protected:
    void showError(const std::string& text) const;
    void showMessage(const std::string& text) const;

private:
    void exportGroups(float start, float stop);
};

} // namespace kv
