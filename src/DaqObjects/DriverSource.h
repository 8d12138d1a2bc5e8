#pragma once
// How a unit that cannot see the main window's session (the bus master, the
// module check, the trigger, math and channel setup frames) asks for the
// current driver each time it needs one, none when there is no driver: no
// copy of the driver is left in it to clear when the driver is replaced.
#include <functional>

namespace kv {

class TCommonDaq;

using TDriverSource = std::function<TCommonDaq*()>;

inline TCommonDaq* AskDriver(const TDriverSource& Source)
{
    return Source ? Source() : nullptr;
}

} // namespace kv
