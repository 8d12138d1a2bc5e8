#pragma once
// A simulated card set up as the main window does it: a data set with its
// buffer pool, the driver probed, the rings reserved and a choice of channels
// switched on; and an injectable clock.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "DaqObjects/DaqGlobals.h"
#include "DaqObjects/ScopeTestDaq.h"
#include "Objects/DataUnit.h"
#include "Objects/Utils.h"
#include "platform/Clock.h"
#include "support/ProcStats.h"
#include "support/ReportCollector.h"

namespace kvtest {

// A clock the test moves by hand; GetTickCount and the performance counter
// both follow it.
class ManualClock {
public:
    ManualClock()
    {
        kv::SetClockSource({[this] { return ns.load(); }, 1000000000});
    }
    ~ManualClock() { kv::ResetClockSource(); }
    void SetMs(double ms) { ns.store(int64_t(ms * 1e6)); }
    void AddMs(double ms) { ns.fetch_add(int64_t(ms * 1e6)); }
    std::atomic<int64_t> ns{int64_t(5000) * 1000000};   // not at 0: a tick count of 0 is no special case
};

struct SimRig {
    explicit SimRig(std::initializer_list<int> used = {0, 1, 2}, int32_t poolBytes = 800000)
        : pool(poolBytes, 5000, 5000)
    {
        current = &data;
        kv::BindDataGlobals({&current, nullptr, nullptr, {}});
        data.Pool = &pool;
        daq.DataSet = &data;
        daq.GetDeviceType();
        SetUsed(used);
    }
    ~SimRig()
    {
        daq.Clear();
        kv::BindDataGlobals({});
        kv::BindDaqGlobals({});
    }
    void SetUsed(std::initializer_list<int> used)
    {
        pool.ResetBuffers();
        data.Channels.ReserveBuffers(pool);
        for (kv::TChannelData* c : data.Channels) c->Used = 0;
        for (int i : used) data.Channels[i]->Used = 1;
        data.UpdateUsedChannels(false);
    }
    kv::TScopeTestCard* Card() const { return static_cast<kv::TScopeTestCard*>(daq.Cards[0].get()); }
    kv::TScopeChannelGroup* Group() const { return static_cast<kv::TScopeChannelGroup*>(Card()->Group); }

    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeData* current = nullptr;
    kv::TScopeTestDaq daq;
};

inline std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))).string();
}

} // namespace kvtest
