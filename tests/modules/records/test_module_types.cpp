// The module type table against the listed rows in the fixture file: every
// name, unit text, range name, filter name byte for byte, every gain and
// offset bit for bit, and the placeholder columns.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "modules/records/DaqModuleTypes.h"

using namespace kv;

namespace {

// Gain and Offset hold the listed text already turned into a float, because the table is compared
// with them bit for bit and not within a tolerance.
struct TListedRange {
    std::string Name;
    float Gain;
    float Offset;
};

// RangesAs and FiltersAs keep the raw cell and stay empty unless the cell points to another row.
// Count comes from the row's own cell and is not taken over with the ranges.
struct TListedRow {
    std::string Name;
    int Count = 0;
    std::string Q, CU, MU;
    std::vector<TListedRange> Ranges;
    std::string RangesAs;   // "as type N"
    int FilterCount = 0;
    std::vector<std::string> Filters, AltFilters;
    std::string FiltersAs;
};

// Separators inside quotes do not split, and the quotes stay in the pieces so that Quoted can find
// them later. For instance, "a; b" 1; "c" 2 split at "; " gives the two pieces "a; b" 1 and "c" 2.
// An empty text gives one empty piece, never an empty vector.
std::vector<std::string> SplitOutsideQuotes(const std::string& s, const std::string& sep)
{
    std::vector<std::string> out;
    std::string cur;
    bool q = false;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '"')
            q = !q;
        if (!q && s.compare(i, sep.size(), sep) == 0) {
            out.push_back(cur);
            cur.clear();
            i += sep.size();
            continue;
        }
        cur += s[i++];
    }
    out.push_back(cur);
    return out;
}

