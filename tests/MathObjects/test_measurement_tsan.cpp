// Measurements on the main thread while a card thread writes the channel's
// ring, as in the live preview; run under ThreadSanitizer. The window is
// read in converted pieces with plain loads (told to the checker): every
// value a measurement sees is a sample that was written, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MathObjects/ChannelRig.h"
#include "MathObjects/ScopeMathUnit.h"

using namespace kv;
using kv::test::ChannelRig;

TEST(MeasurementThreads, MeasuresWhileACardThreadWrites)
{
    // 100 ms before and 300 ms after the trigger at 10 kHz: 4000 samples of
    // a 6000-sample ring, which the writer laps.
    ChannelRig rig(6000, 2, 10000);
    // Blocks of 700 equal samples, -100 and +100 in turn; the ring holds
    // such samples only from the start.
    std::vector<int16_t> block(700);
    for (int b = 0; b < 9; ++b) {
        std::fill(block.begin(), block.end(), int16_t(b % 2 ? 100 : -100));
        rig.Put(block);
    }
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread writer([&] {
        for (int b = 0; b < 4000; ++b) {
            std::fill(block.begin(), block.end(), int16_t(b % 2 ? 100 : -100));
            rig.Put(block);
            blocks.store(b + 1);
        }
        done = true;
    });
    int bad = 0, made = 0;
    std::vector<std::unique_ptr<TScopeMathCalc>> m;
    for (int32_t kind = mkMin; kind <= mkPeriod; ++kind) {
        m.push_back(std::make_unique<TScopeMathCalc>());
        m.back()->Kind = kind;
        m.back()->SetChannel(rig.ch);
    }
    // Until the writer is done, then until a measurement was made: a few
    // passes at most, the ring no longer changes (bounded, so that
    // measurements that never succeed fail the test rather than hang it).
    int passesAfter = 0;
    while (!done || (made == 0 && passesAfter++ < 10)) {
        for (auto& c : m) {
            if (!c->Calculate()) continue;
            ++made;
            const float v = c->Value;
            switch (c->Kind) {
            case mkMin:
            case mkMax: bad += v != -100.0f && v != 100.0f; break;
            case mkPeakPeak: bad += v != 0.0f && v != 200.0f; break;
            case mkAve:
            case mkRms: bad += !(v >= -100.0f && v <= 100.0f); break;
            default: break;
            }
        }
    }
    writer.join();
    EXPECT_GT(made, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(blocks.load(), 4000);
}
