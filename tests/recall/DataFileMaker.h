#pragma once
// Real data files for the browser and recall tests, written with the store
// engine: a data set of scope groups, its channel setup and trigger.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/MultiStream.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"

namespace rtest {

struct DataFileLayout {
    int32_t SampleRate = 100000;
    std::vector<int> UsedPerGroup = {2};   // used channels of each group (2 more unused)
    uint8_t TriggerSource = 0;             // 0 free run, 1 external, 2 channel
    bool Close = true;                     // false: left as an interrupted recording
};

// Writes path with the store engine; an unclosed file is the copy of a file
// while it is still being stored.
inline void WriteDataFile(const std::string& path, const DataFileLayout& layout)
{
    kv::TScopeData data;
    data.SampleRate = layout.SampleRate;
    data.BlockSize = 400;
    for (int used : layout.UsedPerGroup) {
        auto* g = new kv::TScopeChannelGroup;
        for (int i = 0; i < used + 2; ++i) {
            auto* ch = new kv::TChannelData;
            ch->Used = i < used ? 1 : 0;
            g->Add(ch);
        }
        g->ChannelCount = used + 2;
        g->PreTrigTime = 1.0f;
        g->PostTrigTime = 3.0f;
        data.AddGroup(g);
    }
    data.UpdateUsedChannels(false);
    kv::TTrigger trigger;
    trigger.Source = layout.TriggerSource;
    kv::TStoreEngine engine;
    const std::string target = layout.Close ? path : path + ".open";
    engine.FileName = target;
    engine.DataSet = &data;
    engine.StartStoring();
    data.WriteSetup(*engine.GetStoreStream("CHSETUP"));
    trigger.WriteToStream(*engine.GetStoreStream("TRIGGER"));
    engine.FlushStore();
    if (!layout.Close)
        std::filesystem::copy_file(target, path, std::filesystem::copy_options::overwrite_existing);
    engine.StopStoring();
    if (!layout.Close)
        std::filesystem::remove(target);
}

// A container of the older description with a channel setup.
inline void WriteOldDataFile(const std::string& path, int32_t rate)
{
    kv::TScopeData data;
    data.SampleRate = rate;
    auto* g = new kv::TScopeChannelGroup;
    auto* ch = new kv::TChannelData;
    ch->Used = 1;
    g->Add(ch);
    g->ChannelCount = 1;
    data.AddGroup(g);
    data.UpdateUsedChannels(false);
    kv::TMultiStream64 ms;
    ms.Description = "Kestrovan_001";
    ms.Open(path, kv::fmCreate);
    data.WriteSetup(*ms.CreateStream("CHSETUP"));
    kv::TTrigger t;
    t.WriteToStream(*ms.CreateStream("TRIGGER"));
    ms.Close();
}

} // namespace rtest
