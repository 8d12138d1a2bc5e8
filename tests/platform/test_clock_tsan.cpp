#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kv;

namespace {

// Readers on several threads while the source is swapped: every value read
// comes from one of the installed sources, never from a half-swapped one.
TEST(ClockTsan, SwappingTheSourceWhileOthersRead)
{
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const int64_t f = PerfFrequency();
                const int64_t c = PerfCounterNow();
                GetTickCount();
                if (f <= 0 || c < 0) ++bad;
            }
        });
    for (int i = 0; i < 2000; ++i) {
        const int64_t v = i;
        SetClockSource({[v] { return v; }, 1000 + v});
        if (i % 3 == 0) ResetClockSource();
    }
    stop = true;
    for (auto& t : readers) t.join();
    ResetClockSource();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(PerfFrequency(), 1000000000);
}

} // namespace
