#include "ExportObjects/ExcelComm.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "ExportObjects/ClipBrdComm.h"
#include "ExportObjects/TextFileComm.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

namespace kv {

namespace fs = std::filesystem;

std::string NewTempFileName(const std::string& folder, const std::string& ext)
{
    bool found = false;
    std::error_code ec;
    std::string result;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 + ext.size() || !SameText(name.substr(0, 4), "Temp") ||
            !SameText(name.substr(name.size() - ext.size()), ext))
            continue;
        found = true;
        std::error_code rm;
        if (fs::remove(entry.path(), rm) && result.empty())
            result = folder + "/" + name;
    }
    if (!result.empty())
        return result;
    if (!found)
        return folder + "/Temp0000" + ext;
    for (int n = 0;; ++n) {
        const std::string name = folder + "/Temp" + Format("%.4d", {n}) + ext;
        if (!fs::exists(name, ec))
            return name;
    }
}

std::string NewExcelTempFileName(const std::string& programFolder)
{
    return NewTempFileName(programFolder, ".xls");
}

TExcelComm::TExcelComm() : SetClipboardText(PutTextOnClipboard) {}

TExcelComm::~TExcelComm() = default;

void TExcelComm::selectCell(int32_t row, int32_t column)
{
    if (!Sheet)
        throw Exception("No Excel worksheet");
    const TExcelCell c = Sheet->Cells(row, column);
    Sheet->Range(c, c)->Select();
}

void TExcelComm::paste(const std::string& text)
{
    if (!Sheet)
        throw Exception("No Excel worksheet");
    SetClipboardText(text);
    Sheet->Paste();
}

void TExcelComm::selectSheet(const std::string& name)
{
    try {
        Sheet = Workbook->WorkSheets(name);
        Sheet->Select();
    } catch (const std::exception&) {
        // No sheet of that name yet: the export makes it.
        Sheet = Workbook->WorkSheets()->Add();
        Sheet->SetName(name);
        Sheet->Select();
    }
}

void TExcelComm::StartExport(TGData* data)
{
    Guarded("ExcelComm.StartExport", [&] {
        SheetCount = 0;
        if (NewWorkbook) {
            try {
                Excel = ExcelFactory()();
                Excel->SetDisplayAlerts(false);
                Excel->WorkBooks()->Add();
                Workbook = Excel->WorkBooks(1);
            } catch (const std::exception&) {
                throw Exception("Could not find Excel application.");
            }
        } else {
            const TIniFile ini(TemplateFile);
            TemplateDatabase = Env.ProgramFolder + "/" + ini.ReadString("Excel", "DatabaseName", "");
            OutputSheet = ini.ReadString("Excel", "OutputScript", "");
            std::error_code ec;
            if (!fs::is_regular_file(TemplateDatabase, ec))
                throw Exception("Template database not found.");
            WorkFile = EditTemplate ? TemplateDatabase : NewExcelTempFileName(Env.ProgramFolder);
            try {
                Excel = ExcelFactory()();
                Workbook = Excel->WorkBooks()->Open(TemplateDatabase, true);
            } catch (const std::exception&) {
                throw Exception("Could not open Excel database.");
            }
        }
        DeleteDefaultSheets = true;
        writeInfoSheet(*data);
        XExtraDigits = int32_t(FloatToStr(SampleRate / 1000.0).size());
    });
}

void TExcelComm::writeInfoSheet(const TGData& data)
{
    selectSheet("DataInfo");
    const TStoreTypeLines st = StoreTypeLines(data);
    std::string text = "Datafile:\t" + DataFileName(data) + "\r";
    text += "\t\r";
    text += "Start date:\t" + DateToStr(data.StartTime) + "\r";
    text += "Start time:\t" + TimeToStr(data.StartTime) + "\r";
    text += "StoreType:\t" + st.StoreType + "\r";
    if (st.HasStart)
        text += "Start trigger used:\t" + st.StartTrigger + "\r";
    if (st.HasStop)
        text += "Stop trigger used:\t" + st.StopTrigger + "\r";
    text += "\t\r";
    selectCell(1, 1);
    paste(text);
    BlockText.clear();
}

