#include "app/globals/GlobalObjectsUnit.h"

#include <gtest/gtest.h>

#include "DaqObjects/DaqGlobals.h"
#include "MathObjects/SpecCalcUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "app/session/MainSession.h"

using namespace kv;

namespace {

TEST(Globals, InitiateGlobalsCreatesAndBindsTheProgramWideObjects)
{
    InitiateGlobals();
    ASSERT_NE(LiveScopeData, nullptr);
    ASSERT_NE(AnalyseScopeData, nullptr);
    EXPECT_NE(LiveScopeData, AnalyseScopeData);
    EXPECT_EQ(CurrentScopeData(), LiveScopeData);
    ASSERT_NE(GlobalTrigger, nullptr);
    ASSERT_NE(GlobalStoreEngine, nullptr);
    ASSERT_NE(GlobalCalcArray, nullptr);
    ASSERT_NE(GlobalBufferManager, nullptr);
    EXPECT_NE(GlobalFileNameData, nullptr);
    EXPECT_NE(GlobalHeaderData, nullptr);
    ASSERT_NE(MathList, nullptr);
    EXPECT_TRUE(MathList->empty());
    EXPECT_EQ(MathItemCounter, 0);
    EXPECT_EQ(DaqIdleSampleRate(), 10000);
    EXPECT_EQ(LiveBlockSize, 10000);
    EXPECT_EQ(GlobalBufferManager->BlockSize, 800000);
    EXPECT_EQ(GlobalBufferManager->InfoLength, 50000);
    EXPECT_EQ(GlobalBufferManager->ReducedLength, 50000);
    // Both data sets share one pool; switching the current one changes none.
    EXPECT_EQ(LiveScopeData->Pool, GlobalBufferManager);
    EXPECT_EQ(AnalyseScopeData->Pool, GlobalBufferManager);

    // The layers below read them through their bindings.
    EXPECT_EQ(CurrentDataSet(), LiveScopeData);
    EXPECT_EQ(DaqStoreEngine(), GlobalStoreEngine);
    EXPECT_EQ(DaqIdleSampleRate(), 10000);
    // Bound, not the unbound default: a raise is kept.
    SetDaqIdleSampleRate(20000);
    EXPECT_EQ(DaqIdleSampleRate(), 20000);
    SetDaqIdleSampleRate(10000);
    LiveBlockSize = 2500;
    EXPECT_EQ(DaqLiveBlockSize(), 2500);
    EXPECT_EQ(LiveScopeData->GetTrigger(), GlobalTrigger);
    EXPECT_EQ(LiveScopeData->GetCalcArray(), GlobalCalcArray);
    {
        // The session makes a set current; the name and the layers below
        // read the session's, and the live set again once it has gone.
        TMainSession session;
        session.SetDataSets(LiveScopeData, AnalyseScopeData);
        session.SelectDataSet(false);
        EXPECT_EQ(CurrentDataSet(), AnalyseScopeData);
        EXPECT_EQ(CurrentScopeData(), AnalyseScopeData);
        EXPECT_EQ(AnalyseScopeData->Pool, GlobalBufferManager);
    }
    EXPECT_EQ(CurrentScopeData(), LiveScopeData);

    // Made once: a second call keeps the same objects.
    TScopeData* live = LiveScopeData;
    InitiateGlobals();
    EXPECT_EQ(LiveScopeData, live);
    EXPECT_EQ(LiveBlockSize, 2500);

    LiveScopeData->SetAverageCount(4);
    EXPECT_EQ(GlobalCalcArray->AverageCount, 4);

    FreeMainWindowGlobals();
    EXPECT_EQ(GlobalTrigger, nullptr);
    EXPECT_EQ(LiveScopeData->GetTrigger(), nullptr);
}

} // namespace
