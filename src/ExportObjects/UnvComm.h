#pragma once
// Universal File Format export: dataset 151 (header), 164 (units) and one
// dataset 58 (evenly spaced time response) per data field.
#include <array>
#include <functional>
#include <cstdint>
#include <string>

#include <vector>

#include "ExportObjects/CommObject.h"
#include "ExportObjects/ExportFile.h"
#include "platform/DateTime.h"

namespace kv {

// " 5-Mar-07    9- 5- 3" (October is "Okt").
std::string UnvDateTime(TDateTime t);
// Cut to width characters or padded with blanks on the right.
std::string FitText(const std::string& text, int width);
// Rewrites a field name "<channel> - <quantity>" to "<channel> (<quantity>)"
// and reads node and direction from a channel name "<node><X|Y|Z><+|->".
void ParseResponse(std::string& name, int32_t& node, int32_t& direction);
// A value in 13 characters: blanks, then Exponent(6, 2) with a point.
std::string UnvNumber(double value);

// The lines of datasets 151 and 164, each ended by CR LF.
std::string UnvFileHeader(TDateTime now);

// Records 1 to 11 of a dataset 58, with its "-1" and "58" lines, CR LF.
// Texts are UTF-8; the result is Windows-1252.
struct TUnvFunction {
    std::string SourceFileName;   // file name without folder
    int32_t FolderNumber = 1;
    TDateTime StartTime = 0;
    int32_t FieldNumber = 1;
    std::string Name;             // after ParseResponse
    std::string Unit;
    int32_t Node = 0;
    int32_t Direction = 0;
    int32_t SampleCount = 0;
    double XDeltaMs = 1.0;
};
std::string UnvDataset58Header(const TUnvFunction& f);

class TUnvComm : public TExportObject {
public:
    TUnvComm();

    void StartExport(TGData* data) override;
    void PrepareExport(int32_t groupCount) override;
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

    // Per field of the current folder (entry k - 1 for field k): the whole
    // dataset 58 built so far, and the values waiting for their line.
    // Texts in Windows-1252.
    std::vector<std::string> FieldText;
    std::vector<std::string> LineText;
    TExportFile TextFile;
    int32_t FolderNumber = 0;
    int32_t FieldIndex = 0;
    int32_t Column = 1;
    TGData* DataSet = nullptr;
    // The moment written into dataset 151 (Now unless a test sets it).
    std::function<TDateTime()> Clock;
};

} // namespace kv
