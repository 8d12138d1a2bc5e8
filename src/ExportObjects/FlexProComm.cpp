#include "ExportObjects/FlexProComm.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ExportObjects/ExcelComm.h"
#include "ExportObjects/TextFileComm.h"
#include "Objects/DataUnit.h"
#include "Objects/StringUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

namespace fs = std::filesystem;

std::string NewFlexProTempFileName(const std::string& programFolder)
{
    return NewTempFileName(programFolder, ".fpd");
}

namespace {

void copyOver(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (fs::equivalent(from, to, ec))
        return;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec)
        throw EInOutError(Format("Cannot copy %s to %s: %s", {from, to, ec.message()}));
}

} // namespace

TFlexProComm::TFlexProComm()
    : OpenWithAssociatedProgram([](const std::string& f) {
          QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(f)));
      }),
      ConversionPause([] { std::this_thread::sleep_for(std::chrono::seconds(1)); })
{
}

TFlexProComm::~TFlexProComm()
{
    Database.reset();
    AccessObject.reset();
}

void TFlexProComm::createFormula(const std::string& name, const std::string& value, const std::string& unit)
{
    TFlexProFormula f;
    f.Name = name;
    f.Unit = unit;
    f.Value = value;
    Database->CreateFormula(f);
}

void TFlexProComm::openDatabase()
{
    try {
        Database = AccessObject->GetDatabaseAccess(WorkFile, "", true);
        return;
    } catch (const std::exception&) {
        // Silent: an older database: converted below, and a second failure raises.
    }
    const std::string before = ExportProgressForm ? ExportProgressForm->Caption : std::string();
    ShowExportStatus("FP database was created with older version. Try auto-convert ...");
    ConversionPause();
    try {
        std::shared_ptr<TFlexProApplication> app = FlexProFactory().CreateApplication();
        app->SetFileOpenDirectory("C:\\");
        app->SetDisplayAlerts(false);
        app->OpenDatabase(TemplateDatabase, 2);
        app->SetDisplayAlerts(true);
        app->Quit(2);
    } catch (const std::exception&) {
        // Silent: the second try below tells whether it helped.
    }
    auto restore = [&] {
        if (ExportProgressForm)
            ShowExportStatus(before);
    };
    try {
        copyOver(TemplateDatabase, WorkFile);
        Database = AccessObject->GetDatabaseAccess(WorkFile, "", true);
    } catch (const std::exception&) {
        restore();
        throw Exception(MsgStrings().GetMsg("strFlexproConvertNotPossible") + "\r\n" + "database : " +
                        TemplateDatabase);
    }
    restore();
}

void TFlexProComm::StartExport(TGData* data)
{
    // No handler of its own: a failure here ends the export in the driver.
    const TIniFile ini(TemplateFile);
    TemplateDatabase = Env.ProgramFolder + "/" + ini.ReadString("FlexPro", "DatabaseName", "");
    FolderPath = "\\" + ini.ReadString("FlexPro", "Folder", "");
    ini.ReadString("FlexPro", "SignalType", "Dataset");
    FieldLimit = kFlexProMaxFields;
    OutputName = "\\" + ini.ReadString("FlexPro", "OutputScript", "Results");
    for (int32_t i = 0; i < kFlexProMaxFields; ++i)
        FieldNames[size_t(i)] = "Signal" + std::to_string(i);
    std::error_code ec;
    if (!fs::is_regular_file(TemplateDatabase, ec)) {
        showMessage("Template database not found.");
        return;
    }
    if (editMode()) {
        WorkFile = TemplateDatabase;
    } else {
        WorkFile = FileMode ? ExportFileName : NewFlexProTempFileName(Env.ProgramFolder);
        copyOver(TemplateDatabase, WorkFile);
    }
    try {
        AccessObject = FlexProFactory().CreateAccessHelper();
    } catch (const std::exception&) {
        throw Exception("Flexpro ActiveX controls not found.");
    }
    openDatabase();
    const TStoreTypeLines st = StoreTypeLines(*data);
    createFormula("StartDate", std::to_string(DateTimeToUnixSeconds(data->StartTime)));
    createFormula("FileName", DataFileName(*data));
    createFormula("SampleRate", std::to_string(data->SampleRate), "Hz");
    createFormula("StoreType", st.StoreType);
    if (st.HasStart)
        createFormula("StartTrigger", st.StartTrigger);
    if (st.HasStop)
        createFormula("StopTrigger", st.StopTrigger);
}

