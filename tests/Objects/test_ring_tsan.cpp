// One sample ring, written by a card thread and read by the main thread
// without a lock, as the drivers and graphs use it; run under
// ThreadSanitizer. The writer laps the reader freely.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Objects/ChannelDataUnit.h"
#include "Objects/DataUnit.h"

using namespace kv;

TEST(RingThreads, WriterAndReaderShareOneRing)
{
    constexpr int32_t kRing = 1000;
    constexpr int32_t kSamples = 400000;
    TBuffer buffer(2 * kRing, 64, 16);
    buffer.Reservemem();
    TScopeData ds;
    ds.BlockSize = 100;
    ds.ReductionFactor = 4;
    TChannelData ch;
    ch.ReserveMem(&buffer);
    ch.DataSet = &ds;
    ch.Clear();
    ASSERT_EQ(ch.RingLength, kRing);

    std::atomic<bool> done{false};
    // Samples the reader has checked so far: half way the writer waits for
    // the reader's first pass, or a fast writer ends before it looks once.
    std::atomic<int64_t> seen{0};
    // Sample n holds n mod 32000 at ring position n mod 1000, so every value
    // tells where it belongs.
    std::thread writer([&] {
        int16_t chunk[50];
        for (int32_t n = 0; n < kSamples;) {
            if (n == kSamples / 2) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (seen.load() == 0 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            }
            if (n % 2000 < 1000) {
                ch.SetSampleValue(ch.DBPos.load(std::memory_order_relaxed), n % 32000);
                ch.IncDBPos();
                ++n;
            } else {
                for (int k = 0; k < 50; ++k)
                    chunk[k] = int16_t((n + k) % 32000);
                ch.PutSamples(chunk, 50);
                n += 50;
            }
            if (n % 100 == 0)
                ch.CalcBlockInfo(true, true);   // the card thread's summaries
        }
        done = true;
    });

    int64_t checked = 0;
    int32_t bad = 0, badRecords = 0;
    while (!done) {
        const int32_t valid = ch.ValidCount.load(std::memory_order_acquire);
        for (int32_t k = 0; k > -valid && k > -200; --k) {
            const int32_t i = ch.RingIndex(k);
            const int32_t v = int32_t(ch.GetSampleValue(i));
            if (v % kRing != i)
                ++bad;
            ++checked;
        }
        seen.store(checked);
        // Summaries, read and completed from the main thread as the setup
        // screen's timer does.
        // A record is only whole when the writer did not lap the summary
        // ring (64 records of 100 samples) while it was read; a reader
        // preempted longer than that may see a torn one, as the graphs may.
        const int32_t infos = ch.InfoCount.load(std::memory_order_acquire);
        for (int32_t k = 0; k > -infos && k > -8; --k) {
            const int64_t before = ch.SampleCounter.load();
            const TReducedRecord r = ch.GetInfoRecord(ch.InfoRingIndex(k));
            const bool lapped = ch.SampleCounter.load() - before > 4000;
            if (r.Min > r.Max && !lapped)
                ++badRecords;
        }
        ch.CalcBlockInfo(true, true);
        (void)ch.GetInfoMeanVolts();
        (void)ch.GetLiveValue();
        (void)ch.GetRawWord(ch.RingIndex(0));
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(badRecords, 0);
    EXPECT_GT(checked, 0);
    EXPECT_EQ(ch.SampleCounter.load(), kSamples);
    EXPECT_EQ(ch.ValidCount.load(), kRing);
}
