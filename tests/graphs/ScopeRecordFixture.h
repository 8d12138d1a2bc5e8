#pragma once
// The graph-record fixture shared by the record tests and their
// AddressSanitizer run: a data set with two channels and a graph that uses
// both, with a trigger on the second.
#include <gtest/gtest.h>

#include "graphs/GraphTestUtil.h"

namespace kv::test {

class ScopeRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        auto* g = owner.AddGroup(100, 200);
        a = owner.AddChannel(g, 1000, 10, 10);
        b = owner.AddChannel(g, 1000, 10, 10);
    }
    // A graph as a user left it: two channels, a trigger on the second.
    void Prepare(TScopeGraph& g)
    {
        g.Loading = 1;
        g.AddChannel(a);
        g.AddChannel(b);
        g.Loading = 0;
        g.Initiate();
        g.Reserved[0] = 11;
        g.Reserved[3] = -4;
        g.Level1Line->Position = 63;
        g.TrigPosLine->Position = 12.5f;
        g.PerDiv[2] = 1.0f;
        g.ZeroPos[2] = -2.5f;
        g.SetChannelRange(2);
        owner.trigger.Source = 2;
        owner.trigger.SourceChannel = b;
        owner.trigger.Level1 = 1.25f;
        owner.trigger.Mode = 2;
    }
    TestOwner owner;
    TChannelData* a = nullptr;
    TChannelData* b = nullptr;
};

} // namespace kv::test
