// While a file is analysed, the current data set is the recalled file's,
// not the live one the driver fills: the drivers' rates and buffers follow
// the channels and the mode of their own set, whichever set is current.
#include <gtest/gtest.h>

#include "Objects/ChannelDataUnit.h"
#include "SpectrumRig.h"
#include "test_nidaq_rig.h"

using namespace kv;
using namespace kvtest;

namespace {

// A recalled file's data set: its own channels, all used, in recording mode.
struct RecalledSet {
    explicit RecalledSet(int n)
    {
        for (int i = 0; i < n; ++i) {
            auto* ch = new TChannelData();
            ch->Used = 1;
            set.Channels.Add(ch);
        }
        set.Mode = dmRecording;
    }
    ~RecalledSet() { set.Channels.ClearAndFree(); }
    TScopeData set;
};

TEST(DriverOwnSet, TheNiRateCountsTheUsedChannelsOfTheLiveSet)
{
    NiRig rig({36}, {0});
    RecalledSet recalled(4);
    rig.current = &recalled.set;
    // 100 kS/s over the one live channel; over the file's four it would be a quarter.
    EXPECT_EQ(rig.daq->SetSR(50000, 1, {}), 50000);
    EXPECT_EQ(rig.daq->ScanInterval, 100);
}

TEST(DriverOwnSet, TheOlderSpectrumCardsBufferAndChooseTheMasterForTheModeOfTheLiveSet)
{
    SpcRig rig({MiBoard(0x3122), MiBoard(0x3122)});
    rig.SetUsed({0, 1, 8});
    rig.data.Mode = dmIdle;
    rig.data.BlockSize = 2000;
    rig.Group(0)->SetDivider(2);
    RecalledSet recalled(16);
    rig.current = &recalled.set;
    rig.daq->Initiate();
    rig.daq->EndThread();
    // Idle: a tenth of the idle rate per block, and every card at the idle
    // rate, so the first card is the master (the second runs faster only
    // while acquiring).
    for (int i = 0; i < 2; ++i) {
        const TSpectrumCard* c = rig.Card(i);
        ASSERT_GT(c->ActiveOnCard, 0) << i;
        EXPECT_EQ(c->BufferSamples, rig.idle / 10 * 2 * rig.daq->RingBlocks * c->ActiveOnCard) << i;
    }
    EXPECT_EQ(rig.daq->MasterCard, rig.Card(0));
}

} // namespace