// Strips spaces only, no tabs. A text that is empty or all spaces gives "", as there is then no
// first position to cut from.
std::string Trimmed(const std::string& s)
{
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> Quoted(const std::string& s)
{
    std::vector<std::string> out;
    for (size_t a = s.find('"'); a != std::string::npos; a = s.find('"', a + 1)) {
        size_t b = s.find('"', a + 1);
        if (b == std::string::npos)
            break;
        out.push_back(s.substr(a + 1, b - a - 1));
        // The search goes on behind the closing quote. Without this step the closing quote would
        // open the next match, and the text between two names would be taken as a name.
        a = b;
    }
    return out;
}

// One listed range: [column N: ]"name" gain[ (single x)][ (offset y)].
struct TRangeText {
    bool HasColumn = false;
    int Column = 0;
    std::string Name, Gain, Single, Offset;
};

// Eats the text from the left and succeeds only if nothing is left over. For instance, column 2:
// "x" 1/3 (single 0.33333334) (offset 5) gives Column 2, Name x, Gain 1/3, Single 0.33333334 and
// Offset 5.
bool ParseRange(std::string part, TRangeText& r)
{
    if (part.rfind("column ", 0) == 0) {
        size_t colon = part.find(": ");
        r.HasColumn = true;
        r.Column = std::stoi(part.substr(7, colon - 7));
        part = part.substr(colon + 2);
    }
    if (part.empty() || part[0] != '"')
        return false;
    size_t q = part.find('"', 1);
    r.Name = part.substr(1, q - 1);
    std::string rest = part.substr(q + 1);
    if (rest.rfind(" ", 0) != 0)
        return false;
    rest = rest.substr(1);
    size_t sp = rest.find(' ');
    r.Gain = rest.substr(0, sp);
    // The space before the bracket is kept, since the patterns built in bracket start with it.
    rest = sp == std::string::npos ? "" : rest.substr(sp);
    // Takes one optional bracket off the front of rest. If it is absent, both rest and value stay
    // as they were, so an empty value means not listed.
    auto bracket = [&](const char* lead, std::string& value) {
        std::string l = std::string(" (") + lead + " ";
        if (rest.rfind(l, 0) == 0) {
            size_t close = rest.find(')');
            value = rest.substr(l.size(), close - l.size());
            rest = rest.substr(close + 1);
        }
    };
    // The order is fixed: an offset written before the single would leave the single in rest, and
    // the range would be refused.
    bracket("single", r.Single);
    bracket("offset", r.Offset);
    return rest.empty();
}

// Comparing the bits tells 0.0 from -0.0, which == treats as equal. The copy through memcpy avoids
// reading a float through a pointer of another type.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Rounds straight to float, with no double in between that could round twice. Parsing stops at the
// first character that does not fit, so "1/3" would read as 1.
float Single(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// Rows is ordered by type code, so its first and last keys are the lowest and highest codes. The
// keys of Small keep their backticks.
struct TFixture {
    std::map<int, TListedRow> Rows;
    std::map<std::string, std::string> Small;   // the four small tables, raw cell
};

// Works in two passes: the first parses each line, the second resolves the references between
// rows. The checks are EXPECT and not ASSERT because ASSERT can only be used in a function
// returning void.
TFixture LoadFixture()
{
    TFixture f;
    std::ifstream in(std::string(KV_FIXTURES) + "/modules/module_types.txt");
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| ", 0) != 0)
            continue;
        std::string body = line.substr(2, line.size() - 4);   // strip "| " and " |"
        std::vector<std::string> cells = SplitOutsideQuotes(body, " | ");
        for (auto& c : cells)
            c = Trimmed(c);
        if (cells[0].rfind("`", 0) == 0) {
            f.Small[cells[0]] = cells[2];
            continue;
        }
        EXPECT_EQ(cells.size(), 6u) << line;
        TListedRow r;
        r.Name = Quoted(cells[1]).at(0);
        r.Count = std::stoi(cells[2]);
        auto units = Quoted(cells[3]);
        r.Q = units.at(0);
        r.CU = units.at(1);
        r.MU = units.at(2);
        if (cells[4].rfind("as type", 0) == 0) {
            r.RangesAs = cells[4];
        } else if (cells[4] != "none") {
            // Counts the ranges by position. A column number in the text is only checked against
            // it, so a listing cannot skip or reorder columns.
            int col = 0;
            for (std::string part : SplitOutsideQuotes(cells[4], "; ")) {
                TRangeText t;
                part = Trimmed(part);
                EXPECT_TRUE(ParseRange(part, t)) << part;
                if (t.HasColumn) {
                    EXPECT_EQ(t.Column, col);
                }
                // A fraction is listed with the single it is stored as.
                if (t.Single.empty()) {
                    EXPECT_EQ(t.Gain.find('/'), std::string::npos) << part;
                }
                float g = Single(t.Single.empty() ? t.Gain : t.Single);
                float o = t.Offset.empty() ? 0.0f : Single(t.Offset);
                r.Ranges.push_back({t.Name, g, o});
                ++col;
            }
        }
        if (cells[5].rfind("as type", 0) == 0) {
            r.FiltersAs = cells[5];
        } else if (cells[5] != "0") {
            // N: "name", ... [("alt", ...)]
            const std::string& f5 = cells[5];
            // For instance, 2: "a", "b" (alt "c", "d") gives FilterCount 2, Filters a and b, and
            // AltFilters c and d.
            size_t colon = f5.find(": ");
            r.FilterCount = std::stoi(f5.substr(0, colon));
            std::string names = f5.substr(colon + 2);
            size_t alt = names.find(" (");
            if (alt != std::string::npos) {
                r.AltFilters = Quoted(names.substr(alt));
                names = names.substr(0, alt);
            }
            r.Filters = Quoted(names);
        }
        std::string code = cells[0];
        // A row may cover a span of codes with both ends included: "-3..-1" stores the same row
        // under -3, -2 and -1. Without dots the whole cell is one code.
        size_t dots = code.find("..");
        int from = std::stoi(code.substr(0, dots));
        int to = dots == std::string::npos ? from : std::stoi(code.substr(dots + 2));
        for (int c = from; c <= to; ++c)
            f.Rows[c] = r;
    }
    // "as type N" rows take the ranges or filters of that row.
    for (auto& [code, r] : f.Rows) {
        // The 8 skips "as type ". This runs after the whole file is read, so the row referred to
        // may stand further down. Rows are resolved in rising code order, so a reference to a row
        // that is itself a reference needs that row to have the lower code.
        if (!r.RangesAs.empty())
            r.Ranges = f.Rows.at(std::stoi(r.RangesAs.substr(8))).Ranges;
        if (!r.FiltersAs.empty()) {
            const TListedRow& src = f.Rows.at(std::stoi(r.FiltersAs.substr(8)));
            r.FilterCount = src.FilterCount;
            r.Filters = src.Filters;
            r.AltFilters = src.AltFilters;
        }
    }
    return f;
}

} // namespace

