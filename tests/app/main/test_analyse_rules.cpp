// The analyse page's display-free rules: column widths and text areas, the
// red range marks, the cursors around the trigger and the trigger time.
#include <gtest/gtest.h>

#include "app/main/AnalyseRules.h"

using namespace kv;

TEST(AnalyseRules, ColumnWidthsFollowTheSharesOfTheClientWidth)
{
    // W = 620: 620 x share / 30, rounded.
    const auto w = SetupColumnWidths(640);
    const std::array<int32_t, kSetupColumns> want = {41, 124, 124, 83, 41, 41, 83, 41, 41};
    EXPECT_EQ(w, want);
    int sum = 0;
    for (int s : kSetupColumnShares) sum += s;
    EXPECT_EQ(sum, 30);
    int32_t x1 = 0, x2 = 0;
    ColumnX1X2(w, 0, x1, x2);
    EXPECT_EQ(x1, 4);
    EXPECT_EQ(x2, 41);
    ColumnX1X2(w, 3, x1, x2);
    EXPECT_EQ(x1, 41 + 124 + 124 + 4);
    EXPECT_EQ(x2, 41 + 124 + 124 + 83);
}

TEST(AnalyseRules, MinAndMaxTurnRedWithinOnePercentOfTheRangeEnds)
{
    struct Case {
        double lower, upper, value;
        bool atLower, red;
    } cases[] = {
        {0.0, 100.0, 0.5, true, true},      // 0.5 % from the lower end
        {0.0, 100.0, 1.0, true, false},     // exactly 1 %: not red
        {0.0, 100.0, 0.999, true, true},
        {0.0, 100.0, -0.5, true, true},     // just beyond the end
        {0.0, 100.0, 99.5, false, true},
        {0.0, 100.0, 99.0, false, false},
        {0.0, 100.0, 102.0, false, false},  // beyond the end by more than 1 %
        {-5.0, 5.0, -4.95, true, true},
        {0.0, 0.0, 0.0, true, false},       // no range
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReachedRangeEnd(c.lower, c.upper, c.value, c.atLower), c.red) << c.value;
}

TEST(AnalyseRules, CursorsSitAroundTheTriggerAndStayOnTheAxis)
{
    double c1 = 0, c2 = 0;
    TriggerCursors(-100.0, 100.0, c1, c2);
    EXPECT_DOUBLE_EQ(c1, 49000.0);
    EXPECT_DOUBLE_EQ(c2, 51000.0);
    TriggerCursors(0.0, 200.0, c1, c2);   // trigger at the left edge
    EXPECT_DOUBLE_EQ(c1, 0.0);
    EXPECT_DOUBLE_EQ(c2, 1000.0);
    TriggerCursors(-300.0, 0.0, c1, c2);   // at the right edge
    EXPECT_DOUBLE_EQ(c1, 99000.0);
    EXPECT_DOUBLE_EQ(c2, 100000.0);
}

TEST(AnalyseRules, AStartTimeOfZeroIsUnknown)
{
    EXPECT_EQ(TriggerTimeText(0.0), "Unknown");
    EXPECT_EQ(TriggerTimeText(46000.5), "09.12.2025 12:00:00");
}
