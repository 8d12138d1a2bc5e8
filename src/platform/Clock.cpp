#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace kv {
namespace {

std::mutex gMutex;
std::shared_ptr<const ClockSource> gSource;   // null: the steady clock
std::atomic<bool> gInjected{false};

std::shared_ptr<const ClockSource> Current()
{
    if (!gInjected.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard lock(gMutex);
    return gSource;
}

int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int64_t PerfCounterNow()
{
    if (auto s = Current())
        return s->perfCounter();
    return SteadyNanoseconds();
}

int64_t PerfFrequency()
{
    if (auto s = Current())
        return s->perfFrequency;
    return 1000000000;
}

uint32_t GetTickCount()
{
    int64_t counter, freq;
    if (auto s = Current()) {
        counter = s->perfCounter();
        freq = s->perfFrequency;
    } else {
        counter = SteadyNanoseconds();
        freq = 1000000000;
    }
    if (freq <= 0) return 0;
    // The millisecond count wraps at 2^32, as GetTickCount's does on Windows.
    return uint32_t(uint64_t(int64_t((__int128)counter * 1000 / freq)));
}

void SetClockSource(ClockSource source)
{
    std::shared_ptr<const ClockSource> s;
    if (source.perfCounter) {
        if (source.perfFrequency <= 0) source.perfFrequency = 1;
        s = std::make_shared<const ClockSource>(std::move(source));
    }
    std::lock_guard lock(gMutex);
    gSource = std::move(s);
    gInjected.store(gSource != nullptr, std::memory_order_release);
}

void ResetClockSource() { SetClockSource({}); }

} // namespace kv
