#pragma once
// The event list each channel group carries.
#include "Objects/EventUnit.h"

namespace kv {

class TExportEventList : public TEventList {
public:
    // The event at position i; EListError "List index out of bounds (%d)"
    // outside the list.
    TEvent* GetEvent(int32_t i) const;
};

} // namespace kv
