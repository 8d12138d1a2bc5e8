#pragma once
// ATI export: every data field becomes one time-history function of an
// I-DEAS ATI file written by the ATI library; the values go to the library
// in chunks of up to 10000. The X field is not written.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "ExportObjects/AtiExportUnit.h"
#include "ExportObjects/CommObject.h"

namespace kv {

inline constexpr int32_t kAtiMaxFields = 64;
inline constexpr int32_t kAtiChunkValues = 10000;

class TAtiComm : public TExportObject {
public:
    using THeader = std::array<uint8_t, kAtiHeaderSize>;
    struct TChunk {
        int32_t RecordNumber = 0;
        int32_t Pending = 0;
        int32_t Written = 0;
        int32_t ChunkCount = 0;
        int32_t Status = 0;
        std::array<float, kAtiChunkValues> Values{};
    };

    explicit TAtiComm(TAtiLibraryLoader loader = LoadAtiLibrary);
    ~TAtiComm() override;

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

    // Up to 80 characters (Windows-1252) into user-text slot k (0..3),
    // zero bytes up to the slot's 81st byte.
    // Reports and returns.
    void SetUserValue(THeader& header, int32_t slot, const std::string& text);
    // Receives every library result; shows "Error in ATI export no: <n>"
    // only while ShowErrors is on (nothing turns it on).
    void SetError(int32_t result);

    THeader& Header(int32_t i) { return (*Headers)[size_t(i - 1)]; }   // 1-based
    TChunk& Buffer(int32_t i) { return (*Buffers)[size_t(i - 1)]; }    // 1-based

    std::unique_ptr<TAtiExport> AtiExport;
    int32_t FolderNumber = 0;
    int32_t FieldIndex = 0;
    int32_t FunctionNumber = 0;
    int32_t FileState = 0;
    uint8_t Available = 0;
    int32_t Lun = 0;
    std::unique_ptr<std::array<THeader, kAtiMaxFields>> Headers;
    std::unique_ptr<std::array<TChunk, kAtiMaxFields>> Buffers;
    bool ShowErrors = false;

private:
    TAtiLibrary& Library();
    void WriteChunk(int32_t i);
    bool fileOpen_ = false;
};

} // namespace kv
