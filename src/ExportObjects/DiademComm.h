#pragma once
// DIAdem export: one header text file (the target, ".dat") describing every
// channel, and per data folder a ".blk" file of 32-bit floats, row after
// row. The X field is an implicit channel (start 0, increment).
#include <cstdint>
#include <functional>
#include <string>

#include "ExportObjects/CommObject.h"
#include "ExportObjects/ExportFile.h"
#include "platform/DateTime.h"

namespace kv {

class TDiademComm : public TExportObject {
public:
    TDiademComm();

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

    // ExportFileName without extension + "_" + folder + ".blk".
    std::string BlockFileName(const std::string& folder) const;

    TExportFile HeaderFile;
    TExportFile BlockFile;
    std::string FolderName;
    int32_t ChannelNumber = 0;
    TGData* DataSet = nullptr;
    // The moment written as the export's date and time (Now unless a test
    // sets it).
    std::function<TDateTime()> Clock;
};

} // namespace kv
