#pragma once
// Excel export by automation: a new workbook saved under the export file
// name, or a template's workbook filled, saved as a temporary workbook (or
// back onto the template) and left open for the user. Sheets are filled by
// pasting tab-separated text; a folder longer than a sheet continues on
// further sheets named folder + "-" + n.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ExportObjects/CommObject.h"
#include "ExportObjects/ExcelAutomation.h"

namespace kv {

// Deletes every "Temp*<ext>" in the folder; the first one deleted gives the
// result, else the first free "Temp" + 4 digits + ext (Temp0000 when none
// was found).
std::string NewTempFileName(const std::string& folder, const std::string& ext);
std::string NewExcelTempFileName(const std::string& programFolder);

constexpr int32_t kExcelSheetRows = 65536;
constexpr int32_t kExcelBlockStep = 20480;

class TExcelComm : public TExportObject {
public:
    TExcelComm();
    ~TExcelComm() override;

    void StartExport(TGData* data) override;
    void PrepareExport(int32_t) override {}
    void StartDataFolder(const std::string& name) override;
    void StartXField(const std::string& name, const std::string& unit) override;
    void StartDataField(const std::string& name, const std::string& unit) override;
    void EndHeader() override;
    void StartValue(double x) override;
    void WriteValue(float value) override;
    void EndValue() override;
    void EndDataBlock() override;
    void EndDataFolder() override;
    void EndExport() override;

    std::string BlockText;
    std::string RowText;
    int32_t PasteRow = 0;
    int32_t RowNumber = 0;
    bool NewWorkbook = true;
    bool DeleteDefaultSheets = false;
    std::string FolderName;
    bool Continued = false;
    int32_t SheetCount = 0;
    int32_t BlockFill = 0;
    int32_t XExtraDigits = 0;
    std::string TemplateDatabase;
    std::string OutputSheet;
    std::string WorkFile;
    std::string TemplateFile;
    std::shared_ptr<TExcelApplication> Excel;
    std::shared_ptr<TExcelWorkbook> Workbook;
    std::shared_ptr<TExcelSheet> Sheet;

    // Puts text on the clipboard for the next Paste (default: QClipboard).
    std::function<void(const std::string& text)> SetClipboardText;

private:
    void writeInfoSheet(const TGData& data);
    void selectSheet(const std::string& name);
    void selectCell(int32_t row, int32_t column);
    void paste(const std::string& text);
};

} // namespace kv
