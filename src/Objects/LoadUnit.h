#pragma once
// Reader of data files written by the store engine: hands out the streams,
// loads a group's whole block information, and loads the raw blocks or the
// block information around a time window into the channel rings. The unit
// also holds the program-wide load lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Objects/MultiStream.h"

namespace kv {

class TScopeChannelGroup;
class TGData;
class TTrigger;

// Serialises the data-file browser's information thread and the preview of
// the selected file, which both read header streams into the global objects.
// The engine's own operations do not take it.
std::recursive_mutex& LoadLock();

class TLoadEngine2 {
public:
    using TProgressEvent = std::function<void(TLoadEngine2* sender, int32_t percent)>;
    using TNoticeEvent = std::function<void(TLoadEngine2* sender, const std::string& text)>;

    TLoadEngine2();
    ~TLoadEngine2();
    TLoadEngine2(const TLoadEngine2&) = delete;
    TLoadEngine2& operator=(const TLoadEngine2&) = delete;

    // Opens FileName for reading; accepts the descriptions "Kestrovan_002"
    // and "Kestrovan_001", else raises "Not a Kestrovan data file".
    void OpenDataFile();
    void CloseDataFile();
    TVirtualStream64* GetDataStream(const std::string& name) const;
    std::string GetFileTag() const;
    // The container's open flag: 1 when the recording was not stopped.
    uint8_t WasNotClosed() const;
    // Some stream of the open file is damaged or cut short.
    bool IsDamaged() const;

    // "CHSETUP" into data and "TRIGGER" into trigger. An empty stream, or
    // one without the record, raises "Cursor beyond EOF" and leaves the
    // object as it was; a missing stream raises "Stream %s not found".
    void ReadChannelSetup(TGData& data, bool keep);
    void ReadTriggerSetup(TTrigger& trigger);

    // A group's blocks past what the file holds load as zeros, but never
    // more than the info ring holds and never over records that were read.
    void LoadInfoBlocks(TScopeChannelGroup* group);
    // Times in milliseconds relative to the trigger.
    void LoadViewBlocks(TScopeChannelGroup* group, double t1, double t2);

    // Tells the user, once per open file, that a stream the caller reads is
    // damaged and from which byte on (the load operations do so for their
    // streams, by block).
    void NoticeDamage(const std::string& streamName);

    std::string FileName;
    std::unique_ptr<TMultiStream64> Container;
    TProgressEvent OnProgress;
    // Where damage notices go; unset, to the application's exception
    // handler when one is installed.
    TNoticeEvent OnNotice;

private:
    void progress(int32_t percent);
    void checkGroup(TScopeChannelGroup* group, int line) const;
    // unitBytes: bytes per block of the stream (0: counted in bytes).
    void noticeDamage(const TVirtualStream64& s, int64_t unitBytes, const char* logName);
    TVirtualStream64& headerStream(const std::string& name, const char* record) const;

    std::vector<const TVirtualStream64*> noticed_;
};

} // namespace kv
