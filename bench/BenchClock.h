#pragma once
// The benchmarks' wall clock.
#include <chrono>

namespace kvbench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace kvbench
