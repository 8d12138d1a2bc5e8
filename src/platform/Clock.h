#pragma once
// The millisecond tick (GetTickCount) and the performance counter, both on
// the steady clock. Tests replace the source with SetClockSource.
#include <cstdint>
#include <functional>

namespace kv {

struct ClockSource {
    std::function<int64_t()> perfCounter;     // ticks
    int64_t perfFrequency = 1;                // ticks per second
};

int64_t PerfCounterNow();
int64_t PerfFrequency();
uint32_t GetTickCount();                      // ms, wraps at 2^32 as on Windows
// Installs a source (tests); an empty perfCounter restores the steady clock.
void SetClockSource(ClockSource source);
void ResetClockSource();

} // namespace kv
