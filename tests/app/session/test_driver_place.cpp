// The session's driver, without a window: a replacement tells before the
// old driver goes and after the new one is in place, and a driver that
// found its hardware gets its channels set up in the place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DaqObjects/CommonDaq.h"
#include "DaqObjects/DaqType.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/session/MainSession.h"
#include "app/settings/MainSettings.h"

using namespace kv;

namespace {

struct Place {
    Place()
    {
        current = &data;
        trigPtr = &trigger;
        BindDataGlobals({&current, &trigPtr, nullptr, {}});
        data.Pool = &pool;
        session.SetDataSets(&data, nullptr);
        session.SetTrigger(&trigger);
        session.Place = {&pool, nullptr, &blockSize, &settings, {}};
        QObject::connect(&session, &TMainSession::DriverGoing, [this] {
            heard.push_back("going " + std::to_string(data.Channels.Count()) + (session.Driver() ? " driver" : ""));
        });
        QObject::connect(&session, &TMainSession::DriverChanged, [this] {
            heard.push_back(std::string("changed") + (session.DriverReady() ? " ready" : ""));
        });
    }
    ~Place()
    {
        // The driver goes before the data set its channels are in.
        session.ReplaceDriver(-1);
        BindDataGlobals({});
    }
    TBufferManager pool{800000, 5000, 5000};
    TScopeData data;
    TScopeData* current = nullptr;
    TTrigger trigger;
    TTrigger* trigPtr = nullptr;
    int32_t blockSize = 0;
    TMainSettings settings;
    TMainSession session;
    std::vector<std::string> heard;
};

TEST(DriverPlace, AReplacementTellsBeforeAndAfterAndSetsUpTheFoundDriversChannels)
{
    Place p;
    p.trigger.HWTrig = true;
    p.trigger.Source = 2;
    p.session.ReplaceDriver(kDaqSimulated);
    ASSERT_NE(p.session.Driver(), nullptr);
    EXPECT_TRUE(p.session.DriverReady());
    EXPECT_EQ(p.heard, (std::vector<std::string>{"going 0", "changed ready"}));
    ASSERT_EQ(p.data.Channels.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        const TChannelData* ch = p.data.Channels[i];
        EXPECT_EQ(ch->Used, 1);
        EXPECT_EQ(ch->ID.Count, 2);
        EXPECT_EQ(ch->ID.V[1], i);
        EXPECT_EQ(ch->Index, i);
        EXPECT_EQ(ch->DataType, dtSmallInt);
    }
    EXPECT_EQ(p.data.SampleRate, 10000);
    EXPECT_EQ(p.data.BlockSize, 1000);
    EXPECT_EQ(p.blockSize, p.session.Driver()->Count);
    EXPECT_EQ(p.trigger.SourceChannel, p.data.Channels[0]);
    EXPECT_EQ(p.trigger.Source, 0);
    EXPECT_FALSE(p.trigger.HWTrig);   // the simulated card triggers in software
    auto* g = dynamic_cast<TScopeChannelGroup*>(p.data.Groups[0]);
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->PreTrigTime, 500.0f);
    EXPECT_FLOAT_EQ(g->PostTrigTime, 500.0f);

    // A type without a driver: the channels go with the old driver, which
    // is still there when the replacement is announced.
    p.heard.clear();
    p.session.ReplaceDriver(1);
    EXPECT_EQ(p.session.Driver(), nullptr);
    EXPECT_FALSE(p.session.DriverReady());
    EXPECT_EQ(p.data.Channels.Count(), 0);
    EXPECT_EQ(p.heard, (std::vector<std::string>{"going 8 driver", "changed"}));

    // The network client is made only when any type's driver is asked for;
    // it has no hardware of its own, so no channels.
    p.session.ReplaceDriver(kDaqNetwork);
    EXPECT_EQ(p.session.Driver(), nullptr);
    p.session.ReplaceDriver(kDaqNetwork, true);
    ASSERT_NE(p.session.Driver(), nullptr);
    EXPECT_NE(p.session.Driver()->LiveClient(), nullptr);
    EXPECT_FALSE(p.session.DriverReady());
}

} // namespace
