// Two threads paint at once on the shared paint workers (the screen and a
// printout or an off-screen picture): each batch runs every one of its items
// exactly once and alone, and two graphs painted side by side give the
// pictures they give one after the other.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "graphs/GraphTestUtil.h"
#include "platform/Workers.h"

using namespace kv;
using namespace kv::test;

TEST(PaintPool, TwoPaintersEachGetEveryItemOfTheirBatch)
{
    std::atomic<int> running{0};      // the painter whose item runs, 0 none
    std::atomic<int> overlaps{0};
    auto painter = [&](int seed, std::atomic<int>& lost) {
        std::vector<int> runs(64);
        for (int round = 0; round < 3000; ++round) {
            const int count = 1 + (round * 7 + seed) % 64;
            std::fill(runs.begin(), runs.end(), 0);
            const std::function<void(int)> item = [&](int i) {
                const int other = running.exchange(seed);
                if (other != 0 && other != seed)
                    overlaps.fetch_add(1);
                // Items write their own slot; Finish hands them back.
                runs[size_t(i)] += 1;
                int mine = seed;
                running.compare_exchange_strong(mine, 0);
            };
            WithWorkers(count, item, [] { std::this_thread::yield(); });
            for (int i = 0; i < 64; ++i)
                if (runs[size_t(i)] != (i < count ? 1 : 0))
                    lost.fetch_add(1);
        }
    };
    std::atomic<int> lostA{0}, lostB{0};
    std::thread a(painter, 1, std::ref(lostA));
    std::thread b(painter, 2, std::ref(lostB));
    a.join();
    b.join();
    EXPECT_EQ(lostA.load(), 0);
    EXPECT_EQ(lostB.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
}

namespace {

struct Scene {
    TestOwner owner;
    std::unique_ptr<TScopeGraph> graph;
    explicit Scene(int seed)
    {
        owner.data.SampleRate = 100000;
        owner.data.BlockSize = 400;
        auto* grp = owner.AddGroup(500, 500);
        grp->LoadedDataEnd = 500;
        for (int c = 0; c < 4; ++c) {
            TChannelData* ch = owner.AddChannel(grp, 100000, 400, 400);
            ch->Color = 0x00204060u * (c + 1) + uint32_t(seed);
            std::vector<double> v(100000);
            for (int i = 0; i < 100000; ++i)
                v[size_t(i)] = std::round(1200 * std::sin((seed + c + 1) * i * 0.0002) + (i * 37 % 41) - 20);
            FillRaw(ch, v);
        }
        graph = std::make_unique<TScopeGraph>(&owner);
        graph->SetSize(700, 300);
        graph->Loading = 1;
        for (TChannelData* ch : owner.data.Channels)
            graph->AddChannel(ch);
        graph->Loading = 0;
        graph->Initiate();
        graph->ParallelEntries = 0;       // every paint uses the workers
        graph->ParallelClearPixels = 0;
        graph->ParallelStrokes = 0;
    }
};

} // namespace

TEST(PaintPool, TwoGraphsPaintedAtOnceOnTwoThreads)
{
    Scene one(1), two(2);
    one.graph->Paint();
    two.graph->Paint();
    const QImage refOne = one.graph->Bitmap.copy();
    const QImage refTwo = two.graph->Bitmap.copy();
    auto paint = [](TScopeGraph* g) {
        for (int i = 0; i < 8; ++i)
            g->Paint();
    };
    std::thread a(paint, one.graph.get());
    std::thread b(paint, two.graph.get());
    a.join();
    b.join();
    EXPECT_TRUE(one.graph->Bitmap == refOne);
    EXPECT_TRUE(two.graph->Bitmap == refTwo);
}
