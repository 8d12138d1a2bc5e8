// Buffer pool: buffers are created on demand, handed out again in the same
// order after a reset, and keep the size they were created with.
#include <gtest/gtest.h>

#include "Objects/BufferUnit.h"
#include "platform/Exception.h"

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
