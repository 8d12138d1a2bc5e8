/*
 * Exercises the reader/writer lock in one thread and then across threads: who waits for whom,
 * whether a writer is starved, and whether the two sides ever overlap. Threads report their
 * position through atomics kept apart from the lock's own counters. They set these while inside
 * and clear them before leaving, so another thread that gets in legitimately cannot see a stale
 * mark.
 */
#include "DaqObjects/ReadWriteSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kv;
using namespace std::chrono_literals;

namespace {

// Polls about once a millisecond. The condition is tested before the deadline, so it is tried at
// least once, and once more after the last sleep.
template <class Pred>
bool WaitUntil(Pred p, std::chrono::milliseconds limit = 2000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!p()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(ReadWriteSync, WriteWithoutReadersDoesNotBlock)
{
    TReadWriteSync g;
    for (int i = 0; i < 3; ++i) {
        g.BeginWrite();
        EXPECT_TRUE(g.WriterInside());
        g.EndWrite();
    }
    EXPECT_FALSE(g.WriterInside());
    g.BeginRead();
    // The same thread enters twice: Readers() counts entries, not threads, and each needs its own
    // EndRead.
    g.BeginRead();
    EXPECT_EQ(g.Readers(), 2);
    g.EndRead();
    g.EndRead();
    EXPECT_EQ(g.Readers(), 0);
}

// Two readers inside: the writer waits until both have left; a reader that
// arrives while the writer is inside waits until EndWrite.
TEST(ReadWriteSync, WriterWaitsForReadersAndLateReaderWaitsForWriter)
{
    TReadWriteSync g;
    g.BeginRead();
    g.BeginRead();
    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        g.BeginWrite();
        writerIn = true;
        // Staying inside for 30 ms lets the 1 ms polling below catch writerIn while it is true.
        std::this_thread::sleep_for(30ms);
        // Cleared before EndWrite; the other way round, a reader let in at once could still read
        // true and fail the test.
        writerIn = false;
        g.EndWrite();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(writerIn.load());
    g.EndRead();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(writerIn.load());   // one reader is still inside
    g.EndRead();
    ASSERT_TRUE(WaitUntil([&] { return writerIn.load(); }));

    std::atomic<bool> readerIn{false};
    std::atomic<bool> sawWriter{false};
    std::thread reader([&] {
        g.BeginRead();
        sawWriter = writerIn.load();
        readerIn = true;
        g.EndRead();
    });
    writer.join();
    reader.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_FALSE(sawWriter.load());
}

// A waiting writer is not held off by readers that keep arriving.
TEST(ReadWriteSync, WaitingWriterGetsInWhileReadersKeepComing)
{
    TReadWriteSync g;
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                g.BeginRead();
                // Four overlapping 1 ms holds seldom leave a moment with no reader inside by
                // chance.
                std::this_thread::sleep_for(1ms);
                g.EndRead();
            }
        });
    std::this_thread::sleep_for(10ms);
    int writes = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + 200ms;
    const auto deadline = start + 20s;
    // Runs for at least 200 ms and on to the 21st write on a slow machine; the 20 s limit is
    // tested between writes.
    while ((std::chrono::steady_clock::now() < end || writes <= 20) && std::chrono::steady_clock::now() < deadline) {
        g.BeginWrite();
        ++writes;
        g.EndWrite();
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_GT(writes, 20);
}

// The invariant under load: never a reader and the writer inside together.
TEST(ReadWriteSync, NeverAReaderAndTheWriterTogether)
{
    TReadWriteSync g;
    std::atomic<int> readersIn{0};
    std::atomic<int> writerIn{0};
    std::atomic<int> violations{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop.load()) {
                g.BeginRead();
                ++readersIn;
                // Each side raises its own mark before looking at the other's, so if the two
                // overlap at least one of them counts it.
                if (writerIn.load()) ++violations;
                --readersIn;
                g.EndRead();
            }
        });
    for (int i = 0; i < 20000; ++i) {
        g.BeginWrite();
        writerIn = 1;
        if (readersIn.load()) ++violations;
        writerIn = 0;
        g.EndWrite();
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(violations.load(), 0);
}

// A scope left by an exception gives its side back: the writer gets in
// after a reader failed, and a reader after the writer failed.
TEST(ReadWriteSync, GuardsGiveTheSideBackWhenAnExceptionLeaves)
{
    TReadWriteSync g;
    auto failWhile = [](auto hold) {
        try {
            hold();
        } catch (const std::runtime_error&) {
        }
    };
    // Unwinding destroys both guards before the handler runs, taking the count from 2 to 0.
    failWhile([&] {
        const TReadGuard r(g);
        const TReadGuard again(&g);
        EXPECT_EQ(g.Readers(), 2);
        throw std::runtime_error("copy failed");
    });
    EXPECT_EQ(g.Readers(), 0);
    failWhile([&] {
        const TWriteGuard w(g);
        EXPECT_TRUE(g.WriterInside());
        throw std::runtime_error("hand-over failed");
    });
    EXPECT_FALSE(g.WriterInside());
    const TReadGuard none(nullptr);   // holds nothing
    // If the failed writer still held its side, this reader would block and the join would not
    // return.
    std::thread reader([&] { const TReadGuard r(g); });
    reader.join();
    EXPECT_EQ(g.Readers(), 0);
}

} // namespace
