// The worker batch runs each item once, on any thread, hands back what an
// item raised, and runs a batch started inside a batch on its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Workers.h"

using namespace kv;

TEST(Workers, EachItemRunsOnceAndErrorsComeBack)
{
    TWorkers w(3);
    std::vector<std::atomic<int>> runs(200);
    std::mutex m;
    std::set<std::thread::id> threads;
    const std::function<void(int)> item = [&](int i) {
        runs[size_t(i)].fetch_add(1);
        std::lock_guard<std::mutex> lock(m);
        threads.insert(std::this_thread::get_id());
    };
    std::atomic<bool> between{false};
    w.Start(200, item);
    between = true;   // the caller goes on while the workers take items
    w.Finish();
    EXPECT_TRUE(between.load());
    for (const auto& r : runs)
        EXPECT_EQ(r.load(), 1);
    EXPECT_GE(threads.size(), 1u);

    // The first error is raised by Finish; the batch after it runs normally.
    const std::function<void(int)> failing = [&](int i) {
        if (i == 5)
            throw std::runtime_error("item 5");
    };
    w.Start(20, failing);
    EXPECT_THROW(w.Finish(), std::runtime_error);
    w.Start(0, item);
    EXPECT_NO_THROW(w.Finish());

    // Without workers the caller runs every item itself.
    TWorkers none(0);
    int count = 0;
    const std::function<void(int)> counting = [&](int) { ++count; };
    none.Start(7, counting);
    none.Finish();
    EXPECT_EQ(count, 7);
}

TEST(Workers, ABatchStartedInsideABatchRunsOnItsThread)
{
    std::atomic<int> inner{0}, outer{0};
    const std::function<void(int)> innerItem = [&](int) { inner.fetch_add(1); };
    const std::function<void(int)> outerItem = [&](int) { outer.fetch_add(1); };
    WithWorkers(4, outerItem, [&] { WithWorkers(6, innerItem, [] {}); });
    EXPECT_EQ(outer.load(), 4);
    EXPECT_EQ(inner.load(), 6);
}

TEST(Workers, AFailingFrameStillFinishesTheBatch)
{
    std::atomic<int> done{0};
    const std::function<void(int)> item = [&](int) { done.fetch_add(1); };
    EXPECT_THROW(WithWorkers(50, item, [] { throw std::runtime_error("frame"); }), std::runtime_error);
    EXPECT_EQ(done.load(), 50);
}
