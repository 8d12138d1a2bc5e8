/*
 * Writes a recording as text, row by row, straight to a buffered file. StartExport writes the
 * header and fixes RateDigits; then, for each folder, the field calls build HeaderLine, which
 * EndHeader writes. StartValue begins a row in ValueLine with X, WriteValue adds a tab and a
 * value, and EndValue writes the row. Lines pass through writeLine, which converts them and adds
 * the line end. The free functions make the number and trigger texts on their own, without a file.
 */
#include "ExportObjects/TextFileComm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/SysUtils.h"

namespace kv {

// 25000 Hz gives 25 and so 2 digits; 500 Hz gives 0, which still counts as 1 digit.
int32_t RateDigitsOf(int32_t sampleRate)
{
    return int32_t(std::to_string(Trunc(sampleRate / 1000.0)).size());
}

std::string ExportXText(double x, int32_t rateDigits)
{
    std::string s;
    AppendExportXText(s, x, rateDigits);
    return s;
}

std::string ExportValueText(float v)
{
    std::string s;
    AppendExportValueText(s, v);
    return s;
}

// The precision grows with the integer part, so a large X does not lose its decimals: 123.4 with
// rateDigits 2 asks for 3 + 2 = 5 digits. A higher rate puts rows closer together in ms and needs
// more of them.
void AppendExportXText(std::string& row, double x, int32_t rateDigits)
{
    AppendExportGeneral(row, x, IntegerDigits(x) + rateDigits, 2);
}

void AppendExportValueText(std::string& row, float v) { AppendExportGeneral(row, v, 5, 5); }

TStoreTypeLines StoreTypeLines(const TGData& data)
{
    const TStoreTriggers t = ChooseStoreTriggers(data);
    TStoreTypeLines l;
    l.StoreType = t.Dynamic ? "dynamic" : "static";
    // The flags tell a missing trigger from one whose description is empty.
    l.HasStart = t.StartTrigger != nullptr;
    l.HasStop = t.StopTrigger != nullptr;
    if (l.HasStart)
        l.StartTrigger = t.StartTrigger->TriggerDescription();
    if (l.HasStop)
        l.StopTrigger = t.StopTrigger->TriggerDescription();
    return l;
}

TTextFileComm::~TTextFileComm()
{
    // A run the driver ended early leaves the file open: close it here.
    if (TextFile)
        std::fclose(TextFile);
}

// Needs an open file. Output is buffered, so a full disk may show only at a later line or in
// closeFile.
void TTextFileComm::writeBytes(std::string_view bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), TextFile) != bytes.size())
        throw EInOutError(Format("Write error on %s: %s", {ExportFileName, std::string(std::strerror(errno))}));
}

void TTextFileComm::writeLine(std::string_view line)
{
    if (!TextFile)
        throw EInOutError("File not open");
    // The rows are numbers: ASCII, which Windows-1252 writes as it stands.
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        writeBytes(line);
    else
        writeBytes(Utf8ToCp1252(line));
    writeBytes("\r\n");
}

void TTextFileComm::closeFile()
{
    if (!TextFile)
        throw EInOutError("File not open");
    const int rc = std::fclose(TextFile);
    // The stream is gone after fclose even when that failed, so the pointer is cleared before the
    // throw and the destructor leaves it alone.
    TextFile = nullptr;
    if (rc != 0)
        throw EInOutError(Format("Write error on %s: %s", {ExportFileName, std::string(std::strerror(errno))}));
}

void TTextFileComm::StartExport(TGData* data)
{
    Guarded("textFileComm.StartExport", [&] {
        // A file left open by an earlier run of the same object is closed before its pointer is
        // overwritten.
        if (TextFile) {
            std::fclose(TextFile);
            TextFile = nullptr;
        }
        // Binary mode, because writeLine adds CR LF itself and text mode on Windows would add
        // another CR. The buffer has to be set before the first write.
        TextFile = std::fopen(ExportFileName.c_str(), "wb");
        if (!TextFile)
            throw EInOutError(
                Format("Cannot create file %s: %s", {ExportFileName, std::string(std::strerror(errno))}));
        // A record's text runs to gigabytes: one write call a megabyte, not
        // one a page.
        std::setvbuf(TextFile, nullptr, _IOFBF, size_t(1) << 20);
        int y, mo, d, h, mi, s, ms;
        // data is read without a check, so it must not be null.
        DecodeDate(data->StartTime, y, mo, d);
        DecodeTime(data->StartTime, h, mi, s, ms);
        const TStoreTypeLines st = StoreTypeLines(*data);
        writeLine("Marlowin " + Env.VersionText + " data file");
        writeLine("File name: " + SourceFileName);
        // Single digits are padded with a blank, not a zero: 5 March 2024 becomes " 5. 3.2024".
        writeLine("Start date/time:\t" + Format("%2d.%2d.%d", {d, mo, y}) + "\t" +
                  Format("%2d:%2d:%2d", {h, mi, s}));
        writeLine("Number of channels: " + std::to_string(data->UsedChannels.Count()));
        writeLine("Number of data folders: " + std::to_string(ExportedFolderCount(*data)));
        writeLine("Sample rate: " + std::to_string(SampleRate) + " Hz");
        writeLine("StoreType: " + st.StoreType);
        if (st.HasStart)
            writeLine("Start trigger used: " + st.StartTrigger);
        if (st.HasStop)
            writeLine("Stop trigger used: " + st.StopTrigger);
        writeLine("");
        // Worked out once here and used for the X value of each row.
        RateDigits = RateDigitsOf(SampleRate);
    });
}

void TTextFileComm::StartDataFolder(const std::string& name)
{
    Guarded("TextFileComm.StartDataFolder", [&] {
        writeLine("");
        writeLine(name);
    });
}

void TTextFileComm::StartXField(const std::string& name, const std::string& unit)
{
    // Assigned, not appended: this starts a new header line, so the X field must be announced
    // before the data fields.
    HeaderLine = name + " [" + unit + "]";
}

void TTextFileComm::StartDataField(const std::string& name, const std::string& unit)
{
    HeaderLine += "\t" + name + " [" + unit + "]";
}

void TTextFileComm::EndHeader()
{
    // Not caught here: a failed write ends the export in the driver.
    writeLine(HeaderLine);
    HeaderLine.clear();
    // Drops what an unfinished row may have left, which would otherwise stand before the first X
    // value.
    ValueLine.clear();
}

void TTextFileComm::StartValue(double x)
{
    Guarded("textFileComm.StartValue", [&] {
        AppendExportXText(ValueLine, x, RateDigits);
    });
}

void TTextFileComm::WriteValue(float value)
{
    Guarded("TextFileComm.WriteValue", [&] {
        ValueLine += '\t';
        AppendExportValueText(ValueLine, value);
    });
}

void TTextFileComm::EndValue()
{
    Guarded("TextFileComm.EndValue", [&] {
        // Cleared first, so that a failed write does not grow the next row;
        // the row's buffer is used again for the next.
        row_.swap(ValueLine);
        // ValueLine now holds the text of the row before; clearing it lets the two strings take
        // turns as buffers.
        ValueLine.clear();
        writeLine(row_);
    });
}

// With the blank line from StartDataFolder, three blank lines separate two folders.
void TTextFileComm::EndDataFolder()
{
    Guarded("TextFileComm.EndDataFolder", [&] {
        writeLine("");
        writeLine("");
    });
}

void TTextFileComm::EndExport()
{
    // fclose writes out what is still buffered, so this is the last point where a write error can
    // appear.
    Guarded("TextFileComm.EndExpot", [&] {
        closeFile();
    });
}

} // namespace kv
