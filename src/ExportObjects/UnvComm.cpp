/*
 * Writes a recording as a universal file: a fixed header, then one dataset 58 for each data field
 * of each folder. Rows arrive across all fields, but a dataset must hold one field's values
 * together, so a folder is gathered in memory first. StartDataField puts the dataset header into
 * FieldText, WriteValue collects up to six numbers in LineText before moving them there, and
 * EndDataBlock writes the finished texts. Column is shared by all fields and FieldIndex counts
 * them, first while they are announced and then anew in each row. EndDataBlock has to follow the
 * folder's last row.
 */
#include "ExportObjects/UnvComm.h"

#include "ExportObjects/ExportFile.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Codec.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <limits>

namespace kv {
namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};

const char* const kEol = "\r\n";

// RightAligned(42, 5) gives three blanks and "42". A number wider than the column is not cut and
// pushes the rest of the line to the right.
std::string RightAligned(int64_t v, int width)
{
    std::string s = std::to_string(v);
    if (int(s.size()) < width)
        s.insert(0, size_t(width) - s.size(), ' ');
    return s;
}

// Exponent(6, 2) whatever the locale's separator.
std::string ExponentText(double v)
{
    // Six significant digits and a two-digit exponent: 1234.5 becomes "1.23450E+03".
    std::string s = FloatToStrF(v, TFloatFormat::ffExponent, 6, 2);
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

// Optional sign and decimal digits that fit 32 bits.
bool ReadDecimal(const std::string& s, int32_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // An empty text or a sign alone is no number.
    if (i >= s.size())
        return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
        // One more than the largest int32 is let through here, so that -2147483648 can be read;
        // without the minus sign the check below refuses it. Stopping at this size also keeps v
        // from overflowing.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(v);
    return true;
}

} // namespace

// Day and time parts are padded with blanks, the year with a zero: 2005 becomes "05".
std::string UnvDateTime(TDateTime t)
{
    int y, m, d, h, n, s, ms;
    DecodeDate(t, y, m, d);
    DecodeTime(t, h, n, s, ms);
    return Format("%2d-%s-%.2d   %2d-%2d-%2d",
                  {d, kMonths[std::clamp(m, 1, 12) - 1], y % 100, h, n, s});
}

// The result has exactly width bytes, and none for a negative width. Callers convert to
// Windows-1252 first, so that a byte is a character and the columns hold.
std::string FitText(const std::string& text, int width)
{
    std::string s = text.substr(0, size_t(std::max(width, 0)));
    s.resize(size_t(std::max(width, 0)), ' ');
    return s;
}

// "12Z- - Force" becomes "12Z- (Force)" with node 12 and direction -3. Node and direction stay 0
// when the part before the bracket does not fit the pattern, though the name may already have been
// rewritten.
void ParseResponse(std::string& name, int32_t& node, int32_t& direction)
{
    node = 0;
    direction = 0;
    // The driver joins channel name and quantity with " - "; a channel name
    // may itself hold a "-" (the sign of a direction such as 12Z-), so the
    // separator is looked for first, a lone "-" only without it.
    size_t paren = std::string::npos;
    const size_t sep = name.find(" - ");
    if (sep != std::string::npos) {
        name = name.substr(0, sep) + " (" + name.substr(sep + 3) + ")";
        // The blank before the bracket is at sep, so the bracket is one further: in the example
        // sep is 4 and paren 5.
        paren = sep + 1;
    } else {
        const size_t dash = name.find('-');
        if (dash == std::string::npos || dash + 1 >= name.size())
            return;
        name = name.substr(0, dash) + "(" + name.substr(dash + 2) + ")";
        paren = dash;
    }
    // "<node><direction><sign> (": the direction letter three places before
    // the bracket, the sign two places before it.
    if (paren < 3)
        return;
    // In "12Z- (Force)" the bracket is at 5, so the letter is at 2 and the digits before it are
    // the node.
    const size_t dirPos = paren - 3;
    int32_t n = 0;
    if (!ReadDecimal(name.substr(0, dirPos), n))
        return;
    node = n;
    switch (name[dirPos]) {
    case 'X': direction = 1; break;
    case 'Y': direction = 2; break;
    case 'Z': direction = 3; break;
    default: direction = 0; break;
    }
    // An unknown letter has direction 0, which the sign leaves at 0.
    if (name[dirPos + 1] == '-')
        direction = -direction;
}

// Each number takes 13 characters, the sign using one of the two leading blanks, so six fill 78.
// The values come from floats, whose exponents fit two digits.
std::string UnvNumber(double value)
{
    if (value == 0)
        value = 0;   // no "-0.00000E+00": it would not fit the column
    return (value < 0 ? " " : "  ") + ExponentText(value);
}

std::string UnvFileHeader(TDateTime now)
{
    const std::string dt = UnvDateTime(now);
    // The line "    -1" both opens and closes a dataset. The two null entries stand for lines with
    // the time in them; the loop fills them by index, so a line added or removed before them means
    // changing 5 and 8 as well.
    const char* const lines[] = {
        "    -1",
        "   151",
        "",
        "",
        "Marlowin from Halvenor",
        nullptr,
        "Never     Never",
        "Marlowin from Halvenor",
        nullptr,
        "    -1",
        "    -1",
        "   164",
        "         1   Meter (newton)            2",
        "  1.00000000000000000D+00  1.00000000000000000D+00  1.00000000000000000D+00",
        "  1.00000000000000000D+00",
        "    -1",
    };
    std::string out;
    for (size_t i = 0; i < std::size(lines); ++i) {
        if (i == 5)
            out += dt + "         8         0         0";
        else if (i == 8)
            out += dt + "    2    0    2    0    0";
        else
            out += lines[i];
        out += kEol;
    }
    return out;
}