void TExcelComm::StartDataFolder(const std::string& name)
{
    try {
        std::string sheetName = name;
        if (!Continued) {
            FolderName = name;
            SheetCount = 0;
        } else {
            ++SheetCount;
            sheetName = name + "-" + std::to_string(SheetCount);
        }
        if (!Workbook)
            throw Exception("No Excel workbook");
        selectSheet(sheetName);
        if (NewWorkbook && DeleteDefaultSheets) {
            for (const char* s : {"Sheet1", "Sheet2", "Sheet3"}) {
                try {
                    Excel->WorkSheets(s)->Delete();
                } catch (const std::exception&) {
                    // Silent: a workbook without that default sheet: nothing to delete.
                }
            }
            DeleteDefaultSheets = false;
        }
    } catch (...) {
        showMessage("Could not open Excel worksheet");
    }
}

void TExcelComm::StartXField(const std::string& name, const std::string& unit)
{
    Guarded("ExcelComm.StartXField", [&] {
        BlockText = name + " [" + unit + "]\t";
    });
}

void TExcelComm::StartDataField(const std::string& name, const std::string& unit)
{
    Guarded("ExcelComm.StartDataField", [&] {
        BlockText += name + " [" + unit + "]\t";
    });
}

void TExcelComm::EndHeader()
{
    Guarded("ExcelComm.EndHeader", [&] {
        BlockText += "\r";
        selectCell(1, 1);
        paste(BlockText);
        RowText.clear();
        BlockText.assign(size_t(kExcelBlockStep), ' ');
        BlockFill = 0;
        PasteRow = 1;
        RowNumber = 2;
    });
}

void TExcelComm::StartValue(double x)
{
    // Not caught here: a failure ends the export in the driver.
    if (RowNumber >= kExcelSheetRows) {
        EndDataBlock();
        EndDataFolder();
        Continued = true;
        StartDataFolder(FolderName);
        MakeStart();
        Continued = false;
    }
    if (RowNumber < kExcelSheetRows) {
        AppendExportGeneral(RowText, x, IntegerDigits(x) + XExtraDigits, 2);
        RowText += '\t';
    }
}

void TExcelComm::WriteValue(float value)
{
    Guarded("ExcelComm.WriteValue", [&] {
        if (RowNumber < kExcelSheetRows) {
            AppendExportGeneral(RowText, value, 5, 5);
            RowText += '\t';
        }
    });
}

void TExcelComm::EndValue()
{
    Guarded("ExcelComm.EndValue", [&] {
        if (RowNumber < kExcelSheetRows) {
            RowText += "\r";
            ++RowNumber;
            if (size_t(BlockFill) + RowText.size() + 1 > BlockText.size())
                BlockText.resize(BlockText.size() + std::max<size_t>(kExcelBlockStep, RowText.size() + 1), ' ');
            BlockText.replace(size_t(BlockFill), RowText.size(), RowText);
            BlockFill += int32_t(RowText.size());
            RowText.clear();
        }
    });
}

void TExcelComm::EndDataBlock()
{
    Guarded("ExcelComm.EndDataBlock", [&] {
        selectCell(PasteRow + 1, 1);
        BlockText.resize(size_t(std::clamp<int32_t>(BlockFill, 0, int32_t(BlockText.size()))));
        paste(BlockText);
        PasteRow = RowNumber;
        BlockText.clear();
        RowText.clear();
        BlockFill = 0;
    });
}

void TExcelComm::EndDataFolder()
{
    PasteRow = 0;
    RowNumber = 0;
}

void TExcelComm::EndExport()
{
    // Not caught here: a failure ends the export in the driver.
    selectCell(1, 1);
    if (NewWorkbook) {
        Workbook->SaveAs(ExportFileName, std::nullopt, "", "", false, false);
        Excel->Quit();
        Sheet.reset();
        Workbook.reset();
        Excel.reset();
        return;
    }
    try {
        Workbook->WorkSheets(OutputSheet)->Select();
    } catch (const std::exception&) {
        // Silent: a template without its output sheet opens on the sheet it has.
    }
    try {
        if (EditTemplate) {
            std::error_code ec;
            fs::remove(WorkFile, ec);
            Workbook->SaveAs(WorkFile, 17, "", "", false, false);
        } else {
            Workbook->SaveAs(WorkFile, std::nullopt, "", "", false, false);
        }
    } catch (const std::exception&) {
        // Silent: Excel stays open with the workbook shown; the user saves it there.
    }
    Excel->SetVisible(true);
}

} // namespace kv
