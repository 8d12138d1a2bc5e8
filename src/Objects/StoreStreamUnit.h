#pragma once
// The storing settings of a data set: one each for full storing, reduced
// storing and events. They carry settings only; nothing acts on them here.
#include <cstdint>

namespace kv {

class TTrigger;

class TStoreStream {
public:
    uint8_t DynamicStore = 0;
    int32_t DataOffset = 0;
    uint8_t UseStartTrigger = 0;
    TTrigger* StartTrigger = nullptr;   // not owned
    uint8_t UseStopTrigger = 0;
    TTrigger* StopTrigger = nullptr;    // not owned
};

} // namespace kv
