#include "app/globals/GlobalObjectsUnit.h"

#include <memory>

#include "DaqObjects/DaqGlobals.h"
#include "GlobalHeader/GHDataUnit.h"
#include "MathObjects/SpecCalcUnit.h"
#include "Objects/BufferUnit.h"
#include "Objects/DataUnit.h"
#include "Objects/StoreUnit.h"
#include "Objects/TriggerUnit.h"
#include "Objects/Utils.h"
#include "recall/FileNameData.h"

namespace kv {

TScopeData* LiveScopeData = nullptr;
TScopeData* AnalyseScopeData = nullptr;
TTrigger* GlobalTrigger = nullptr;
TStoreEngine* GlobalStoreEngine = nullptr;
TCalcArray* GlobalCalcArray = nullptr;
TBufferManager* GlobalBufferManager = nullptr;
TFileNameData* GlobalFileNameData = nullptr;
TghData* GlobalHeaderData = nullptr;
int32_t LiveBlockSize = 0;
TMathList* MathList = nullptr;
int32_t MathItemCounter = 0;

namespace {

// The objects that live to the end of the process are never deleted: other
// globals' destructors at exit may still reach them.
bool gCreated = false;
// Bound into the acquisition layer, its only reader.
int32_t gIdleSampleRate = 0;

void SetAverageCount(TCalcArray& a, int32_t count, int32_t startPos)
{
    a.AverageCount = count;
    if (count >= 1) {
        a.SetArrays(false);
        a.StartAveraging(startPos);
    }
}

} // namespace

void InitiateGlobals()
{
    Guarded("InitiateGlobals", [] {
        if (gCreated) return;
        gCreated = true;
        LiveScopeData = new TScopeData();
        AnalyseScopeData = new TScopeData();
        GlobalTrigger = new TTrigger();
        GlobalStoreEngine = new TStoreEngine();
        GlobalCalcArray = new TCalcArray();
        GlobalBufferManager = new TBufferManager();
        GlobalBufferManager->SetBlockSize(800000);
        GlobalBufferManager->SetInfoLength(50000);
        GlobalBufferManager->SetReducedLength(50000);
        LiveScopeData->Pool = GlobalBufferManager;
        AnalyseScopeData->Pool = GlobalBufferManager;
        GlobalFileNameData = new TFileNameData();
        GlobalHeaderData = new TghData();
        gIdleSampleRate = 10000;
        LiveBlockSize = 10000;
        MathList = new TMathList();
        MathItemCounter = 0;

        // The live set is current until a session holds the data sets.
        BindDataGlobals({&LiveScopeData, &GlobalTrigger, &GlobalCalcArray, SetAverageCount});
        BindDaqGlobals({&GlobalStoreEngine, &gIdleSampleRate, &LiveBlockSize});
    });
}

TScopeData* CurrentScopeData()
{
    return CurrentDataSet();
}

void FreeMainWindowGlobals()
{
    delete GlobalTrigger;
    GlobalTrigger = nullptr;
    delete GlobalCalcArray;
    GlobalCalcArray = nullptr;
}

} // namespace kv
