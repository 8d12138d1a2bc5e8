#pragma once
// FlexPro export by automation: every run fills a copy of a template's
// project database (or, when editing, the template's own database) with one
// folder per data folder and one signal per field, sent in chunks.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ExportObjects/CommObject.h"
#include "ExportObjects/FlexProAutomation.h"

namespace kv {

std::string NewFlexProTempFileName(const std::string& programFolder);

constexpr int32_t kFlexProMaxFields = 64;
constexpr int32_t kFlexProMaxChunk = 5000000;

class TFlexProComm : public TExportObject {
public:
    struct TField {
        int32_t Fill = 0;
        int32_t Written = 0;
        int32_t ChunkSize = 0;
        std::vector<float> Chunk;
    };

    TFlexProComm();
    ~TFlexProComm() override;

    void StartExport(TGData* data) override;
    void PrepareExport(int32_t) override {}
    void StartDataFolder(const std::string& name) override;
    void StartXField(const std::string& name, const std::string& unit) override;
    void StartDataField(const std::string& name, const std::string& unit) override;
    void EndHeader() override;
    void StartValue(double) override { CurrentField = 0; }
    void WriteValue(float value) override;
    void EndValue() override {}
    void EndDataBlock() override;
    void EndDataFolder() override {}
    void EndExport() override;

    std::string TemplateFile;
    std::string TemplateDatabase;
    std::string FolderPath;
    std::array<std::string, kFlexProMaxFields> FieldNames;
    int32_t FieldLimit = kFlexProMaxFields;
    std::string WorkFile;
    bool FileMode = false;
    std::string OutputName;
    std::shared_ptr<TFlexProAccessHelper> AccessObject;
    std::shared_ptr<TFlexProDatabase> Database;
    std::array<std::shared_ptr<TFlexProSignal>, kFlexProMaxFields> Signals;
    std::array<TField, kFlexProMaxFields> Fields;
    int32_t FieldCount = 0;
    int32_t CurrentField = 0;
    std::string XName;
    std::string XUnit;
    TFlexProNoValue NoValue;

    // Opens a file with its associated program (default: the desktop's
    // handler); the one-second pause before a conversion (tests skip it).
    std::function<void(const std::string& fileName)> OpenWithAssociatedProgram;
    std::function<void()> ConversionPause;

private:
    bool editMode() const { return !FileMode && EditTemplate; }
    void openDatabase();
    void createFormula(const std::string& name, const std::string& value, const std::string& unit = "");
};

} // namespace kv
