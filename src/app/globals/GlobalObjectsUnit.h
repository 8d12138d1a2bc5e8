#pragma once
// The program-wide objects, created once by InitiateGlobals during the main
// window's creation and kept until the process ends (the trigger and the
// averaging arrays end with the main window). They are made here and never
// replaced; which data set is current, like the driver, is the state of
// the main window's session (app/session), which the window and its parts
// ask for these objects too.
#include <cstdint>

#include "MathObjects/ScopeMathUnit.h"

namespace kv {

class TScopeData;
class TTrigger;
class TStoreEngine;
class TCalcArray;
class TBufferManager;
class TFileNameData;
class TghData;

extern TScopeData* LiveScopeData;
extern TScopeData* AnalyseScopeData;
// The current data set, read where the data model reads it: the session's
// while it holds the data sets, the live set before.
TScopeData* CurrentScopeData();
extern TTrigger* GlobalTrigger;
extern TStoreEngine* GlobalStoreEngine;
extern TCalcArray* GlobalCalcArray;
extern TBufferManager* GlobalBufferManager;
extern TFileNameData* GlobalFileNameData;
extern TghData* GlobalHeaderData;
extern int32_t LiveBlockSize;
extern TMathList* MathList;
extern int32_t MathItemCounter;

// Creates the objects above in their order and binds them to the data model
// and the acquisition layer, with the idle sample rate, which only the
// acquisition layer reads and raises (DaqIdleSampleRate). A second call
// changes nothing. Errors are reported under "InitiateGlobals".
void InitiateGlobals();
// What the main window's end frees of them: the trigger and the averaging
// arrays (their owner is the main window).
void FreeMainWindowGlobals();

} // namespace kv
