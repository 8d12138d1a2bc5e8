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

#include "Objects/MultiStream.h"

namespace kv {

class TScopeChannelGroup;
class TGData;

// Serialises the data-file browser's information thread and the preview of
// the selected file, which both read header streams into the global objects.
// The engine's own operations do not take it.
std::recursive_mutex& LoadLock();

class TLoadEngine2 {
public:
    using TProgressEvent = std::function<void(TLoadEngine2* sender, int32_t percent)>;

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

    void LoadInfoBlocks(TScopeChannelGroup* group);
    // Times in milliseconds relative to the trigger.
    void LoadViewBlocks(TScopeChannelGroup* group, double t1, double t2);

    std::string FileName;
    std::unique_ptr<TMultiStream64> Container;
    TProgressEvent OnProgress;

private:
    void progress(int32_t percent);
    void checkGroup(TScopeChannelGroup* group, int line) const;
};

} // namespace kv
