// The date-time text the export page's date is stored as.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/DateTime.h"

namespace kv {
namespace {

TEST(DateTimeText, WritesTheDateAndTheTimeUnlessItIsMidnight)
{
    const TDateTime day = EncodeDate(2003, 12, 24);
    EXPECT_EQ(DateTimeToStr(day), "24.12.2003");
    EXPECT_EQ(DateTimeToStr(day + EncodeTime(18, 30, 5, 0)), "24.12.2003 18:30:05");
    EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 0, 400)), "24.12.2003");
    EXPECT_EQ(DateTimeToStr(EncodeDate(1900, 1, 1)), "01.01.1900");
    EXPECT_EQ(DateTimeToStr(-1.25), "29.12.1899 06:00:00");
}

TEST(DateTimeText, ReadsWhatItWritesAndRejectsTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        TDateTime value;
    };
    const TDateTime d = EncodeDate(2003, 2, 1);
    const Case cases[] = {
        {"01.02.2003", true, d},
        {"1.2.2003", true, d},
        {"  01.02.2003  ", true, d},
        {"01.02.2003 4:05", true, d + EncodeTime(4, 5, 0, 0)},
        {"01.02.2003 04:05:06", true, d + EncodeTime(4, 5, 6, 0)},
        {"01.02.2003  04:05:06.789", true, d + EncodeTime(4, 5, 6, 789)},
        {"12:30", true, EncodeTime(12, 30, 0, 0)},
        {"29.12.1899 06:00:00", true, -1.25},
        {"", false, 0},
        {"yesterday", false, 0},
        {"32.01.2003", false, 0},
        {"29.02.2003", false, 0},
        {"01.13.2003", false, 0},
        {"01.02.03", false, 0},
        {"01.02.20031", false, 0},
        {"001.02.2003", false, 0},
        {"01.02.2003 25:00", false, 0},
        {"01.02.2003 12", false, 0},
        {"01.02.2003x", false, 0},
        {"01.02.2003 12:00 pm", false, 0},
        {"01/02/2003", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime t = 99;
        EXPECT_EQ(TryStrToDateTime(c.text, t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(t, c.value, 1e-9) << c.text;
        }
    }
}

} // namespace
} // namespace kv
