#include <gtest/gtest.h>

#include "MathObjects/SpecCalcUnit.h"

using namespace kv;

namespace {

TEST(CalcArray, CreationAndReset)
{
    TCalcArray a;
    EXPECT_EQ(a.AverageCount, 0);
    EXPECT_EQ(a.ChannelCount, 0);
    EXPECT_EQ(a.TraceLength, 512);
    EXPECT_FALSE(a.Active);
    EXPECT_EQ(a.HistoryBlocks, 0);
    EXPECT_EQ(a.Blocks, 30);
    EXPECT_EQ(a.HistorySize, 0);
    a.StartPos = 5;
    a.Filled = 3;
    a.FilledBlocks = 2;
    a.ReviewIndex = 4;
    a.HistoryBlocks = 17;
    a.Reset();
    EXPECT_EQ(a.ReviewIndex, -1);
    EXPECT_EQ(a.StartPos, 0);
    EXPECT_EQ(a.Filled, 0);
    EXPECT_EQ(a.FilledBlocks, 0);
    EXPECT_EQ(a.NewestBlock, 17);
}

TEST(CalcArray, InactiveArraysStayEmpty)
{
    TCalcArray a;
    a.ChannelCount = 4;
    a.HistorySize = 5;
    a.SetArrays(true);
    EXPECT_TRUE(a.Traces[0].empty());
    EXPECT_EQ(a.HistoryBlocks, 0);
    EXPECT_EQ(a.HistoryTrace(0), nullptr);
}

TEST(CalcArray, HistoryIsAllocatedOnlyForChannelsThatUseIt)
{
    TCalcArray a;
    a.Active = true;
    a.ChannelCount = 3;
    a.HistorySize = 5;
    a.SetArrays(true);
    EXPECT_EQ(a.Traces[2].size(), 512u);
    EXPECT_TRUE(a.Traces[3].empty());
    EXPECT_EQ(a.HistoryBlocks, 5000000 / 512);
    EXPECT_EQ(a.HistoryLength(), 5000000);
    for (int i = 0; i < TCalcArray::kMaxChannels; ++i)
        EXPECT_FALSE(a.HasHistoryTrace(i)) << i;  // nothing held until needed

    float* h = a.HistoryTrace(1);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(a.HasHistoryTrace(1));
    EXPECT_FALSE(a.HasHistoryTrace(0));
    EXPECT_EQ(h[0], 0.0f);
    EXPECT_EQ(h[4999999], 0.0f);
    h[10] = 3.0f;
    EXPECT_EQ(a.HistoryTrace(1), h);  // the same block on later use
    EXPECT_EQ(a.HistoryTrace(3), nullptr);   // not in use
    EXPECT_EQ(a.HistoryTrace(-1), nullptr);

    // A new size keeps the values up to the new length.
    a.HistorySize = 1;
    a.TraceLength = 1000;
    a.SetArrays(true);
    EXPECT_EQ(a.HistoryBlocks, 1000);
    EXPECT_EQ(a.Traces[0].size(), 1000u);
    ASSERT_TRUE(a.HasHistoryTrace(1));
    EXPECT_EQ(a.HistoryTrace(1)[10], 3.0f);
    EXPECT_EQ(a.HistoryLength(), 1000000);

    // Without history the traces are sized and the history is left alone.
    a.TraceLength = 2000;
    a.SetArrays(false);
    EXPECT_EQ(a.Traces[0].size(), 2000u);
    EXPECT_EQ(a.HistoryBlocks, 500);
    EXPECT_EQ(a.HistoryTrace(1)[10], 3.0f);
}

TEST(CalcArray, AtMostSixtyFourChannelsAndNoDivisionByZero)
{
    TCalcArray a;
    a.Active = true;
    a.ChannelCount = 100;
    a.TraceLength = 0;
    a.HistorySize = 1;
    a.SetArrays(false);
    EXPECT_EQ(a.HistoryBlocks, 0);
    EXPECT_EQ(a.Traces[63].size(), 0u);
    a.TraceLength = 8;
    a.SetArrays(false);
    EXPECT_EQ(a.Traces[63].size(), 8u);
    a.StartAveraging(42);
    EXPECT_EQ(a.StartPos, 42);
    EXPECT_EQ(a.Filled, 0);
}

} // namespace
