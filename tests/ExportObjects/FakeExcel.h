#pragma once
// A recording stand-in for Excel's automation object: every call is logged
// as a line, workbooks hold named sheets whose cells are filled by Paste
// from the shared clipboard text, and SaveAs writes the sheets to the file
// (one "[name]" line per sheet, then its rows, tab-separated).
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ExportObjects/ExcelAutomation.h"
#include "platform/Exception.h"

namespace commtest {

struct FakeExcelWorld;

class FakeRange : public kv::TExcelRange {
public:
    FakeRange(FakeExcelWorld& w, kv::TExcelCell c) : world(w), cell(c) {}
    void Select() override;
    FakeExcelWorld& world;
    kv::TExcelCell cell;
};

class FakeSheet : public kv::TExcelSheet, public std::enable_shared_from_this<FakeSheet> {
public:
    FakeSheet(FakeExcelWorld& w, std::string n) : world(w), name(std::move(n)) {}
    void SetName(const std::string& n) override;
    void Select() override;
    kv::TExcelCell Cells(int32_t row, int32_t column) override { return {row, column}; }
    std::shared_ptr<kv::TExcelRange> Range(kv::TExcelCell a, kv::TExcelCell) override
    {
        return std::make_shared<FakeRange>(world, a);
    }
    void Paste() override;
    void Delete() override;

    // The cell text, "" when empty.
    std::string At(int32_t row, int32_t column) const
    {
        auto r = cells.find(row);
        if (r == cells.end() || size_t(column - 1) >= r->second.size())
            return "";
        return r->second[size_t(column - 1)];
    }
    int32_t LastRow() const { return cells.empty() ? 0 : cells.rbegin()->first; }

    FakeExcelWorld& world;
    std::string name;
    std::map<int32_t, std::vector<std::string>> cells;
};

class FakeWorkbook : public kv::TExcelWorkbook, public kv::TExcelSheets {
public:
    explicit FakeWorkbook(FakeExcelWorld& w) : world(w) {}
    std::shared_ptr<kv::TExcelSheet> WorkSheets(const std::string& name) override;
    std::shared_ptr<kv::TExcelSheets> WorkSheets() override;
    std::shared_ptr<kv::TExcelSheet> Add() override;
    void SaveAs(const std::string& fileName, std::optional<int32_t> format, const std::string& a,
                const std::string& b, bool c, bool d) override;

    std::shared_ptr<FakeSheet> Find(const std::string& name) const
    {
        for (const auto& s : sheets)
            if (s->name == name)
                return s;
        return nullptr;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (const auto& s : sheets)
            out.push_back(s->name);
        return out;
    }

    FakeExcelWorld& world;
    std::vector<std::shared_ptr<FakeSheet>> sheets;
    std::weak_ptr<FakeWorkbook> self;
};

struct FakeExcelWorld {
    std::vector<std::string> Log;
    std::string Clipboard;
    std::shared_ptr<FakeWorkbook> Active;
    std::shared_ptr<FakeSheet> Selected;
    kv::TExcelCell SelectedCell;
    int Created = 0;

