#pragma once
// Writer of a recording: creates the data file (a multi-stream container)
// with its header streams and one raw-data and one block-information stream
// per channel group, and appends whole blocks straight from the channel rings
// as the acquisition produces them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Objects/MultiStream.h"
#include "platform/FolderFiles.h"

namespace kv {

class TGData;
class TChannelGroup;

constexpr const char* kDataFileDescription = "Kestrovan_002";
constexpr const char* kDataFileDescriptionOld = "Kestrovan_001";
constexpr int32_t kRawPageSize = 131072;
constexpr int32_t kInfoPageSize = 10240;
constexpr int32_t kInfoRecordSize = 16;

class TStoreEngine {
public:
    TStoreEngine();
    ~TStoreEngine();
    TStoreEngine(const TStoreEngine&) = delete;
    TStoreEngine& operator=(const TStoreEngine&) = delete;

    // Creates the file with the streams CHSETUP, TRIGGER, D_SCOPE, GLHEADER
    // and DB<g>, IB<g> per group; DataSet.StartTime := now. The file gets
    // the name FileName only at the first flush (FlushStore, StoreBlocks or
    // StopStoring), once what the streams hold then is in it: a crash
    // before leaves no file under the name, one after a valid file.
    void StartStoring();
    // Stores every complete block that the group's rings hold beyond what is
    // stored, with its summary records, then writes the two entries and
    // flushes the file (fdatasync). Raises instead of storing when the rings
    // ran over since the last call or the summaries do not match the samples.
    void StoreBlocks(TChannelGroup* group);
    // The text of the first error StoreBlocks raised since the last call
    // (a full disk, a file-size limit, a ring overrun), then forgotten;
    // empty when every block went into the file. Any thread.
    std::string TakeFailure();
    void FlushStore();
    TVirtualStream64* GetStoreStream(const std::string& name) const;
    // While storing: "" when FileName still names the file being written,
    // else why the recording's name is lost (another file took it).
    std::string NameLost() const;
    // Flushes, sets the file's times to DataSet.StartTime and closes it (the
    // open flag becomes 0).
    void StopStoring();
    // Closes a recording that is to be thrown away: a file that has not got
    // its name yet never gets it (what had the name keeps it); one that has
    // is closed as StopStoring does, and the caller deletes it.
    void DiscardStoring();
    // The file has its name FileName (from the first flush of the
    // recording on, until the next StartStoring).
    bool Published() const { return published_; }
    bool IsStoring() const { return bool(Container); }

    std::string FileName;
    std::unique_ptr<TMultiStream64> Container;
    TGData* DataSet = nullptr;
    std::vector<int32_t> DBWritePos;
    std::vector<int32_t> IBWritePos;
    int64_t BytesWritten = 0;
    // New files are made without a name until they are published; off, they
    // are made under a temporary name as on a file system that cannot.
    bool UnnamedFiles = true;

private:
    void storeNewBlocks(TChannelGroup* group);
    // Links the new file in as FileName, once (see StartStoring).
    void publish();
    void closeFolder();
    // The folder's descriptor and the new file, until it is published.
    int folderFd_ = -1;
    TNewFile made_;
    bool published_ = false;
    bool publishTried_ = false;
    // The folder and name FileName was published as.
    std::string folder_, name_;
    std::mutex failureMutex_;
    std::string failure_;
    // Samples handed to the rings per group when its last block was stored,
    // to see a ring that was written over before it was stored.
    std::vector<int64_t> storedSamples_;
    // The pieces of one call's writes, kept between calls.
    std::vector<TStreamPart> parts_;
};

} // namespace kv
