#pragma once
// Magali export: a configuration text file (the target, ".cnf") with a fixed
// block of defaults and one element per data field, and per data folder a
// ".bin" file of 32-bit floats, row after row.
#include <array>
#include <cstdint>
#include <string>

#include "ExportObjects/CommObject.h"
#include "ExportObjects/ExportFile.h"

namespace kv {

class TChannelGroup;

class TMagaliCommExport : public TExportObject {
public:
    TMagaliCommExport() = default;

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

    // ExportFileName without extension + ".bin" for one folder, else
    // + "_" + folder + ".bin".
    std::string BinFileName(const std::string& folder) const;
    std::string ChangeCommaToDot(const std::string& text) const;
    // Fixed(18, 18) of the period in seconds, trailing zeros removed, with a
    // point.
    std::string PeriodText(int32_t sampleRate) const;

    std::array<float, 1024> ValueBuffer{};
    int32_t BufferIndex = 0;
    int32_t BufferCount = 0;
    TExportFile CnfFile;
    TExportFile BinFile;
    int32_t FolderCount = 0;
    std::string FolderName;
    int32_t ElementIndex = 0;
    TGData* DataSet = nullptr;

private:
    void FlushValues();
    // The channel group of the current folder ("Data<g>"), or none.
    TChannelGroup* FolderGroup() const;
};

} // namespace kv