    void log(const std::string& s) { Log.push_back(s); }
    std::shared_ptr<FakeWorkbook> newWorkbook(bool withDefaults)
    {
        auto wb = std::make_shared<FakeWorkbook>(*this);
        wb->self = wb;
        if (withDefaults)
            for (const char* n : {"Sheet1", "Sheet2", "Sheet3"})
                wb->sheets.push_back(std::make_shared<FakeSheet>(*this, n));
        Active = wb;
        return wb;
    }
    kv::TExcelFactory Factory();
};

class FakeWorkbooks : public kv::TExcelWorkbooks {
public:
    explicit FakeWorkbooks(FakeExcelWorld& w) : world(w) {}
    void Add() override
    {
        world.log("WorkBooks.Add");
        world.newWorkbook(true);
    }
    std::shared_ptr<kv::TExcelWorkbook> Open(const std::string& fileName, bool flag) override
    {
        world.log("WorkBooks.Open " + fileName + (flag ? " true" : " false"));
        std::ifstream f(fileName);
        if (!f)
            throw kv::Exception("cannot open " + fileName);
        auto wb = world.newWorkbook(false);
        // The template's sheets, by their "[name]" lines.
        for (std::string line; std::getline(f, line);)
            if (line.size() > 2 && line.front() == '[' && line.back() == ']')
                wb->sheets.push_back(std::make_shared<FakeSheet>(world, line.substr(1, line.size() - 2)));
        return wb;
    }
    FakeExcelWorld& world;
};

class FakeExcelApp : public kv::TExcelApplication {
public:
    explicit FakeExcelApp(FakeExcelWorld& w) : world(w) {}
    void SetDisplayAlerts(bool on) override { world.log(std::string("DisplayAlerts := ") + (on ? "true" : "false")); }
    std::shared_ptr<kv::TExcelWorkbooks> WorkBooks() override { return std::make_shared<FakeWorkbooks>(world); }
    std::shared_ptr<kv::TExcelWorkbook> WorkBooks(int32_t index) override
    {
        world.log("WorkBooks " + std::to_string(index));
        return world.Active;
    }
    std::shared_ptr<kv::TExcelSheet> WorkSheets(const std::string& name) override
    {
        return world.Active->WorkSheets(name);
    }
    void Quit() override { world.log("Quit"); }
    void SetVisible(bool on) override { world.log(std::string("Visible := ") + (on ? "true" : "false")); }
    FakeExcelWorld& world;
};

inline kv::TExcelFactory FakeExcelWorld::Factory()
{
    return [this]() -> std::shared_ptr<kv::TExcelApplication> {
        ++Created;
        log("create Excel.Application");
        return std::make_shared<FakeExcelApp>(*this);
    };
}

inline void FakeRange::Select()
{
    world.SelectedCell = cell;
}

inline void FakeSheet::SetName(const std::string& n)
{
    world.log("Name := " + n);
    name = n;
}

inline void FakeSheet::Select()
{
    world.log("Select " + name);
    world.Selected = shared_from_this();
}

inline void FakeSheet::Paste()
{
    world.log("Paste " + name + " at " + std::to_string(world.SelectedCell.Row) + "," +
              std::to_string(world.SelectedCell.Column));
    const std::string& t = world.Clipboard;
    int32_t row = world.SelectedCell.Row;
    size_t pos = 0;
    while (pos < t.size()) {
        size_t end = t.find('\r', pos);
        if (end == std::string::npos)
            end = t.size();
        std::vector<std::string>& r = cells[row];
        const std::string line = t.substr(pos, end - pos);
        size_t c = size_t(world.SelectedCell.Column - 1), p = 0;
        for (;;) {
            const size_t tab = line.find('\t', p);
            const std::string cell = line.substr(p, tab == std::string::npos ? std::string::npos : tab - p);
            if (!cell.empty()) {
                if (r.size() <= c)
                    r.resize(c + 1);
                r[c] = cell;
            }
            if (tab == std::string::npos)
                break;
            p = tab + 1;
            ++c;
        }
        if (r.empty())
            cells.erase(row);
        ++row;
        pos = end + 1;
    }
}

inline void FakeSheet::Delete()
{
    world.log("Delete " + name);
    auto& v = world.Active->sheets;
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->get() == this) {
            v.erase(it);
            return;
        }
}

inline std::shared_ptr<kv::TExcelSheet> FakeWorkbook::WorkSheets(const std::string& name)
{
    if (auto s = Find(name))
        return s;
    throw kv::Exception("no sheet " + name);
}

inline std::shared_ptr<kv::TExcelSheets> FakeWorkbook::WorkSheets() { return self.lock(); }

inline std::shared_ptr<kv::TExcelSheet> FakeWorkbook::Add()
{
    world.log("WorkSheets.Add");
    auto s = std::make_shared<FakeSheet>(world, "Sheet" + std::to_string(sheets.size() + 4));
    sheets.push_back(s);
    return s;
}

inline void FakeWorkbook::SaveAs(const std::string& fileName, std::optional<int32_t> format, const std::string& a,
                                 const std::string& b, bool c, bool d)
{
    world.log("SaveAs " + fileName + " " + (format ? std::to_string(*format) : "omitted") + " \"" + a + "\" \"" +
              b + "\" " + (c ? "true" : "false") + " " + (d ? "true" : "false"));
    std::ofstream f(fileName, std::ios::binary);
    for (const auto& s : sheets) {
        f << "[" << s->name << "]\n";
        for (const auto& [row, cells] : s->cells) {
            f << row;
            for (const auto& cell : cells)
                f << "\t" << cell;
            f << "\n";
        }
    }
}

} // namespace commtest
