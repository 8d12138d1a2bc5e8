#include "DaqObjects/DaqGlobals.h"

namespace kv {
namespace {
TDaqGlobals gGlobals;
}

void BindDaqGlobals(const TDaqGlobals& g) { gGlobals = g; }
const TDaqGlobals& DaqGlobals() { return gGlobals; }

TStoreEngine* DaqStoreEngine()
{
    return gGlobals.GlobalStoreEngine ? *gGlobals.GlobalStoreEngine : nullptr;
}

int32_t DaqIdleSampleRate() { return gGlobals.IdleSampleRate ? *gGlobals.IdleSampleRate : 10000; }
void SetDaqIdleSampleRate(int32_t Rate)
{
    if (gGlobals.IdleSampleRate) *gGlobals.IdleSampleRate = Rate;
}

int32_t DaqLiveBlockSize() { return gGlobals.LiveBlockSize ? *gGlobals.LiveBlockSize : 10000; }

} // namespace kv