TEST(ModuleTypeTable, EveryRowMatchesTheListedRows)
{
    const TFixture f = LoadFixture();
    // Codes are unique keys and -24 to 35 is 60 whole numbers, so this and the next two checks
    // together prove that no code is missing.
    ASSERT_EQ(f.Rows.size(), 60u);
    ASSERT_EQ(f.Rows.begin()->first, -24);
    ASSERT_EQ(f.Rows.rbegin()->first, 35);
    for (const auto& [code, r] : f.Rows) {
        SCOPED_TRACE("type " + std::to_string(code));
        // Table rows count from 0, so type -24 is row 0 and type 35 is row 59.
        const int row = code + 24;
        EXPECT_EQ(std::string(TypeNames[row]), r.Name);
        EXPECT_EQ(RangeCount[row], r.Count);
        EXPECT_EQ(std::string(QuantityText[row]), r.Q);
        EXPECT_EQ(std::string(ChannelUnitText[row]), r.CU);
        EXPECT_EQ(std::string(ModuleUnitText[row]), r.MU);
        // Unused range columns of these four types hold a gain of -1, those of the other types 1.
        const bool negativePlaceholder = code == -14 || code == 5 || code == 9 || code == 27;
        for (int c = 0; c < kRangeColumns; ++c) {
            SCOPED_TRACE("column " + std::to_string(c));
            if (c < static_cast<int>(r.Ranges.size())) {
                EXPECT_EQ(std::string(RangeText[row][c]), r.Ranges[c].Name);
                EXPECT_EQ(Bits(RangeGain[row][c]), Bits(r.Ranges[c].Gain)) << RangeGain[row][c];
                EXPECT_EQ(Bits(RangeOffset[row][c]), Bits(r.Ranges[c].Offset)) << RangeOffset[row][c];
            } else {
                EXPECT_EQ(std::string(RangeText[row][c]), "-");
                EXPECT_EQ(RangeGain[row][c], negativePlaceholder ? -1.0f : 1.0f);
                EXPECT_EQ(Bits(RangeOffset[row][c]), Bits(0.0f));
            }
        }
        EXPECT_EQ(FilterCount[row], r.FilterCount);
        // Stops the test here on a mismatch, because the loop below indexes Filters up to
        // FilterCount.
        ASSERT_EQ(static_cast<int>(r.Filters.size()), r.FilterCount);
        for (int c = 0; c < kFilterColumns; ++c) {
            SCOPED_TRACE("filter " + std::to_string(c));
            std::string std_ = c < r.FilterCount ? r.Filters[c] : "-";
            // A type without alternative names is expected to repeat its standard names in the
            // alternative table.
            std::string alt = r.AltFilters.empty() ? std_ : (c < r.FilterCount ? r.AltFilters.at(c) : "-");
            EXPECT_EQ(std::string(FilterText[row][c]), std_);
            EXPECT_EQ(std::string(AltFilterText[row][c]), alt);
        }
    }
    // The thirds of types 9 and 27 are the singles listed, not other roundings.
    EXPECT_EQ(Bits(RangeGain[9 + 24][1]), 0x3EAAAAABu);   // 0.33333334
    EXPECT_EQ(Bits(RangeGain[27 + 24][3]), Bits(33.333332f));
}

TEST(ModuleTypeTable, SmallTablesMatchTheListedEntries)
{
    const TFixture f = LoadFixture();
    auto quotedOf = [&](const char* name) { return Quoted(f.Small.at(name)); };
    std::vector<std::string> units = quotedOf("`ShuntUnitText`");
    std::vector<std::string> quantities = quotedOf("`ShuntQuantityText`");
    std::vector<std::string> tc = quotedOf("`TcTypeText`");
    ASSERT_EQ(units.size(), 3u);
    ASSERT_EQ(tc.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(ShuntUnitText[i]), units[i]);
        EXPECT_EQ(std::string(ShuntQuantityText[i]), quantities[i]);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(TcTypeText[i]), tc[i]);
    std::istringstream div(f.Small.at("`ShuntDivider`"));
    for (int i = 0; i < 3; ++i) {
        std::string v;
        std::getline(div, v, ',');
        EXPECT_EQ(Bits(ShuntDivider[i]), Bits(Single(Trimmed(v)))) << v;
    }
}

TEST(ModuleTypeTable, CheckedReadersGiveThePlaceholderOutsideTheTable)
{
    // Codes without a row and the column -1 of a type without ranges.
    for (int t : {-25, 36, 200, -1000}) {
        // -25 and 36 lie one step outside the valid codes, so a bound that is off by one shows up
        // here.
        EXPECT_FALSE(IsValidModuleType(t));
        EXPECT_EQ(ModuleTypeRow(t), -1);
        EXPECT_EQ(ModuleTypeName(t), "-");
        EXPECT_EQ(ModuleRangeCount(t), 0);
        EXPECT_EQ(ModuleRangeGain(t, 0), 1.0f);
        EXPECT_EQ(ModuleFilterText(t, 0), "-");
    }
    EXPECT_EQ(ModuleRangeGain(10, -1), 1.0f);
    EXPECT_EQ(ModuleRangeOffset(10, -1), 0.0f);
    EXPECT_EQ(ModuleRangeText(10, -1), "-");
    EXPECT_EQ(ModuleRangeGain(0, 13), 1.0f);
    EXPECT_EQ(ModuleFilterText(0, 11), "-");
    // Type 23's column 5 is the one placeholder that is read.
    EXPECT_EQ(ModuleRangeGain(23, 5), 0.001f);
    // The dividers compared above have indexes 0 to 2 and the TC texts 0 to 3, so 3 and 4 are the
    // first indexes past them. The fallback for the text is "K", not "-".
    EXPECT_EQ(ShuntDividerOf(3), 1.0f);
    EXPECT_EQ(TcTypeTextOf(4), "K");
}

TEST(ModuleTypeTable, AlternativeFilterNamesAndProgrammableTypes)
{
    EXPECT_EQ(ModuleFilterText(0, 1), "10 kHz");
    // The third argument selects the alternative table; left out, the standard name is returned,
    // as the line above shows.
    EXPECT_EQ(ModuleFilterText(0, 1, true), "12 kHz");
    EXPECT_EQ(ModuleFilterText(4, 2, true), "6 kHz");
    EXPECT_EQ(ModuleFilterText(2, 1, true), "5 kHz");
    for (int t = kMinModuleType; t <= kMaxModuleType; ++t)
        EXPECT_EQ(IsProgrammableType(t), !(t == -1 || t == 1 || t == 3 || t == 25)) << t;
}
