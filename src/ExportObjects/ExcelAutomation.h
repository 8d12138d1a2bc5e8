#pragma once
// What the Excel exporter uses of Excel's automation object
// ("Excel.Application"): exactly these members, with their arguments in the
// order the calls pass them. On this platform LibreOffice Calc stands in
// for Excel (ExcelCalc); tests also drive a recording fake.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kv {

struct TExcelCell {
    int32_t Row = 1;
    int32_t Column = 1;
};

class TExcelRange {
public:
    virtual ~TExcelRange() = default;
    virtual void Select() = 0;
};

class TExcelSheet {
public:
    virtual ~TExcelSheet() = default;
    virtual void SetName(const std::string& name) = 0;             // Name := name
    virtual void Select() = 0;
    virtual TExcelCell Cells(int32_t row, int32_t column) = 0;
    virtual std::shared_ptr<TExcelRange> Range(TExcelCell first, TExcelCell last) = 0;
    // Pastes the clipboard's text at the selection: tab-separated cells,
    // carriage-return-separated rows.
    virtual void Paste() = 0;
    virtual void Delete() = 0;
};

class TExcelSheets {
public:
    virtual ~TExcelSheets() = default;
    // Add with its one argument left out: a new sheet.
    virtual std::shared_ptr<TExcelSheet> Add() = 0;
};

class TExcelWorkbook {
public:
    virtual ~TExcelWorkbook() = default;
    // The sheet of that name; raises when the workbook has none.
    virtual std::shared_ptr<TExcelSheet> WorkSheets(const std::string& name) = 0;
    virtual std::shared_ptr<TExcelSheets> WorkSheets() = 0;
    // SaveAs(file name, file format (omitted, or 17 = template), "", "",
    // false, false).
    virtual void SaveAs(const std::string& fileName, std::optional<int32_t> fileFormat,
                        const std::string& password, const std::string& writeResPassword,
                        bool readOnlyRecommended, bool createBackup) = 0;
};

class TExcelWorkbooks {
public:
    virtual ~TExcelWorkbooks() = default;
    virtual void Add() = 0;
    virtual std::shared_ptr<TExcelWorkbook> Open(const std::string& fileName, bool flag) = 0;
};

class TExcelApplication {
public:
    virtual ~TExcelApplication() = default;
    virtual void SetDisplayAlerts(bool on) = 0;
    virtual std::shared_ptr<TExcelWorkbooks> WorkBooks() = 0;
    virtual std::shared_ptr<TExcelWorkbook> WorkBooks(int32_t index) = 0;
    virtual std::shared_ptr<TExcelSheet> WorkSheets(const std::string& name) = 0;
    virtual void Quit() = 0;
    virtual void SetVisible(bool on) = 0;
};

using TExcelFactory = std::function<std::shared_ptr<TExcelApplication>()>;

// Creating "Excel.Application" on this platform: a LibreOffice Calc of its
// own; raises when LibreOffice is not installed.
std::shared_ptr<TExcelApplication> CreateExcelApplication();

// The factory the Excel exporter uses (tests bind their fake).
void BindExcelFactory(TExcelFactory factory);
const TExcelFactory& ExcelFactory();
// Whether an Excel application can be had here, without starting one: a
// bound one, or LibreOffice Calc installed.
bool ExcelAvailable();

} // namespace kv
