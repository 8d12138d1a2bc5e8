#pragma once
// A data set with one scope group and one channel whose ring the tests
// fill; with full scale 11 a raw sample is its own physical value.
#include <memory>
#include <vector>

#include "Objects/BufferUnit.h"
#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"

namespace kv::test {

struct ChannelRig {
    // ringSamples samples of the given data type; the group records pre + post
    // milliseconds at sampleRate samples per second.
    ChannelRig(int32_t ringSamples, uint8_t dataType = 2, int32_t sampleRate = 1000,
               float preMs = 100.0f, float postMs = 300.0f, int channels = 1)
        : pool(ringSamples * 4, 16, 16)
    {
        data.Pool = &pool;
        data.SampleRate = sampleRate;
        auto* g = new TScopeChannelGroup();
        for (int i = 0; i < channels; ++i)
            g->Add(new TChannelData());
        g->SetPreTrigTime(preMs);
        g->SetPostTrigTime(postMs);
        data.AddGroup(g);
        group = g;
        for (TChannelData* c : data.Channels) {
            c->SetDataType(dataType);
            c->ReserveMem(pool.GetBuffer());
            c->SetRingLength(ringSamples);
            c->FullScale = 11;
            c->Used = 1;
        }
        ch = data.Channels[0];
    }

    // Appends samples at the write position (wrapping).
    template <class T>
    void Put(const std::vector<T>& v, TChannelData* c = nullptr)
    {
        (c ? c : ch)->PutSamples(v.data(), static_cast<int32_t>(v.size()));
    }

    TBufferManager pool;
    TScopeData data;
    TScopeChannelGroup* group = nullptr;
    TChannelData* ch = nullptr;
};

} // namespace kv::test
