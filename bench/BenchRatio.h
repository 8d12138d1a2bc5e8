#pragma once
// A case timed against its baseline in the same run, one of each per
// iteration (the baseline first): the iteration's time is the case's, and
// the counters are the two means in ms and their ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace kvbench {

// timed and baseline each run once and return their time in ms. Counters:
// "<timedName>_ms", "<baselineName>_ms" and "<timedName>/<baselineName>".
template <class Timed, class Baseline>
void TimeAgainstBaseline(benchmark::State& state, const std::string& timedName, Timed timed,
                         const std::string& baselineName, Baseline baseline)
{
    double t = 0, b = 0;
    int64_t n = 0;
    for (auto _ : state) {
        b += baseline();
        const double ms = timed();
        t += ms;
        ++n;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters[timedName + "_ms"] = t / double(n);
    state.counters[baselineName + "_ms"] = b / double(n);
    state.counters[timedName + "/" + baselineName] = b > 0 ? t / b : 0;
}

} // namespace kvbench
