#pragma once
// Text export: a short header about the recording, then per data folder a
// line of field names and one tab-separated line per row (X in ms relative
// to the trigger, then the physical values), Windows-1252 with CR LF.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "ExportObjects/CommObject.h"

namespace kv {

// The number of decimal digits of Trunc(rate / 1000).
int32_t RateDigitsOf(int32_t sampleRate);
// A row's X value: General(digits of Trunc(|x|) + rateDigits, 2).
std::string ExportXText(double x, int32_t rateDigits);
// A field value: General(5, 5).
std::string ExportValueText(float v);
// The same two texts appended to a row.
void AppendExportXText(std::string& row, double x, int32_t rateDigits);
void AppendExportValueText(std::string& row, float v);
// The header lines "StoreType..." and the trigger lines (without line ends)
// of the text, clipboard and DIAdem headers, with the separator between
// label and value (": " for files, ":\t" for the clipboard).
struct TStoreTypeLines {
    std::string StoreType;    // "dynamic" or "static"
    std::string StartTrigger; // empty when none is chosen
    std::string StopTrigger;
    bool HasStart = false;
    bool HasStop = false;
};
TStoreTypeLines StoreTypeLines(const TGData& data);

class TTextFileComm : public TExportObject {
public:
    TTextFileComm() = default;
    ~TTextFileComm() override;

    void StartExport(TGData* data) override;
    void PrepareExport(int32_t) override {}
    void StartDataFolder(const std::string& name) override;
    void StartXField(const std::string& name, const std::string& unit) override;
    void StartDataField(const std::string& name, const std::string& unit) override;
    void EndHeader() override;
    void StartValue(double x) override;
    void WriteValue(float value) override;
    void EndValue() override;
    void EndDataBlock() override {}
    void EndDataFolder() override;
    void EndExport() override;

    std::string HeaderLine;
    std::string ValueLine;
    int32_t RateDigits = 1;
    std::FILE* TextFile = nullptr;

private:
    std::string row_;   // the row being written
    // A UTF-8 line in Windows-1252 with CR LF; EInOutError "File not open"
    // when there is no file.
    void writeLine(std::string_view line);
    void writeBytes(std::string_view bytes);
    void closeFile();
};

} // namespace kv
