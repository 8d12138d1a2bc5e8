#pragma once
// One channel group of int16 channels in a data set of its own, bound as the
// current data set, for the data-file benchmarks.
#include <cstdint>

#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"

namespace kvbench {

struct BenchDataSet {
    BenchDataSet(int32_t ringBytes, int32_t sampleRate, int32_t blockSize, int32_t channels)
        : pool(ringBytes, 50000, 50000)
    {
        data.Pool = &pool;
        data.SampleRate = sampleRate;
        data.BlockSize = blockSize;
        group = new kv::TScopeChannelGroup;
        for (int32_t i = 0; i < channels; ++i) {
            auto* ch = new kv::TChannelData;
            ch->SetDataType(2);
            ch->Used = 1;
            group->Add(ch);
        }
        data.AddGroup(group);
        data.Channels.ReserveBuffers(pool);
        data.UpdateUsedChannels(false);
        globals.CurrentSet = &current;
        kv::BindDataGlobals(globals);
    }
    BenchDataSet(const BenchDataSet&) = delete;
    BenchDataSet& operator=(const BenchDataSet&) = delete;

    kv::TBufferManager pool;
    kv::TScopeData data;
    kv::TScopeChannelGroup* group = nullptr;
    kv::TScopeData* current = &data;
    kv::TDataGlobals globals;
};

} // namespace kvbench
