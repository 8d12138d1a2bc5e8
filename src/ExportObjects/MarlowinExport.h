#pragma once
// Writer of the sibling product's data file ("Marlowin_dataV1.102"): copies
// the stored blocks of a sibling-format source file (opened through the
// sibling reader) between the storing events of the data set and inside the
// reader's export window, then writes the events and the setup offset. When
// the sibling reader has no source file, the source is the recalled record
// itself: its blocks and summaries, the whole record as one storing segment.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ExportObjects/CommObject.h"
#include "Objects/EventUnit.h"

namespace kv {

class TGData;
class TLoadEngine2;
class TReportWatch;

class TVoskExport {
public:
    TVoskExport();
    ~TVoskExport();
    TVoskExport(const TVoskExport&) = delete;
    TVoskExport& operator=(const TVoskExport&) = delete;

    // Reports and returns.
    void ExportData();

    TGData* DataSet = nullptr;
    std::unique_ptr<TEventList> Events;
    int32_t BlockPos = 0;
    int32_t SamplePos = 0;
    std::unique_ptr<TFileStream64> Output;
    std::string FileName;
    int64_t SetupOffset = 0;
    int32_t DataBytes = 0;
    // The first failure shown while exporting (empty when none was).
    std::string ErrorText;
    int32_t EventCount = 0;
    int32_t FirstBlock = 0;

    // The source reader (the main window's LoadEngine), the reader of the
    // recalled record (LoadEngine2, its file open) and the message box;
    // taken from the export environment when created.
    TLoadEngine* Loader = nullptr;
    TLoadEngine2* Record = nullptr;
    std::function<void(const std::string& text)> ShowError;

    void StartExport();
    void CopyFullBlocks();
    void CopyReducedBlocks();
    // The recalled record's blocks: per block the raw samples of every stored
    // channel (groups in order), then their summary records.
    void CopyRecordBlocks();
    void EndExport();

private:
    void addStoringEvent(uint8_t kind, uint8_t storingKind);
    void addEvents(TBlockPosition s, TBlockPosition e, int32_t base);
    void addEventsReduced(int64_t from, int64_t to, int32_t base);
    bool hasOwnSource() const;
    void exportRecord();
    void copyUserEvent(const TEvent& src, int32_t block, int32_t sample);
    TFileStream64& output();
    void copyFailed(const std::exception& e);
    void copySibling(const std::function<void(TStream64&, TFileStream64&, int32_t)>& copy);
    void noteFailure(const std::string& text);

    // Why no block was copied, for the message that says so.
    std::string noData_;
    // The reports of the running ExportData.
    const TReportWatch* watch_ = nullptr;
};

} // namespace kv