void TFlexProComm::StartDataFolder(const std::string& name)
{
    Guarded("FlexProComm.StartDataFolder", [&] {
        FieldLimit = kFlexProMaxFields;
        if (!Database)
            throw Exception("No FlexPro database");
        std::string folder = name;
        Database->CreateFolder(folder, "\\", "", true);
        FolderPath = "\\" + name;
        FieldCount = 0;
    });
}

void TFlexProComm::StartXField(const std::string& name, const std::string& unit)
{
    XName = name;
    XUnit = unit;
}

void TFlexProComm::StartDataField(const std::string& name, const std::string& unit)
{
    Guarded("FlexProComm.StartDataField", [&] {
        if (FieldCount >= FieldLimit)
            return;
        if (!Database)
            throw Exception("No FlexPro database");
        TField& f = Fields[size_t(FieldCount)];
        f.Fill = 0;
        f.Written = 0;
        f.ChunkSize = std::clamp(SampleCount, 0, kFlexProMaxChunk);
        f.Chunk.assign(size_t(f.ChunkSize), 0.0f);
        TFlexProSignalArgs a;
        a.ObjectName = FieldNames[size_t(FieldCount)];
        a.FolderPath = FolderPath;
        a.FieldName = name;
        a.XName = XName;
        a.FieldUnit = unit;
        a.XUnit = XUnit;
        a.XStart = XStart;
        a.XStep = XDelta;
        Signals[size_t(FieldCount)] = Database->CreateSignal(a);
        ++FieldCount;
    });
}

void TFlexProComm::EndHeader()
{
    FieldLimit = std::min(FieldLimit, FieldCount);
}

void TFlexProComm::WriteValue(float value)
{
    Guarded("FlexProComm.WriteValue", [&] {
        const int32_t k = CurrentField++;
        if (k >= FieldLimit)
            return;
        TField& f = Fields[size_t(k)];
        // More rows than the folder announced: refuse instead of writing
        // past the chunk.
        if (f.Fill >= f.ChunkSize)
            throw ERangeError(Format("More values than announced for %s", {FieldNames[size_t(k)]}));
        f.Chunk[size_t(f.Fill)] = value;
        ++f.Fill;
        if (f.Fill == f.ChunkSize) {
            Signals[size_t(k)]->Write(f.Chunk, NoValue);
            f.Fill = 0;
            f.Written += f.ChunkSize;
            if (SampleCount - f.Written < f.ChunkSize) {
                f.ChunkSize = std::max(SampleCount - f.Written, 0);
                f.Chunk.assign(size_t(f.ChunkSize), 0.0f);
            }
        }
    });
}

void TFlexProComm::EndDataBlock()
{
    Guarded("FlexProComm.EndDataBlock", [&] {
        for (int32_t k = 0; k < FieldLimit; ++k) {
            TField& f = Fields[size_t(k)];
            std::shared_ptr<TFlexProSignal> signal = std::move(Signals[size_t(k)]);
            // The values not yet sent (none when the chunks came out even).
            f.Chunk.resize(size_t(f.Fill));
            if (signal) {
                signal->Write(f.Chunk, NoValue);
                signal->Flush();
            }
            f.Chunk.clear();
            f.Chunk.shrink_to_fit();
            f.Fill = 0;
        }
    });
}

void TFlexProComm::EndExport()
{
    Guarded("FlexProComm.EndExport", [&] {
        Database.reset();
        AccessObject.reset();
        if (!FileMode) {
            if (!WorkFile.empty())
                OpenWithAssociatedProgram(WorkFile);
            AccessObject = FlexProFactory().CreateAccessHelper();
        }
    });
}

} // namespace kv
