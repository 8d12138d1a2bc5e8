// The paint workers scan the rings while a card thread writes them and the
// painting thread draws the frame: the only race is the intended bulk scan
// (see ScopeRings); the hand-over of the collected columns is checked.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "graphs/GraphTestUtil.h"

using namespace kv;
using namespace kv::test;

TEST(ScopePaintWorkers, CollectWhileACardThreadWrites)
{
    TestOwner owner;
    owner.data.SampleRate = 100000;
    owner.data.BlockSize = 400;
    owner.data.ReductionFactor = 10;
    auto* grp = owner.AddGroup(500, 500);   // 100 000 samples per channel
    grp->LoadedDataEnd = 500;
    grp->LoadedInfoEnd = 500;
    std::vector<TChannelData*> channels;
    for (int i = 0; i < 4; ++i) {
        channels.push_back(owner.AddChannel(grp, 100000, 400, 400));
        channels.back()->Color = 0x0000FF00u << (i % 2 * 8);
    }
    TScopeGraph g(&owner);
    g.SetSize(900, 300);
    g.Loading = 1;
    for (TChannelData* ch : channels)
        g.AddChannel(ch);
    g.Loading = 0;
    g.Initiate();
    g.ParallelEntries = 0;       // columns always collected on the workers
    g.ParallelClearPixels = 0;   // and the picture cleared by them
    g.ParallelStrokes = 0;       // and the traces drawn by them in stripes

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread card([&] {
        std::vector<int16_t> block(400);
        int n = 0;
        while (!stop.load()) {
            // Each channel a band of its own, so that none hides another.
            for (size_t c = 0; c < channels.size(); ++c) {
                for (int i = 0; i < 400; ++i)
                    block[i] = int16_t(300 * std::sin((n + i) * 0.0005) + 600 * int(c) - 900);
                channels[c]->PutSamples(block.data(), 400);
            }
            n += 400;
            blocks.fetch_add(1);
        }
    });
    // A fixed number of paints, each overlapping the writer.
    while (blocks.load() == 0)
        std::this_thread::yield();
    for (int paints = 0; paints < 6; ++paints)
        g.Paint();
    stop = true;
    card.join();
    EXPECT_EQ(g.Level[1], 0);
    int drawn = 0;
    for (int x = g.PlotLeft + 1; x < g.PlotRight; ++x)
        for (int y = g.PlotTop + 1; y < g.PlotBottom; ++y)
            drawn += Rgb(g.Bitmap, x, y) == 0x00FF00 || Rgb(g.Bitmap, x, y) == 0x0000FF;
    EXPECT_GT(drawn, 100);
}
