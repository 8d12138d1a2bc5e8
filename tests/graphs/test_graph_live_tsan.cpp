// A card thread writes samples and summaries while the main thread paints:
// the graph reads the rings without a lock (checked by the thread sanitizer
// build; the bulk min/max scan is the one intended race, see ScopeRings).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "graphs/GraphTestUtil.h"

using namespace kv;
using namespace kv::test;

TEST(ScopeLive, PaintsWhileACardThreadWrites)
{
    TestOwner owner;
    owner.data.SampleRate = 100000;
    owner.data.BlockSize = 400;
    owner.data.ReductionFactor = 10;
    auto* grp = owner.AddGroup(50, 50);   // 10 000 samples: raw samples
    grp->LoadedDataEnd = 50;
    grp->LoadedInfoEnd = 50;
    TChannelData* raw = owner.AddChannel(grp, 20000, 200, 200);
    TChannelData* sum = owner.AddChannel(grp, 2000, 200, 200);   // too short: block summaries
    raw->Color = 0x0000FF00;
    sum->Color = 0x000000FF;
    TScopeGraph g(&owner);
    g.SetSize(800, 300);
    g.Loading = 1;
    g.AddChannel(raw);
    g.AddChannel(sum);
    g.Loading = 0;
    g.Initiate();
    g.ScreenKind = TScreenKind::Cursors;   // the crosshair snaps into the live rings too

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread card([&] {
        std::vector<int16_t> block(400);
        int n = 0;
        while (!stop.load()) {
            for (int i = 0; i < 400; ++i, ++n)
                block[i] = int16_t(1500 * std::sin(n * 0.001));
            raw->PutSamples(block.data(), 400);
            sum->PutSamples(block.data(), 400);
            raw->CalcBlockInfo(true, true);
            sum->CalcBlockInfo(true, true);
            blocks.fetch_add(1);
        }
    });
    // A fixed number of paints, not a time budget: a slow sanitizer run
    // paints fewer frames per second but must still overlap the writer.
    while (blocks.load() == 0)
        std::this_thread::yield();
    for (int paints = 0; paints < 12; ++paints) {
        g.MouseMove(0, 400, 150);
        g.Paint();
    }
    stop = true;
    card.join();
    EXPECT_EQ(g.Level[1], 0);
    EXPECT_EQ(g.Level[2], 1);
    int drawn = 0;
    for (int y = g.PlotTop + 1; y < g.PlotBottom; ++y)
        drawn += Rgb(g.Bitmap, 400, y) == 0x00FF00 || Rgb(g.Bitmap, 400, y) == 0xFF0000;
    EXPECT_GT(drawn, 0);
}