// Ends after the header records: the values and the closing "    -1" come from WriteValue and
// EndDataBlock. Fields are found by their column, so the blanks inside the literals count.
std::string UnvDataset58Header(const TUnvFunction& f)
{
    const std::string name = Utf8ToCp1252(f.Name);
    const std::string unit = Utf8ToCp1252(f.Unit);
    // Ten characters of node and four of direction, used twice below because both ends of the
    // function name the same point.
    const std::string nd = RightAligned(f.Node, 10) + RightAligned(f.Direction, 4);
    std::string out;
    auto line = [&out](const std::string& s) {
        out += s;
        out += kEol;
    };
    line("    -1");
    line("    58");
    line("FileName: " + Utf8ToCp1252(f.SourceFileName));
    line("Data" + std::to_string(f.FolderNumber));
    line(UnvDateTime(f.StartTime));
    line("NONE");
    line("NONE");
    line("    1         1" + RightAligned(f.FieldNumber, 5) + "         0 " + FitText(name, 10) + nd +
         " " + FitText(name, 10) + nd);
    // Announces the number of values and their spacing in seconds: an XDeltaMs of 0.04 becomes
    // 4.00000E-05.
    line("         2" + RightAligned(f.SampleCount, 10) + "         1  0.00000E+00  " +
         ExponentText(f.XDeltaMs / 1000.0) + "  0.00000E+00");
    line("        17    0    0    0 Time                 s");
    const std::string r9 = "         1    0    0    0 " + FitText(name, 20) + " " + FitText(unit, 20);
    line(r9);
    line(r9);
    line("         0    0    0    0 NONE                 NONE");
    return out;
}

// The header takes its time from Clock, so replacing it gives a file with a known date.
TUnvComm::TUnvComm() : Clock([] { return Now(); }) {}

void TUnvComm::StartExport(TGData* data)
{
    Guarded("UnvComm.StartExport", [&] {
        // Kept for the dataset headers, so data must live until the last field is announced. Null
        // is allowed and leaves the file name and start time at their defaults.
        DataSet = data;
        TextFile.Create(ExportFileName);
        FolderNumber = 0;
        TextFile.WriteRaw(UnvFileHeader(Clock()));
    });
}

void TUnvComm::PrepareExport(int32_t) {}

void TUnvComm::StartDataFolder(const std::string&)
{
    ++FolderNumber;
}

void TUnvComm::StartXField(const std::string&, const std::string&)
{
    // The X field gets no dataset, since X follows from the spacing; its call only clears what the
    // previous folder left.
    FieldIndex = 0;
    FieldText.clear();
    LineText.clear();
}

void TUnvComm::StartDataField(const std::string& name, const std::string& unit)
{
    Guarded("UnvComm.StartDataFeild", [&] {
        TUnvFunction f;
        f.FieldNumber = ++FieldIndex;
        f.Name = name;
        // Also rewrites f.Name, so it has to run before the header is made.
        ParseResponse(f.Name, f.Node, f.Direction);
        f.Unit = unit;
        f.FolderNumber = FolderNumber;
        if (DataSet != nullptr) {
            f.SourceFileName = ExtractFileName(DataSet->FileName);
            f.StartTime = DataSet->StartTime;
        }
        f.SampleCount = SampleCount;
        f.XDeltaMs = XDelta;
        FieldText.resize(size_t(FieldIndex));
        LineText.resize(size_t(FieldIndex));
        FieldText[size_t(FieldIndex - 1)] = UnvDataset58Header(f);
    });
}

void TUnvComm::EndHeader()
{
    Column = 1;
    for (std::string& l : LineText)
        l.clear();
}

void TUnvComm::StartValue(double)
{
    // X itself is not written. Column becomes the count of numbers on the line after this row plus
    // one: rows 1 to 6 give 2 to 7.
    FieldIndex = 0;
    ++Column;
}

void TUnvComm::WriteValue(float value)
{
    Guarded("UnvComm.WriteValue", [&] {
        const int32_t i = ++FieldIndex;
        // Values beyond the announced fields have no dataset to go to.
        if (i < 1 || i > int32_t(LineText.size()))
            return;
        std::string& line = LineText[size_t(i - 1)];
        line += UnvNumber(value);
        // The sixth number is on the line, so it is complete and moves to the field's text.
        if (Column == 7) {
            std::string& text = FieldText[size_t(i - 1)];
            text += line;
            text += kEol;
            line.clear();
        }
    });
}

void TUnvComm::EndValue()
{
    // Reset only after the whole row, because each field in it has to see 7 to finish its own
    // line.
    if (Column == 7)
        Column = 1;
}

void TUnvComm::EndDataBlock()
{
    Guarded("UnvComm.EndDataBlock", [&] {
        // With no rows at all, FieldIndex still holds the number of fields announced, so their
        // headers are written without values.
        const int32_t n = std::min<int32_t>(FieldIndex, int32_t(FieldText.size()));
        for (int32_t i = 0; i < n; ++i) {
            std::string& text = FieldText[size_t(i)];
            // Some numbers are left over: eight rows leave two and Column at 3. After a multiple
            // of six Column is 1, and no empty line is written.
            if (Column > 1) {
                text += LineText[size_t(i)];
                text += kEol;
                LineText[size_t(i)].clear();
            }
            TextFile.WriteRaw(text);
            // Closes the dataset whose header opened with the same mark.
            TextFile.WriteRaw(std::string("    -1") + kEol);
            text.clear();
        }
    });
}

void TUnvComm::EndDataFolder() {}

void TUnvComm::EndExport()
{
    Guarded("UnvComm.EndExport", [&] { TextFile.Close(); });
}

} // namespace kv
