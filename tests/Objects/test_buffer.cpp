// Buffer pool: buffers are created on demand, handed out again in the same
// order after a reset, and keep the size they were created with.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Objects/BufferUnit.h"
#include "Objects/Utils.h"
#include "platform/Exception.h"
#include "support/ProcStats.h"

using namespace kv;

TEST(BufferPool, HandsOutExistingBuffersBeforeCreatingNew)
{
    TBufferManager pool(1000, 10, 5);
    TBuffer* a = pool.GetBuffer();
    TBuffer* b = pool.GetBuffer();
    TBuffer* c = pool.GetBuffer();
    ASSERT_EQ(pool.Count(), 3);
    pool.ResetBuffers();
    EXPECT_EQ(pool.GetBuffer(), a);
    EXPECT_EQ(pool.GetBuffer(), b);
    EXPECT_EQ(pool.GetBuffer(), c);
    TBuffer* d = pool.GetBuffer();
    EXPECT_EQ(pool.Count(), 4);
    EXPECT_NE(d, a);
    ASSERT_NE(d->RawBlock, nullptr);
    EXPECT_EQ(d->Info.size(), 10u);
    EXPECT_EQ(d->Reduced.size(), 5u);
}

TEST(BufferPool, NewBlockSizeOnlyForBuffersCreatedAfterwards)
{
    TBufferManager pool;
    TBuffer* old = pool.GetBuffer();
    pool.SetBlockSize(400000);
    pool.ResetBuffers();
    EXPECT_EQ(pool.GetBuffer(), old);
    EXPECT_EQ(old->Bytes, 800000);
    EXPECT_EQ(pool.GetBuffer()->Bytes, 400000);
}

TEST(BufferPool, ReservationRulesAndClear)
{
    TBuffer b(64, 4, 2);
    // Assertion failures are reported under the routine's log name.
    EXPECT_THROW(b.freeMem(), Exception);   // nothing held yet
    b.Reservemem();
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(b.RawBlock[i], 0) << "blocks start zeroed";
    try {
        b.Reservemem();
        FAIL() << "a second reservation must fail";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message.find("Assertion failed"), std::string::npos);
        EXPECT_NE(e.Message.find("in module \"Buffer.Reservemem\""), std::string::npos);
        // The unit's place in the tree, not the build machine's path.
        EXPECT_NE(e.Message.find("(Objects/BufferUnit.cpp, line "), std::string::npos) << e.Message;
        EXPECT_EQ(e.Message.find("/src/"), std::string::npos) << e.Message;
    }
    b.freeMem();
    EXPECT_EQ(b.RawBlock, nullptr);
    EXPECT_TRUE(b.Info.empty());
    EXPECT_TRUE(b.Reduced.empty());

    TBufferManager pool;
    pool.ClearBuffers();   // empty pool: nothing happens
    pool.GetBuffer();
    pool.ClearBuffers();
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_EQ(pool.NextFree, 0);
}

TEST(BufferPool, RefusesSizesBelowOne)
{
    TBufferManager pool;
    EXPECT_THROW(pool.SetBlockSize(0), EConvertError);
    EXPECT_THROW(pool.SetInfoLength(-5), EConvertError);
    EXPECT_THROW(pool.SetReducedLength(0), EConvertError);
    EXPECT_EQ(pool.BlockSize, 800000);
}

// Large rings cost resident memory only where they are written, and read
// as zeros; a reservation beyond what the process may have gives back all
// it took and is reported once (in a child with a bounded address space).
TEST(BufferPool, LargeRingsAreZeroAndResidentOnlyWhereWritten)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator touches what it hands out";
#endif
    const long before = kvtest::ProcStatusKb("VmRSS");
    TBufferManager pool(100 << 20, 1 << 20, 1 << 20);   // 100 MB blocks, 16 MB summaries
    pool.Reserve(8);
    ASSERT_EQ(pool.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        TBuffer* b = pool[i];
        EXPECT_EQ(b->RawBlock[0], 0);
        EXPECT_EQ(b->RawBlock[(100 << 20) - 1], 0);
        EXPECT_EQ(b->Info.size(), size_t(1) << 20);
        EXPECT_EQ(b->Info.back().Max, 0.0f);
        EXPECT_EQ(b->Reduced[12345].Rms, 0.0f);
    }
    EXPECT_LT(kvtest::ProcStatusKb("VmRSS") - before, 64 * 1024) << "kB resident for 1 GB of rings";

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::ifstream st("/proc/self/statm");
        long pages = 0;
        st >> pages;
        const rlimit lim{rlim_t(pages) * rlim_t(::sysconf(_SC_PAGE_SIZE)) + (rlim_t(300) << 20), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(2);
        TBufferManager small(100 << 20, 10, 10);
        try {
            small.Reserve(8);
            ::_exit(3);   // 800 MB in 300: should not fit
        } catch (const Exception&) {
            // "Out of memory", as the pool's reporter passes it on.
        } catch (...) {
            ::_exit(6);
        }
        // Nothing kept, and what was given back can be taken again.
        if (small.Count() != 0) ::_exit(4);
        small.Reserve(2);
        if (small.Count() != 2) ::_exit(5);
        // A buffer that does not fit is one report, under the reservation's
        // name, not that and the caller's once more.
        std::vector<std::string> reports;
        SetApplicationExceptionHandler([&](const Exception& e) { reports.push_back(e.Message); });
        TBufferManager big(400 << 20, 10, 10);
        Guarded("Test.GetBuffer", [&] { big.GetBuffer(); });
        SetApplicationExceptionHandler(nullptr);
        ::_exit(reports == std::vector<std::string>{"Out of memory in module \"Buffer.Reservemem\""} ? 0 : 7);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
