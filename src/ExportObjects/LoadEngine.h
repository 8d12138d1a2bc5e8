#pragma once
// Reader of the sibling product's data files ("Marlowin_dataV1.10x"): opens
// the file, copies it into memory when it is small, and holds the export
// window (block, sample positions) that the sibling-file writer and the
// exporters' folder count work on.
#include <cstdint>
#include <memory>
#include <string>

#include "Objects/Streams.h"

namespace kv {

// A position in a recording: a block number and a sample within the block.
struct TBlockPosition {
    int32_t Block = 0;
    int32_t Sample = 0;
    bool operator==(const TBlockPosition&) const = default;
};

constexpr const char* kSiblingTagV101 = "Marlowin_dataV1.101";
constexpr const char* kSiblingTagV102 = "Marlowin_dataV1.102";
constexpr int32_t kSiblingTagLength = 19;
constexpr int32_t kSiblingHeaderSize = 27;      // tag + int64 setup offset
constexpr int32_t kSiblingSummarySize = 16;     // one summary record

class TLoadEngine {
public:
    TLoadEngine() = default;
    ~TLoadEngine();
    TLoadEngine(const TLoadEngine&) = delete;
    TLoadEngine& operator=(const TLoadEngine&) = delete;

    // True when FileName is open and carries one of the two accepted tags;
    // otherwise nothing stays open.
    bool OpenSiblingFile();
    void CloseSiblingFile();

    bool FileStreamActive = false;
    std::string FileTag;
    std::string FileName;
    TStream64* ActiveStream = nullptr;
    std::unique_ptr<TFileStream64> FileStream;
    std::unique_ptr<TMemoryStream64> MemoryStream;
    int32_t DisplayChannel = 0;
    TBlockPosition WindowStart;
    TBlockPosition WindowEnd;
    // The main window's [General] MemReloadSize (megabytes): files below it
    // are read into memory.
    int32_t MemReloadSize = 0;
};

// total := block x B + sample, then folded back: block := total div B,
// sample := total mod B (toward zero). A block size below 1 raises
// ERangeError.
TBlockPosition SplitPosition(TBlockPosition p, int32_t blockSize);

} // namespace kv
