#pragma once
// The program-wide objects the acquisition layer reads (besides the current
// data set, which the data model's own binding gives). They live in the
// globals unit above this layer, which binds them here once at start-up
// (InitiateGlobals); tests bind their own.
#include <cstdint>

namespace kv {

class TStoreEngine;

struct TDaqGlobals {
    TStoreEngine* const* GlobalStoreEngine = nullptr;
    int32_t* IdleSampleRate = nullptr;
    const int32_t* LiveBlockSize = nullptr;
};

void BindDaqGlobals(const TDaqGlobals& g);
const TDaqGlobals& DaqGlobals();

// The store engine the card threads write to; none while unbound.
TStoreEngine* DaqStoreEngine();
// 10000 each while unbound (their values at start-up).
int32_t DaqIdleSampleRate();
int32_t DaqLiveBlockSize();
// Sets the bound IdleSampleRate (a driver whose cards cannot run slower
// raises it); nothing while unbound.
void SetDaqIdleSampleRate(int32_t Rate);

} // namespace kv
